#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// The root view of the main window: the main view, with a strip along the bottom edge for what the
// application shows about itself (the update strip), and the road of every file the main window is
// asked to open.
class OstrelAppRoot final : public QWidget {
    Q_OBJECT

public:
    // `openFileURL` receives every file the main window is asked to open, unchanged.
    OstrelAppRoot(QWidget* mainView, std::function<void(const QString&)> openFileURL,
                  QWidget* parent = nullptr);

    QWidget* mainView() const { return m_mainView; }

    // Hands a file to the open-file function.
    void openURL(const QString& path);

    // Puts a widget into the bottom strip, replacing what was there; nothing hides the strip, which
    // then takes no room.
    void setBottomStrip(QWidget* content);
    QWidget* bottomStrip() const { return m_bottomStrip; }

private:
    QWidget* m_mainView;
    QWidget* m_bottomStrip = nullptr;
    QVBoxLayout* m_layout;
    std::function<void(const QString&)> m_openFileURL;
};
