#pragma once

#include "Shell/ApplicationInfo.h"
#include "Windows/OstrelProblemReport.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class OstrinViewModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The content of the "problem-report" window: four questions, the report exactly as it would be
// shared, and the actions that copy it or save it as a text file. Nothing is sent anywhere.
class OstrelProblemReportView final : public QWidget {
    Q_OBJECT

public:
    // Asks the user where to save, starting from the suggested file name; nothing when the user cancels.
    using SaveLocationChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& suggestedName)>;
    // Hands the support page to the desktop's browser.
    using ExternalOpener = std::function<void(const QUrl&)>;

    // With the compiled Info table, a save dialog, the desktop's browser and this machine's description.
    explicit OstrelProblemReportView(OstrinViewModel& model, QWidget* parent = nullptr);
    OstrelProblemReportView(OstrinViewModel& model, const ApplicationInfo& info,
                            SaveLocationChooser chooseLocation, ExternalOpener opener,
                            OstrelPlatformDescription platform, QWidget* parent = nullptr);

    static inline const QString windowTitleText = QStringLiteral("Report a Problem");
    static inline const QString copiedText = QStringLiteral("Copied.");
    static inline const QString savedText = QStringLiteral("Report saved.");
    static inline const QString saveFailedPrefix = QStringLiteral("Report could not be saved: ");
    static constexpr QSize minimumContentSize{580, 520};

    // The report as it reads now, from the answers and the model's current state.
    QString report() const;
    // The message of the last copy or save, if any.
    const std::optional<QString>& result() const { return m_result; }
    const std::optional<QUrl>& supportURL() const { return m_supportURL; }

    // The two actions, as their buttons run them.
    void copySummary();
    void save();

    // A dialog that asks where to save (QFileDialog), application-modal.
    static std::optional<QString> askForSaveLocation(QWidget* parent, const QString& suggestedName);

private:
    void refreshPreview();
    void showResult(const QString& text);

    OstrinViewModel& m_model;
    SaveLocationChooser m_chooseLocation;
    ExternalOpener m_opener;
    OstrelPlatformDescription m_platform;
    std::optional<QUrl> m_supportURL;
    std::optional<QString> m_result;

    QLineEdit* m_happened;
    QLineEdit* m_expected;
    QLineEdit* m_steps;
    QLineEdit* m_receiver;
    QCheckBox* m_includePreset;
    QPlainTextEdit* m_preview;
    QLabel* m_resultLabel;
};
