#pragma once

#include "Shell/ApplicationInfo.h"

#include <QImage>
#include <QWidget>
#include <functional>

class QLabel;

// The three texts of the About window, each from its Info entry when that entry holds text.
struct OstrelAboutTexts {
    QString version;
    QString build;
    QString copyright;

    static inline const QString missingValue = QStringLiteral("\u2014");
    static inline const QString defaultCopyright = QStringLiteral("Copyright \u00A9 Kestrova Labs.");

    static OstrelAboutTexts from(const ApplicationInfo& info);
};

// The content of the "about" window: icon, wordmark, maker, tagline, version and build, copyright, in a
// centred column 420 points wide on the dark canvas. It is dark whatever the desktop's theme.
class OstrelAboutView final : public QWidget {
    Q_OBJECT

public:
    using ImageLookup = std::function<QImage()>;

    // With the compiled Info table, the application's icon and the bundled wordmark.
    explicit OstrelAboutView(QWidget* parent = nullptr);
    // With the given table and pictures (a lookup that gives a null image draws no icon, or the drawn
    // wordmark).
    OstrelAboutView(const ApplicationInfo& info, const ImageLookup& icon, const ImageLookup& wordmark,
                    QWidget* parent = nullptr);

    static constexpr int columnWidth = 420;
    static constexpr double iconSize = 96;
    static inline const QString makerText = QStringLiteral("by Kestrova Labs");
    static inline const QString taglineText = QStringLiteral("MIDI control for Rig Kontrol 3");

    const OstrelAboutTexts& texts() const { return m_texts; }
    QString versionText() const;
    QString buildText() const;

    // The application's icon: the window icon that the application set, else the bundled picture.
    static QImage applicationIcon();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OstrelAboutTexts m_texts;
};
