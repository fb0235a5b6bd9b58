// The command line of the service as scripts and the application see it: what each invocation
// prints, on which stream, and with which exit status.
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace zi3::testing {
namespace {

// The exact text expected on standard output for --help, compared byte for byte, so any change to
// the usage message, its spacing or its final newline must be made here too.
const std::string usageText =
    "usage: footlink [--preset FILE] [--expression-min N] [--expression-max N]\n"
    "                [--invert-expression] [--quiet]\n"
    "       footlink --save-preset NEW_FILE [--preset FILE] [calibration options]\n"
    "       footlink --validate-preset FILE\n"
    "       footlink --self-test\n"
    "\n"
    "Default: ZI3 Factory Default, ch1 CC20...28 momentary, pedal CC11, raw 40...613.\n"
    "Presets use channels 1...16 and CC/note/program numbers 0...127.\n"
    "--save-preset exports the effective preset without overwriting an existing file.\n"
    "Save/validate/self-test do not use USB and do not need sudo.\n"
    "Only the live USB bridge needs sudo. Build as your normal user.\n";

// The whole of standard error expected when a live start runs without root rights; it is compared
// exactly, not by prefix.
const std::string sudoRefusal = "error: Run this USB prototype with sudo; --self-test does not need sudo\n";

// Both invocations must print the same usage text, so --managed does not change what --help shows.
TEST(CommandLine, HelpPrintsTheUsageTextAlsoInManagedMode) {
    TemporaryDirectory folder;
    // The bare --help and the --managed --help invocations run in turn against the same temporary
    // folder.
    for (const auto& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--managed", "--help"}}) {
        const ProcessResult result = runProcess(simulatedService(folder, arguments));
        // Streaming the argument count (1 or 2) into the failure message tells which of the two
        // invocations failed.
        EXPECT_EQ(result.exitStatus, 0) << arguments.size();
        EXPECT_EQ(result.standardOutput, usageText);
        EXPECT_EQ(result.standardError, "");
    }
    // The production program is run without the simulated service, to show that it prints the same
    // usage text. Its standard error is not checked here.
    const ProcessResult production = runProcess(command(footlinkProgram, {"--help"}));
    EXPECT_EQ(production.exitStatus, 0);
    EXPECT_EQ(production.standardOutput, usageText);
}

TEST(CommandLine, BuildInfoIsOneCompactStableLineWithSortedKeys) {
    // Keys must appear sorted and with no blanks, followed by exactly one newline. Only the
    // channel word and the 64 lowercase hexadecimal digits of the fingerprint may vary; every
    // other value is fixed.
    const std::regex line(
        R"(\{"build":31,"channel":"[a-z]+","combinedAudioDevelopment":false,"midiInput":false,)"
        R"("protocolVersion":1,"sourceFingerprint":"[0-9a-f]{64}","version":"1\.0\.0"\}\n)");
    std::vector<std::string> outputs;
    // The production program runs twice to show that its line is identical from run to run. The
    // simulator runs third and must match it byte for byte.
    for (const std::string& program : {footlinkProgram, footlinkProgram, footlinkSimProgram}) {
        const ProcessResult result = runProcess(command(program, {"--build-info"}));
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_TRUE(std::regex_match(result.standardOutput, line)) << result.standardOutput;
        outputs.push_back(result.standardOutput);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]) << "both programs are built from the same sources";
}

// One refused invocation: shows labels the row in failure messages, and standardError is the
// complete expected text.
struct OptionErrorCase {
    const char* shows;
    std::vector<std::string> arguments;
    std::string standardError;
};

// Every row must exit with status 1, print exactly its error line and leave standard output empty.
TEST(CommandLine, RefusesBadOptionsWithTheirTextAndStatusOne) {
    const std::string noExpression = dataFile("no-expression.json");
    const std::string stageLeft = dataFile("stage-left.json");
    // The rows also fix the order of the checks. In the no-expression row, "abc" is never reported
    // as a bad number, because the expression check comes first. In the "613" row, the default
    // maximum is also 613, so minimum < maximum fails at the preset's validation rather than at
    // range parsing.
    const std::vector<OptionErrorCase> cases = {
        {"help is only recognised alone",
         {"--help", "--quiet"},
         "error: Unknown option: --help; use --help\n"},
        {"self-test is only recognised alone",
         {"--quiet", "--self-test"},
         "error: Unknown option: --self-test; use --help\n"},
        {"managed is removed only once",
         {"--managed", "--managed"},
         "error: Unknown option: --managed; use --help\n"},
        {"build-info is looked at before managed is removed",
         {"--managed", "--build-info"},
         "error: Unknown option: --build-info; use --help\n"},
        {"service-health is looked at before managed is removed",
         {"--managed", "--service-health"},
         "error: Unknown option: --service-health; use --help\n"},
        {"build-info is only recognised alone",
         {"--build-info", "--quiet"},
         "error: Unknown option: --build-info; use --help\n"},
        {"a bare word is no option", {"preset.json"}, "error: Unknown option: preset.json; use --help\n"},
        {"an option may appear once", {"--quiet", "--quiet"}, "error: Repeated option: --quiet\n"},
        {"a value option may appear once",
         {"--preset", stageLeft, "--preset", stageLeft},
         "error: Repeated option: --preset\n"},
        {"a value must follow", {"--preset"}, "error: --preset requires a value; use --help\n"},
        {"a value must not be an option",
         {"--preset", "--quiet"},
         "error: --preset requires a value; use --help\n"},
        {"a value must not be empty",
         {"--save-preset", ""},
         "error: --save-preset requires a value; use --help\n"},
        {"a negative value begins with one hyphen only and is read as a number",
         {"--expression-min", "-1"},
         "error: --expression-min requires an integer from 0 to 65535\n"},
        {"a raw value above 65535",
         {"--expression-max", "70000"},
         "error: --expression-max requires an integer from 0 to 65535\n"},
        {"a raw value in exponent form",
         {"--expression-min", "1e3"},
         "error: --expression-min requires an integer from 0 to 65535\n"},
        {"a raw value with blanks",
         {"--expression-min", " 40"},
         "error: --expression-min requires an integer from 0 to 65535\n"},
        {"a raw value beyond 64 bits",
         {"--expression-max", "99999999999999999999"},
         "error: --expression-max requires an integer from 0 to 65535\n"},
        {"calibration needs an expression mapping, before the number is read",
         {"--preset", noExpression, "--expression-max", "abc"},
         "error: This preset disables expression; add its expression configuration before overriding "
         "calibration\n"},
        {"inversion needs an expression mapping",
         {"--invert-expression", "--preset", noExpression},
         "error: This preset disables expression; add its expression configuration before overriding "
         "calibration\n"},
        {"a minimum not below the maximum fails the preset's validation",
         {"--expression-min", "613"},
         "error: Expression rawMinimum/rawMaximum must be 0...65535, with minimum < maximum\n"},
        {"validation must stand alone",
         {"--validate-preset", stageLeft, "--quiet"},
         "error: --validate-preset must be used on its own\n"},
        {"validation must stand alone whatever the order",
         {"--quiet", "--validate-preset", stageLeft},
         "error: --validate-preset must be used on its own\n"},
        {"a preset file's validation error is passed on unchanged",
         {"--preset", dataFile("empty-name.json")},
         "error: Preset name must not be empty\n"},
    };
    // One folder serves every row, so a row must not depend on what an earlier row left behind.
    TemporaryDirectory folder;
    for (const OptionErrorCase& row : cases) {
        const ProcessResult result = runProcess(simulatedService(folder, row.arguments));
        EXPECT_EQ(result.exitStatus, 1) << row.shows;
        EXPECT_EQ(result.standardError, row.standardError) << row.shows;
        EXPECT_EQ(result.standardOutput, "") << row.shows;
    }
}

TEST(CommandLine, ValidatePresetPrintsTheNameWithoutRootRights) {
    TemporaryDirectory folder;
    // readableCopy puts the preset into the temporary folder so that the process started as nobody
    // can read it.
    ProcessLaunch launch =
        command(footlinkProgram, {"--validate-preset", readableCopy(folder, "stage-left.json")});
    // asNobody drops root rights, which shows that validation does not need them.
    launch.asNobody = true;
    const ProcessResult result = runProcess(launch);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "Preset valid: Stage Left\n");
    EXPECT_EQ(result.standardError, "");
}

TEST(CommandLine, ValidatePresetReportsWhyAFileIsNotAPreset) {
    // errorPrefix is only a prefix, because the text that follows it comes from the JSON parser or
    // from the platform and is not fixed here.
    struct Case {
        const char* shows;
        std::string file;
        std::string errorPrefix;
    };
    const std::string malformed = dataFile("malformed.json");
    const std::string unknownKey = dataFile("unknown-key.json");
    const std::vector<Case> cases = {
        {"malformed JSON names the file", malformed, "error: Invalid preset JSON at " + malformed + ": "},
        {"an unknown key names the file", unknownKey, "error: Invalid preset JSON at " + unknownKey + ": "},
        {"a validation failure has no prefix", dataFile("empty-name.json"),
         "error: Preset name must not be empty\n"},
        {"a missing file is the platform's read error", dataFile("no-such-preset.json"), "error: "},
    };
    for (const Case& row : cases) {
        const ProcessResult result = runProcess(command(footlinkProgram, {"--validate-preset", row.file}));
        EXPECT_EQ(result.exitStatus, 1) << row.shows;
        EXPECT_EQ(result.standardOutput, "") << row.shows;
        EXPECT_TRUE(result.standardError.starts_with(row.errorPrefix))
            << row.shows << ": " << result.standardError;
        // Together with the count below, this requires the error to be exactly one line, ending in
        // its only newline.
        EXPECT_TRUE(result.standardError.ends_with("\n")) << row.shows;
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << row.shows;
    }
    // A separate run checks that the unknown-key message names the offending field, which the
    // prefix check above cannot see.
    const ProcessResult unknown = runProcess(command(footlinkProgram, {"--validate-preset", unknownKey}));
    EXPECT_NE(unknown.standardError.find("Unknown preset field(s): comment"), std::string::npos)
        << unknown.standardError;
}

TEST(CommandLine, SavePresetIsAcceptedByTheParserButAlwaysRefused) {
    TemporaryDirectory folder;
    // The target lies inside the fresh folder and is never created beforehand, so its later
    // absence proves nothing was written.
    const std::string target = folder.file("exported.json");
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        bool asNobody;
    };
    // The three rows show that the refusal comes regardless of root rights and after every other
    // option has been accepted.
    const std::vector<Case> cases = {
        {"as root", {"--save-preset", target}, false},
        {"without root rights, before the root check", {"--save-preset", target}, true},
        {"after a successful parse of every other option",
         {"--save-preset", target, "--preset", dataFile("stage-left.json"), "--expression-min", "+40",
          "--expression-max", "0900", "--invert-expression", "--quiet"},
         false},
    };
    for (const Case& row : cases) {
        ProcessLaunch launch = simulatedService(folder, row.arguments);
        launch.asNobody = row.asNobody;
        const ProcessResult result = runProcess(launch);
        EXPECT_EQ(result.exitStatus, 1) << row.shows;
        EXPECT_EQ(result.standardOutput, "") << row.shows;
        EXPECT_TRUE(result.standardError.starts_with("error: ")) << row.shows;
        // Every refusal must mention "application", whatever else its text says.
        EXPECT_NE(result.standardError.find("application"), std::string::npos)
            << row.shows << ": " << result.standardError;
        EXPECT_FALSE(std::filesystem::exists(target)) << row.shows;
    }
}

TEST(CommandLine, LiveStartWithoutRootRightsIsRefused) {
    TemporaryDirectory folder;
    // No arguments, a preset with --quiet, and --managed are three live starts, each expected to
    // hit the same root check.
    for (const auto& arguments :
         {std::vector<std::string>{},
          std::vector<std::string>{"--preset", readableCopy(folder, "stage-left.json"), "--quiet"},
          std::vector<std::string>{"--managed"}}) {
        ProcessLaunch launch = simulatedService(folder, arguments);
        launch.asNobody = true;
        const ProcessResult result = runProcess(launch);
        EXPECT_EQ(result.exitStatus, 1);
        // All three get the identical refusal text, so neither the preset nor --managed changes
        // the message.
        EXPECT_EQ(result.standardError, sudoRefusal);
        EXPECT_EQ(result.standardOutput, "");
    }
    // This runs after all three refused starts, so no start without root rights reached the lock.
    EXPECT_FALSE(std::filesystem::exists(folder.file("service.lock")))
        << "the lock comes after the root check";
}

} // namespace
} // namespace zi3::testing
