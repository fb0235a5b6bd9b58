/*
 * Tests the problem report window and the functions behind it. It checks the plain-text report
 * built from the typed answers, the diagnostics taken from the model and a fixed platform
 * description, and the copy, save and support actions. The fixture starts a ModelHarness, and each
 * view gets callbacks instead of a real dialog or desktop. The save callback records the suggested
 * file name and answers with saveAnswer; the open callback records addresses. Each call to open
 * replaces the view.
 */
#include "Build/OstrelBuild.h"
#include "ModelTestSupport.h"
#include "Support/TemporaryTree.h"
#include "Windows/OstrelProblemReportView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// A fixed platform description passed to every report, so the expected text does not depend on the
// machine running the tests.
const OstrelPlatformDescription platform{"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "x86_64"};

// Builds the expected diagnostics block. It holds the build information JSON, the platform lines
// from platform, the two flags given, and a library recovery line that is false in every test
// here.
QString diagnosticsWith(const char* responsive, const char* connected) {
    return "Tambrook MIDI: " + QString::fromStdString(OstrelBuild::informationJSON()) +
           "\nLinux: Debian GNU/Linux 12 (bookworm); kernel 6.1.0-18-amd64\nArchitecture: x86_64\n"
           "MIDI service responsive: " +
           responsive + "\nZI3 connected: " + connected + "\nLibrary recovery: false";
}

class ProblemReport : public ::testing::Test {
protected:
    ProblemReport() { harness.start(); }

    // A report view whose save dialog answers with `saveAnswer`.
    OstrelProblemReportView& open(const ApplicationInfo& info = {}) {
        // The save callback gets the parent widget and the suggested name. Returning no value
        // stands for a cancelled dialog.
        view = std::make_unique<OstrelProblemReportView>(
            harness.model(), info,
            [this](QWidget*, const QString& suggested) {
                suggestedNames.push_back(suggested);
                return saveAnswer;
            },
            [this](const QUrl& url) { opened.push_back(url); }, platform);
        return *view;
    }

    // Finds an edit by its placeholder text; a miss records a test failure and returns null.
    QLineEdit* field(const QString& placeholder) const {
        for (QLineEdit* edit : view->findChildren<QLineEdit*>()) {
            if (edit->placeholderText() == placeholder) {
                return edit;
            }
        }
        ADD_FAILURE() << "no field " << qPrintable(placeholder);
        return nullptr;
    }

    QPushButton* button(const QString& text) const {
        for (QPushButton* candidate : view->findChildren<QPushButton*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << qPrintable(text);
        return nullptr;
    }

    // Reads the first QPlainTextEdit under the view, which these tests treat as the preview.
    QString preview() const { return view->findChild<QPlainTextEdit*>()->toPlainText(); }

    ModelHarness harness;
    std::unique_ptr<OstrelProblemReportView> view;
    std::optional<QString> saveAnswer;
    std::vector<QString> suggestedNames;
    std::vector<QUrl> opened;
};

TEST_F(ProblemReport, AnEmptyReportIsTheHeadingThreeEmptyAnswersAndTheDiagnostics) {
    open();
    // Each answer is a heading line, the answer itself, then a blank line. An empty answer
    // therefore shows as two line breaks after its heading. The receiver line, the diagnostics and
    // a final newline follow.
    const QString expected =
        "Tambrook MIDI problem report\n\nWhat happened:\n\n\nExpected:\n\n\nSteps to repeat:\n\n\n"
        "Receiver app: \n\n" +
        diagnosticsWith("false", "false") + "\n";
    EXPECT_EQ(view->report(), expected);
    EXPECT_EQ(preview(), expected);
    EXPECT_EQ(view->windowTitle(), "Report a Problem");
    EXPECT_EQ(view->minimumSize(), QSize(580, 520));
}

TEST_F(ProblemReport, DiagnosticsTellTheServiceLinkFromTheController) {
    struct Case {
        const char* name;
        std::optional<ZI3ConnectionState> controller; // nothing: the service is not reached
        const char* responsive;
        const char* connected;
    };
    // Only a connected controller reports connected. Disconnected, connecting and error states
    // still count the service as responsive.
    const Case cases[] = {
        {"no service", std::nullopt, "false", "false"},
        {"service up, controller absent", ZI3ConnectionState::disconnected(), "true", "false"},
        {"service up, controller connecting", ZI3ConnectionState::connecting(), "true", "false"},
        {"service up, controller failed", ZI3ConnectionState::error("USB stalled"), "true", "false"},
        {"service up, controller connected", ZI3ConnectionState::connected(13), "true", "true"},
    };
    for (const Case& row : cases) {
        ModelHarness local;
        // Without a controller the client keeps its default answers and the harness never
        // connects, so the service is not reached.
        if (row.controller) {
            // Answers the state request with the row's controller state and every other request
            // with the scripted standard answer.
            local.client->setResponder([state = *row.controller](const ZI3IPCRequest& request) {
                if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
                    return std::optional<ZI3IPCResponse>(ZI3IPCResponse(ZI3IPCResponse::State{state}));
                }
                return ScriptedServiceLinkClient::standardAnswer(request);
            });
        }
        local.start();
        if (row.controller) {
            local.connect();
        }
        EXPECT_EQ(OstrelProblemReport::diagnostics(local.model(), platform),
                  diagnosticsWith(row.responsive, row.connected))
            << row.name;
    }
}

TEST_F(ProblemReport, ThePreviewFollowsTheModelAndTheAnswersAsTyped) {
    open();
    // The responder is set after the view opens, so the preview must pick up the model change that
    // connecting causes.
    harness.client->setResponder([](const ZI3IPCRequest& request) {
        if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
            return std::optional<ZI3IPCResponse>(
                ZI3IPCResponse(ZI3IPCResponse::State{ZI3ConnectionState::disconnected()}));
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    harness.connect();
    EXPECT_TRUE(preview().contains("MIDI service responsive: true\nZI3 connected: false\n"));

    // Trailing spaces stay in the preview, since answers go in unchanged.
    field("What happened?")->setText("Switch 3 sent twice  ");
    field("Music / receiver app (optional)")->setText("Ableton Live");
    EXPECT_TRUE(
        preview().startsWith("Tambrook MIDI problem report\n\nWhat happened:\nSwitch 3 sent twice  \n\n"));
    EXPECT_TRUE(preview().contains("\n\nReceiver app: Ableton Live\n\n"));

    ASSERT_EQ(harness.model().currentPreset().name, "Default Dynamic");
    // Checking the box adds the current preset's name as the last line.
    view->findChild<QCheckBox*>()->setChecked(true);
    EXPECT_EQ(view->findChild<QCheckBox*>()->text(), "Include current preset name");
    EXPECT_TRUE(preview().endsWith("\nLibrary recovery: false\nPreset name: Default Dynamic\n"));
}

TEST_F(ProblemReport, AnswersGoInUnchangedWithTheirLineBreaks) {
    // The fields are what happened, expected, steps, receiver app, and whether to add the preset
    // name. The trailing newline in the steps gives an extra empty line before the receiver line.
    const OstrelProblemReportAnswers answers{"first\nsecond", " spaced ", "1. open\n2. press\n", "", false};
    const QString text = OstrelProblemReport::text(answers, harness.model(), platform);
    EXPECT_TRUE(
        text.startsWith("Tambrook MIDI problem report\n\nWhat happened:\nfirst\nsecond\n\nExpected:\n spaced "
                        "\n\nSteps to repeat:\n1. open\n2. press\n\n\nReceiver app: \n\n"))
        << qPrintable(text);
}

TEST_F(ProblemReport, CopyPutsOnlyTheReportOnTheClipboardAndSaysCopiedEachTime) {
    open();
    field("What did you expect?")->setText("One note per press");
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Other text goes on the clipboard first, so the check shows that copy replaced it.
    clipboard->setText("something else");
    // A second click checks that the confirmation is set again while it already reads Copied.
    for (int time = 0; time < 2; ++time) {
        button("Copy Summary")->click();
        EXPECT_EQ(view->result(), "Copied.");
        EXPECT_EQ(clipboard->text(), view->report());
        // The clipboard must hold plain text only, with no other formats beside it.
        EXPECT_EQ(clipboard->mimeData()->formats(), QStringList{"text/plain"});
        const QList<QLabel*> labels = view->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text() == "Copied." && !label->isHidden();
        }));
    }
}

TEST_F(ProblemReport, SaveWritesTheReportWhereTheUserChose) {
    TemporaryTree tree;
    saveAnswer = tree.path("report.txt");
    open();
    field("How can we repeat it?")->setText("Press \u00FCber-switch");
    button("Save Report\u2026")->click();
    ASSERT_EQ(suggestedNames, std::vector<QString>{"Tambrook-MIDI-problem-report.txt"});
    EXPECT_EQ(view->result(), "Report saved.");
    QFile saved(*saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), view->report().toUtf8());
    // Only the chosen file is left in the folder, so no temporary file from the save remains.
    EXPECT_EQ(tree.entries(), QStringList{"report.txt"});
}

TEST_F(ProblemReport, ACancelledSaveChangesNothing) {
    open();
    // Copy first sets a known result, so the cancelled save can be seen to leave it alone.
    view->copySummary();
    saveAnswer.reset();
    view->save();
    EXPECT_EQ(view->result(), "Copied.");
    // The save callback was still asked once, even though the save was cancelled.
    EXPECT_EQ(suggestedNames.size(), 1u);
}

TEST_F(ProblemReport, AFailedSaveSaysWhyAndLeavesWhatWasThereWhole) {
    TemporaryTree tree;
    tree.write("a-file", "not a folder");
    tree.makeFolder("a-folder");
    // One character short of the longest name: the file fits, its temporary sibling does not.
    const QString longName = QString(254, QLatin1Char('r'));
    tree.write(longName, "an earlier report");
    struct Case {
        const char* name;
        QString path;
    };
    // Each target fails in its own way: a folder in the way, a file used as a parent folder, a
    // missing parent folder, and a name too long for the save's temporary file.
    const Case cases[] = {
        {"onto a folder", tree.path("a-folder")},
        {"into a file taken for a folder", tree.path("a-file/report.txt")},
        {"into a folder that does not exist", tree.path("gone/report.txt")},
        {"over a file whose temporary sibling cannot be made", tree.path(longName)},
    };
    for (const Case& row : cases) {
        saveAnswer = row.path;
        open();
        view->save();
        ASSERT_TRUE(view->result().has_value()) << row.name;
        EXPECT_TRUE(view->result()->startsWith("Report could not be saved: ")) << row.name;
        EXPECT_GT(view->result()->size(), QString("Report could not be saved: ").size()) << row.name;
        // After each failure the tree holds exactly what it held before, with no partial or
        // temporary file.
        EXPECT_EQ(tree.entries(), QStringList({"a-file", "a-folder", longName})) << row.name;
        EXPECT_TRUE(tree.entries("a-folder").isEmpty()) << row.name;
    }
    // The file under the long name keeps its old content, so the failed save left it whole.
    QFile earlier(tree.path(longName));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier report");
}

TEST_F(ProblemReport, ContactSupportOnlyForAnHttpsAddress) {
    struct Case {
        const char* name;
        ApplicationInfo info;
        std::optional<QUrl> expected;
    };
    // Only a lower-case https scheme in a valid address gives a support link. http, mailto,
    // capitals, no scheme, an unparsable address and a non-string value all give none.
    const Case cases[] = {
        {"no address", {}, std::nullopt},
        {"https",
         {{"OstrelSupportURL", std::string("https://support.tambrook.example/midi")}},
         QUrl("https://support.tambrook.example/midi")},
        {"http", {{"OstrelSupportURL", std::string("http://support.tambrook.example/")}}, std::nullopt},
        {"mailto", {{"OstrelSupportURL", std::string("mailto:help@tambrook.example")}}, std::nullopt},
        {"a scheme in capitals",
         {{"OstrelSupportURL", std::string("HTTPS://support.tambrook.example/")}},
         std::nullopt},
        {"no scheme", {{"OstrelSupportURL", std::string("support.tambrook.example")}}, std::nullopt},
        {"not an address", {{"OstrelSupportURL", std::string("https://exa mple.org/%zz")}}, std::nullopt},
        {"not text", {{"OstrelSupportURL", true}}, std::nullopt},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(OstrelProblemReport::supportURL(row.info), row.expected) << row.name;
        opened.clear();
        open(row.info);
        // The contact label exists only when there is a support address. Activating it opens
        // exactly that address, whatever link text the signal carries.
        QLabel* contact = view->findChild<QLabel*>("contactSupport");
        EXPECT_EQ(contact != nullptr, row.expected.has_value()) << row.name;
        if (contact != nullptr) {
            EXPECT_TRUE(contact->text().contains("Contact Support"));
            emit contact->linkActivated("support");
            EXPECT_EQ(opened, std::vector<QUrl>{*row.expected}) << row.name;
        }
    }
}

} // namespace
