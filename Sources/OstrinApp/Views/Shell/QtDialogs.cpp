/*
 * Runs file panels and alerts on Qt's dialogs, each modal over whatever window the parentWindow
 * callback returns at the time of the call. Paths cross between std::filesystem and QString
 * through QFile's file-name encoding in both directions, and prepare applies the common parts of a
 * panel request. Alerts report the clicked button as firstAlertButton plus its position in the
 * request, together with the checkbox state.
 */
#include "Shell/QtDialogs.h"

#include "Shell/OstrelFileText.h"
#include "Shell/OstrelShellText.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <memory>
#include <utility>

namespace {

// Matches the checkbox's frame in the alert.
constexpr int checkboxWidth = 450;

QString folderText(const std::filesystem::path& path) {
    // decodeName reads the path's native bytes in the local file-name encoding; chosenPath uses
    // encodeName to go the other way.
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

std::filesystem::path chosenPath(const QFileDialog& dialog) {
    const QStringList files = dialog.selectedFiles();
    // An empty selection gives an empty path, which both panels turn into nullopt.
    if (files.isEmpty() || files.front().isEmpty()) {
        return {};
    }
    return std::filesystem::path(QFile::encodeName(files.front()).toStdString());
}

void prepare(QFileDialog& dialog, const FilePanelRequest& request) {
    dialog.setWindowTitle(request.title);
    dialog.setNameFilter(QtDialogs::nameFilter(request.allowedTypes));
    if (request.startFolder) {
        dialog.setDirectory(folderText(*request.startFolder));
    }
    if (!request.message.isEmpty()) {
        // Only Qt's own dialog can show a message with the panel.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The message row is added only when the dialog's layout is a grid; with any other layout
        // the message is not shown.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(request.message, &dialog);
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // The message takes a new last row spanning every column, below the panel's own
            // controls.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
}

} // namespace

QtDialogs::QtDialogs(std::function<QWidget*()> parentWindow) : m_parentWindow(std::move(parentWindow)) {}

// Descriptions are joined by commas and patterns by spaces. For example, types described "Presets"
// and "Setlists" give "Presets, Setlists (" followed by both patterns and ")".
QString QtDialogs::nameFilter(const std::vector<OstrelContentType>& types) {
    QStringList descriptions;
    QStringList patterns;
    for (const OstrelContentType& type : types) {
        descriptions.append(type.description);
        patterns.append(type.pattern());
    }
    return descriptions.join(QStringLiteral(", ")) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

std::optional<std::filesystem::path> QtDialogs::runOpenPanel(const FilePanelRequest& request) {
    QFileDialog dialog(m_parentWindow());
    prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile accepts only a file that already exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::filesystem::path path = chosenPath(dialog);
    return path.empty() ? std::nullopt : std::optional(std::move(path));
}

std::optional<std::filesystem::path> QtDialogs::runSavePanel(const FilePanelRequest& request) {
    QFileDialog dialog(m_parentWindow());
    prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.allowedTypes.empty()) {
        // The first allowed type's extension is appended to a typed name that has none.
        dialog.setDefaultSuffix(request.allowedTypes.front().fileExtension);
    }
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::filesystem::path path = chosenPath(dialog);
    return path.empty() ? std::nullopt : std::optional(std::move(path));
}

QMessageBox* QtDialogs::makeAlert(const AlertRequest& request, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(OstrelShellText::applicationName);
    box->setIcon(request.style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    // Qt's informative label is looked up by its object name. If it is not found, the informative
    // text keeps Qt's own format handling.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }
    QStringList buttons = request.buttons;
    if (buttons.isEmpty()) {
        // A request without buttons still gets one, so the alert can always be answered.
        buttons.append(QStringLiteral("OK"));
    }
    QPushButton* escape = nullptr;
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        // A button whose text equals the shared Cancel word gets the reject role; every other
        // button gets the accept role.
        const bool cancel = buttons[index] == OstrelFileText::cancel;
        QPushButton* button =
            box->addButton(buttons[index], cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        // The index is stored on the button so runAlert can map the click back to the request's
        // order.
        button->setProperty("alertIndex", static_cast<int>(index));
        // The first button is the default, the one Return presses.
        if (index == 0) {
            box->setDefaultButton(button);
        }
        if (cancel) {
            escape = button;
        }
    }
    // Without a Cancel button, Escape and the close button do nothing: the alert wants an answer. (A
    // lone button is Qt's escape button all the same, which only dismisses it.)
    box->setEscapeButton(escape);
    if (request.checkbox) {
        auto* checkbox = new QCheckBox(request.checkbox->title, box);
        checkbox->setChecked(request.checkbox->checked);
        checkbox->setMinimumWidth(checkboxWidth);
        box->setCheckBox(checkbox);
    }
    return box;
}

AlertAnswer QtDialogs::runAlert(const AlertRequest& request) {
    // The box is owned here and deleted on return, after its clicked button and checkbox have been
    // read.
    const std::unique_ptr<QMessageBox> box(makeAlert(request, m_parentWindow()));
    box->exec();
    AlertAnswer answer;
    // With no clicked button, or one without an index, answer.button keeps AlertAnswer's default.
    // For example, with buttons Save and Cancel, clicking Cancel gives firstAlertButton + 1.
    if (const QAbstractButton* clicked = box->clickedButton()) {
        const QVariant index = clicked->property("alertIndex");
        if (index.isValid()) {
            answer.button = firstAlertButton + index.toInt();
        }
    }
    answer.checkboxChecked = box->checkBox() && box->checkBox()->isChecked();
    return answer;
}

bool QtDialogs::showFolder(const std::filesystem::path& folder) {
    // The result is QDesktopServices' answer to opening the folder's file URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folderText(folder)));
}
