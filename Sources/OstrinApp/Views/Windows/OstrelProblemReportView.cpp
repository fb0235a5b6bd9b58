/*
 * The problem-report window as a Qt widget. Four line edits and a checkbox feed
 * OstrelProblemReport::text, and its result fills a read-only preview that is rebuilt whenever an
 * answer or one of four watched model signals changes. Copy and save both build the report afresh
 * instead of reading the preview, and each shows its outcome in a caption that stays hidden until
 * the first action. Saving goes through an injected location chooser and the support link through
 * an injected opener; the delegating constructor supplies the file dialog, the desktop's URL
 * handler, the compiled Info table and this machine's description.
 */
#include "Windows/OstrelProblemReportView.h"

#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Point sizes for the title and for captions and the preview, and the inset of the preview text
// from its edges, in pixels.
constexpr double titleSize = 17;
constexpr double captionSize = 10;
constexpr int previewInset = 10;
// Black at 15 % over the window, in light and dark themes alike.
constexpr double previewShade = 0.15;

// Plain-text format, so that a caption containing '<' or '&' is shown as typed instead of being
// read as rich text.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(OstrelFonts::system(captionSize, QFont::Normal, *label));
    return label;
}

QLineEdit* answerField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

// Delegates everything to the full constructor, so both constructors build the same widgets and
// differ only in the collaborators.
OstrelProblemReportView::OstrelProblemReportView(OstrinViewModel& model, QWidget* parent)
    : OstrelProblemReportView(
          model, compiledApplicationInfo(), askForSaveLocation,
          [](const QUrl& url) { QDesktopServices::openUrl(url); }, OstrelPlatformDescription::current(),
          parent) {}

// The support URL is worked out once from the Info table; without a usable https address no
// contact link is created at all.
OstrelProblemReportView::OstrelProblemReportView(OstrinViewModel& model, const ApplicationInfo& info,
                                                 SaveLocationChooser chooseLocation, ExternalOpener opener,
                                                 OstrelPlatformDescription platform, QWidget* parent)
    : QWidget(parent), m_model(model), m_chooseLocation(std::move(chooseLocation)),
      m_opener(std::move(opener)), m_platform(std::move(platform)),
      m_supportURL(OstrelProblemReport::supportURL(info)) {
    setWindowTitle(windowTitleText);
    setMinimumSize(minimumContentSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* title = new QLabel(windowTitleText, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(OstrelFonts::system(titleSize, QFont::Bold, *title));
    layout->addWidget(title);
    layout->addWidget(captionLabel(
        QStringLiteral("Review the report before copying or saving. Nothing is sent automatically."), this));

    m_happened = answerField(QStringLiteral("What happened?"), this);
    m_expected = answerField(QStringLiteral("What did you expect?"), this);
    m_steps = answerField(QStringLiteral("How can we repeat it?"), this);
    m_receiver = answerField(QStringLiteral("Music / receiver app (optional)"), this);
    // Every answer field refreshes the preview on each keystroke, so the preview always matches
    // what copy or save would produce.
    for (QLineEdit* field : {m_happened, m_expected, m_steps, m_receiver}) {
        layout->addWidget(field);
        connect(field, &QLineEdit::textChanged, this, &OstrelProblemReportView::refreshPreview);
    }
    m_includePreset = new QCheckBox(QStringLiteral("Include current preset name"), this);
    layout->addWidget(m_includePreset);
    connect(m_includePreset, &QCheckBox::toggled, this, &OstrelProblemReportView::refreshPreview);

    m_preview = new QPlainTextEdit(this);
    m_preview->setReadOnly(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setFrameShape(QFrame::NoFrame);
    // Lines wrap at the width, long unbroken ones (the build information) anywhere.
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setFont(
        OstrelFonts::system(captionSize, QFont::Normal, *m_preview, OstrelFonts::Design::monospaced));
    m_preview->document()->setDocumentMargin(previewInset);
    m_preview->setBackgroundVisible(false);
    {
        // The window colour is scaled per channel by 0.85 and alpha is dropped: a light window of
        // 0.94 grey becomes about 0.80, and a dark one of 0.20 becomes 0.17.
        QPalette palette = m_preview->palette();
        const QColor window = palette.color(QPalette::Window);
        // The shade laid over the window colour, so that the preview keeps it when it repaints alone.
        const QColor shaded =
            QColor::fromRgbF(window.redF() * (1 - previewShade), window.greenF() * (1 - previewShade),
                             window.blueF() * (1 - previewShade));
        palette.setColor(QPalette::Base, shaded);
        m_preview->setPalette(palette);
    }
    layout->addWidget(m_preview, 1);

    auto* actions = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copy Summary"), this);
    auto* saveButton = new QPushButton(QStringLiteral("Save Report\u2026"), this);
    connect(copy, &QPushButton::clicked, this, &OstrelProblemReportView::copySummary);
    connect(saveButton, &QPushButton::clicked, this, &OstrelProblemReportView::save);
    actions->addWidget(copy);
    actions->addWidget(saveButton);
    // The label's href is only a marker; activation never opens it and always goes to m_supportURL
    // instead.
    if (m_supportURL) {
        auto* contact = new QLabel(QStringLiteral("<a href=\"support\">Contact Support</a>"), this);
        contact->setTextFormat(Qt::RichText);
        contact->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // With external links off, activation reaches linkActivated and m_opener, which a caller
        // can replace.
        contact->setOpenExternalLinks(false);
        contact->setObjectName(QStringLiteral("contactSupport"));
        contact->setToolTip(m_supportURL->toDisplayString());
        connect(contact, &QLabel::linkActivated, this, [this] {
            // An empty opener makes the link do nothing rather than fail.
            if (m_opener) {
                m_opener(*m_supportURL);
            }
        });
        actions->addWidget(contact);
    }
    actions->addStretch(1);
    layout->addLayout(actions);

    // Created empty and hidden, so the layout has no caption space until the first copy or save
    // calls showResult.
    m_resultLabel = captionLabel(QString(), this);
    m_resultLabel->setVisible(false);
    layout->addWidget(m_resultLabel);

    // The preview follows the service link and the library as they change.
    connect(&m_model, &OstrinViewModel::serviceConnectedChanged, this,
            &OstrelProblemReportView::refreshPreview);
    connect(&m_model, &OstrinViewModel::connectionStateChanged, this,
            &OstrelProblemReportView::refreshPreview);
    connect(&m_model, &OstrinViewModel::storageLockedChanged, this, &OstrelProblemReportView::refreshPreview);
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &OstrelProblemReportView::refreshPreview);
    // Fills the preview once, because no signal has fired yet at construction.
    refreshPreview();
}

// Reads the widgets at call time, so copy and save use the current answers even if a refresh has
// not run.
QString OstrelProblemReportView::report() const {
    const OstrelProblemReportAnswers answers{m_happened->text(), m_expected->text(), m_steps->text(),
                                             m_receiver->text(), m_includePreset->isChecked()};
    return OstrelProblemReport::text(answers, m_model, m_platform);
}

void OstrelProblemReportView::refreshPreview() {
    // The comparison costs one full build and one plain-text read per signal, which keeps an
    // unchanged preview untouched.
    const QString text = report();
    // Rewriting an unchanged text would drop the user's selection and scroll position.
    if (m_preview->toPlainText() != text) {
        m_preview->setPlainText(text);
    }
}

// Stores the message for result() as well as showing it; each action replaces the previous
// message.
void OstrelProblemReportView::showResult(const QString& text) {
    m_result = text;
    m_resultLabel->setText(text);
    m_resultLabel->setVisible(true);
}

void OstrelProblemReportView::copySummary() {
    // Replaces everything on the clipboard with the report as plain text.
    QGuiApplication::clipboard()->setText(report());
    showResult(copiedText);
}

void OstrelProblemReportView::save() {
    // An empty chooser is handled like a cancelled dialog, so save() then does nothing.
    const std::optional<QString> path =
        m_chooseLocation ? m_chooseLocation(this, OstrelProblemReport::defaultFileName) : std::nullopt;
    // An empty path is also treated as a cancel; neither case shows a message.
    if (!path || path->isEmpty()) {
        return;
    }
    // UTF-8 bytes are built first, so that the write check below can compare them against their
    // exact length.
    const QByteArray bytes = report().toUtf8();
    // Written beside the target and renamed over it: a failure leaves an existing file as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) {
        showResult(saveFailedPrefix + file.errorString());
        return;
    }
    // A short write is a failure: the error text is taken before cancelWriting, which would
    // otherwise leave no reason to show.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        showResult(saveFailedPrefix + reason);
        return;
    }
    // commit() is the step that replaces the target; on failure the target stays untouched and the
    // error is shown.
    if (!file.commit()) {
        showResult(saveFailedPrefix + file.errorString());
        return;
    }
    showResult(savedText);
}

std::optional<QString> OstrelProblemReportView::askForSaveLocation(QWidget* parent,
                                                                   const QString& suggestedName) {
    QFileDialog dialog(parent, QStringLiteral("Save Report"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggestedName);
    // Application-modal, so no other window of the application takes input while the user chooses.
    dialog.setWindowModality(Qt::ApplicationModal);
    // Rejection, or an accepted dialog with no selection, both give nothing, so the caller cannot
    // tell them apart.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}
