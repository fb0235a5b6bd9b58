// The Debian package's copyright file, changelog and Maintainer, written from the build settings by
// cmake/DebianPackage.cmake, run here as a script with a fixed date.
#include "Service/ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace servicetest;

namespace {

// 2023-11-14 22:13:20 UTC.
const std::string fixedDate = "1700000000";

// CMake wraps its messages; the text with each run of blanks and line breaks made one blank.
std::string unwrapped(const std::string& text) {
    // Appends each character that is not a space or line feed. A blank is added only when the
    // result is non-empty and does not already end in one, so leading blanks disappear and each
    // run becomes one space: "  a \n  b" gives "a b". A trailing run still leaves one space, and
    // tabs are kept as they are.
    std::string result;
    for (const char character : text) {
        const bool blank = character == ' ' || character == '\n';
        if (!blank) {
            result += character;
        } else if (!result.empty() && result.back() != ' ') {
            result += ' ';
        }
    }
    return result;
}

// What one script run leaves behind. Each document is read after the run whatever the exit status,
// so the failure tests can check that neither file was written.
struct PackageDocuments {
    ProgramResult result;
    std::optional<std::string> copyright;
    std::optional<std::string> changelog;
};

// The settings of a release build, with `changes` over them (an empty value leaves a setting out).
PackageDocuments writeDocuments(const TemporaryFolder& folder,
                                const std::map<std::string, std::string>& changes) {
    // These defaults describe a release build. `changes` is applied through operator[], so it can
    // override a default or add a setting that is not listed, such as TAMBROOK_PACKAGE_MAINTAINER.
    std::map<std::string, std::string> settings = {
        {"PROJECT_VERSION", "1.4.0"},
        {"TAMBROOK_DEBIAN_PACKAGE_NAME", "tambrook-midi"},
        {"OSTREL_BUILD_NUMBER", "52"},
        {"OSTREL_SUPPORT_EMAIL", "support@tambrook.example"},
        {"OSTREL_COPYRIGHT", "Copyright © Kestrova Labs. All rights reserved."},
    };
    for (const auto& [name, value] : changes) {
        settings[name] = value;
    }
    // env sets SOURCE_DATE_EPOCH for the child process only, which fixes the changelog date. Every
    // -D option has to come before -P, because cmake only applies definitions given ahead of the
    // script.
    std::vector<std::string> command = {"/usr/bin/env", "SOURCE_DATE_EPOCH=" + fixedDate, MIDI_SERVICE_CMAKE,
                                        "-DTAMBROOK_PACKAGE_DOCUMENTS_DIR=" + folder.path()};
    for (const auto& [name, value] : settings) {
        // An empty value passes no -D at all, so the script sees the variable as undefined, not as
        // empty. For example, an empty OSTREL_BUILD_NUMBER gives the version "1.4.0-0" in the
        // changelog test.
        if (!value.empty()) {
            command.push_back("-D" + name + "=" + value);
        }
    }
    // -P runs the file as a script, with no project configure, and writes into
    // TAMBROOK_PACKAGE_DOCUMENTS_DIR.
    command.push_back("-P");
    command.push_back(std::string(MIDI_SERVICE_SOURCE_ROOT) + "/cmake/DebianPackage.cmake");
    PackageDocuments documents;
    documents.result = runProgram(command);
    documents.copyright = readFile(folder.file("copyright"));
    documents.changelog = readFile(folder.file("changelog.Debian"));
    return documents;
}

TEST(DebianPackage, CopyrightFileIsMachineReadableWithTheHolderOfTheAboutWindowAndALicenceText) {
    const TemporaryFolder folder;
    const PackageDocuments documents = writeDocuments(folder, {});
    ASSERT_EQ(documents.result.exitStatus, 0) << documents.result.standardError;
    const std::string copyright = documents.copyright.value_or("");
    // rfind starting at position 0 can only match at the start of the string, so the result is 0
    // exactly when the file begins with the Format line.
    EXPECT_EQ(
        copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u)
        << copyright;
    // One paragraph for every file, and the licence it names as a paragraph of its own with its text.
    EXPECT_NE(copyright.find("\n\nFiles: *\nCopyright: 2023 Kestrova Labs\nLicense: proprietary\n\n"),
              std::string::npos)
        << copyright;
    EXPECT_NE(
        copyright.find("\n\nLicense: proprietary\n All rights reserved. Kestrova Labs keeps every right"),
        std::string::npos)
        << copyright;
    // Three line feeds in a row would mean an empty paragraph, so no blank line may be doubled.
    EXPECT_EQ(copyright.find("\n\n\n"), std::string::npos) << copyright;
}

// The paragraphs of a copyright file: each a map of field name to value (continuation lines joined
// with line feeds, a first line of its own for a field with text below it).
std::vector<std::map<std::string, std::string>> copyrightParagraphs(const std::string& text) {
    // Starts with one empty paragraph so the first fields have a map to go into. A blank line
    // opens a new paragraph only when the current one has fields, so several blank lines in a row
    // still make one break.
    std::vector<std::map<std::string, std::string>> paragraphs(1);
    std::string field;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // With no line feed left, the last line runs to the end of the text. A text ending in a
        // line feed leaves start at size(), so the loop stops without reading an empty line.
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            if (!paragraphs.back().empty()) {
                paragraphs.emplace_back();
            }
        } else if (line.front() == ' ' && !field.empty()) {
            // A line starting with a space continues the last field seen: it loses its first space
            // and is joined with a line feed. So "License: proprietary" followed by " All rights"
            // gives "proprietary\nAll rights".
            paragraphs.back()[field] += "\n" + line.substr(1);
        } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            field = line.substr(0, colon);
            // The value starts after the colon and skips one space if there is one: "Files: *"
            // gives "*", and "License:" gives "". A line with no colon that is not a continuation
            // is ignored.
            paragraphs.back()[field] = line.substr(colon + 1 + (line.size() > colon + 1 ? 1 : 0));
        }
    }
    // Text that ends with a blank line leaves an empty paragraph at the end, and it is removed
    // here.
    if (paragraphs.back().empty()) {
        paragraphs.pop_back();
    }
    return paragraphs;
}

// Debian wants the copyright and licence of every piece of code in the package: the programs compile
// in the JSON library's headers, so its authors stand beside ours, and every licence named in a files
// paragraph has its full text in a paragraph of its own.
TEST(DebianPackage, CopyrightFileNamesTheCompiledInJSONLibraryAndHasTheTextOfEveryLicence) {
    const TemporaryFolder folder;
    const PackageDocuments documents = writeDocuments(folder, {});
    ASSERT_EQ(documents.result.exitStatus, 0) << documents.result.standardError;
    const std::string copyright = documents.copyright.value_or("");
    const std::vector<std::map<std::string, std::string>> paragraphs = copyrightParagraphs(copyright);
    // There must be at least the header paragraph plus one more.
    ASSERT_GE(paragraphs.size(), 2u) << copyright;

    std::map<std::string, std::string> filesLicences;
    std::map<std::string, std::string> licenceTexts;
    // Index 0 is the header paragraph, which holds Format, so it is skipped. Every later paragraph
    // must name a License.
    for (std::size_t index = 1; index < paragraphs.size(); ++index) {
        const std::map<std::string, std::string>& paragraph = paragraphs[index];
        ASSERT_TRUE(paragraph.contains("License")) << copyright;
        const std::string& licence = paragraph.at("License");
        // A paragraph with Files maps its file pattern to a licence name. A paragraph without
        // Files is a standalone licence: the first line of its value is the name and the rest is
        // the text.
        if (paragraph.contains("Files")) {
            EXPECT_TRUE(paragraph.contains("Copyright")) << paragraph.at("Files");
            filesLicences[paragraph.at("Files")] = licence;
        } else {
            const std::size_t lineEnd = licence.find('\n');
            // A standalone licence whose value has no line feed has only a name and no text, so
            // the test stops here.
            ASSERT_NE(lineEnd, std::string::npos) << "licence without text: " << licence;
            licenceTexts[licence.substr(0, lineEnd)] = licence.substr(lineEnd + 1);
        }
    }
    EXPECT_EQ(filesLicences["*"], "proprietary");
    EXPECT_EQ(filesLicences["nlohmann/*"], "Expat");
    // Every licence named by a files paragraph must also appear as a standalone paragraph with its
    // text.
    for (const auto& [files, licence] : filesLicences) {
        EXPECT_TRUE(licenceTexts.contains(licence)) << files << " names " << licence << " without its text";
    }
    EXPECT_NE(copyright.find("Copyright: 2013-2022 Niels Lohmann\n"), std::string::npos) << copyright;
    EXPECT_NE(licenceTexts["Expat"].find("Permission is hereby granted, free of charge"), std::string::npos);
    EXPECT_NE(licenceTexts["Expat"].find("THE SOFTWARE IS PROVIDED \"AS IS\""), std::string::npos);
}

TEST(DebianPackage, CopyrightNoticeIsTheHolderWithTheLinesOwnYearsOrElseTheBuildYear) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Copyright © Kestrova Labs. All rights reserved.", "2023 Kestrova Labs", "Kestrova Labs keeps"},
        {"© 2031 Z", "2031 Z", " Z keeps"},
        {"Copyright (c) 2019-2024 Foo Ltd. All rights reserved.", "2019-2024 Foo Ltd", " Foo Ltd keeps"},
        {"Copyright 2020, 2022 Bar & Baz", "2020, 2022 Bar & Baz", " Bar & Baz keeps"},
    };
    for (const auto& [line, notice, holder] : cases) {
        const TemporaryFolder folder;
        const PackageDocuments documents = writeDocuments(folder, {{"OSTREL_COPYRIGHT", line}});
        ASSERT_EQ(documents.result.exitStatus, 0) << line << ": " << documents.result.standardError;
        const std::string copyright = documents.copyright.value_or("");
        EXPECT_NE(copyright.find("\nCopyright: " + notice + "\n"), std::string::npos) << line << "\n"
                                                                                      << copyright;
        EXPECT_NE(copyright.find(holder), std::string::npos) << line << "\n" << copyright;
    }
}

TEST(DebianPackage, ChangelogHasOneEntryForTheVersionAndBuildSignedByTheMaintainer) {
    const std::vector<std::tuple<std::string, std::map<std::string, std::string>, std::string>> cases = {
        {"a release, by Kestrova Labs at the support address",
         {},
         "tambrook-midi (1.4.0-52) stable; urgency=medium\n\n"
         "  * Tambrook MIDI 1.4.0, build 52.\n\n"
         " -- Kestrova Labs <support@tambrook.example>  Tue, 14 Nov 2023 22:13:20 +0000\n"},
        {"another support address",
         {{"OSTREL_SUPPORT_EMAIL", "help@ostrel.example"}},
         "tambrook-midi (1.4.0-52) stable; urgency=medium\n\n"
         "  * Tambrook MIDI 1.4.0, build 52.\n\n"
         " -- Kestrova Labs <help@ostrel.example>  Tue, 14 Nov 2023 22:13:20 +0000\n"},
        {"a Maintainer of its own",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Åsa O'Neill Ltd. <asa.o+deb@pkg.tambrook.example>"}},
         "tambrook-midi (1.4.0-52) stable; urgency=medium\n\n"
         "  * Tambrook MIDI 1.4.0, build 52.\n\n"
         " -- Åsa O'Neill Ltd. <asa.o+deb@pkg.tambrook.example>  Tue, 14 Nov 2023 22:13:20 +0000\n"},
        {"a build without a number",
         {{"OSTREL_BUILD_NUMBER", ""}},
         "tambrook-midi (1.4.0-0) stable; urgency=medium\n\n"
         "  * Tambrook MIDI 1.4.0, build 0.\n\n"
         " -- Kestrova Labs <support@tambrook.example>  Tue, 14 Nov 2023 22:13:20 +0000\n"},
    };
    for (const auto& [name, settings, changelog] : cases) {
        const TemporaryFolder folder;
        const PackageDocuments documents = writeDocuments(folder, settings);
        ASSERT_EQ(documents.result.exitStatus, 0) << name << ": " << documents.result.standardError;
        // Comparing the optional with a string fails when the file was not written.
        EXPECT_EQ(documents.changelog, changelog) << name;
    }
}

TEST(DebianPackage, MaintainerWithoutAnAddressOrWithWhatAControlFileCannotHoldStops) {
    // Each case is a description, setting changes, and text that must appear in the error. The tab
    // case is reported with the same "holds a line break" text. When the Maintainer has to be
    // built from OSTREL_SUPPORT_EMAIL, the message quotes the value it built.
    const std::vector<std::tuple<std::string, std::map<std::string, std::string>, std::string>> cases = {
        {"a name only", {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova Labs"}}, "has no address"},
        {"an address only", {{"TAMBROOK_PACKAGE_MAINTAINER", "support@tambrook.example"}}, "has no address"},
        {"empty brackets", {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova Labs <>"}}, "has no address"},
        {"a line break",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova Labs\n <a@tambrook.example>"}},
         "holds a line break"},
        {"a tab",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova\tLabs <a@tambrook.example>"}},
         "holds a line break"},
        {"two contacts",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova, Labs <a@tambrook.example>"}},
         "is not of the form Name <address>"},
        {"a bracket in the name",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Labs [x] <a@tambrook.example>"}},
         "is not of the form Name <address>"},
        {"no name",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "<a@tambrook.example>"}},
         "is not of the form Name <address>"},
        {"a host without a domain",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova Labs <a@localhost>"}},
         "is not of the form Name <address>"},
        {"two dots in the address",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova Labs <a..b@tambrook.example>"}},
         "is not of the form Name <address>"},
        {"text after the address",
         {{"TAMBROOK_PACKAGE_MAINTAINER", "Kestrova Labs <a@tambrook.example> x"}},
         "is not of the form Name <address>"},
        {"a support address that makes no Maintainer",
         {{"OSTREL_SUPPORT_EMAIL", "help@x@y"}},
         "The Maintainer made from OSTREL_SUPPORT_EMAIL \"Kestrova Labs <help@x@y>\" is not of the form"},
        {"a release without any address",
         {{"OSTREL_SUPPORT_EMAIL", ""}},
         "needs a Maintainer with an address"},
        {"a copyright line without a holder",
         {{"OSTREL_COPYRIGHT", "© 2024. All rights reserved."}},
         "names no copyright holder"},
    };
    for (const auto& [name, settings, text] : cases) {
        const TemporaryFolder folder;
        const PackageDocuments documents = writeDocuments(folder, settings);
        EXPECT_NE(documents.result.exitStatus, 0) << name;
        // CMake wraps long messages, so the error is unwrapped before searching for a text that
        // may span a wrap.
        EXPECT_NE(unwrapped(documents.result.standardError).find(text), std::string::npos)
            << name << ": " << documents.result.standardError;
        EXPECT_FALSE(documents.copyright) << name;
        EXPECT_FALSE(documents.changelog) << name;
    }
}

// With neither build number nor support address, the run still succeeds and the changelog is
// signed with the holder's name alone, followed straight by the two blanks and the date.
TEST(DebianPackage, ABuildThatIsNotReleasedConfiguresWithoutASupportAddress) {
    const TemporaryFolder folder;
    const PackageDocuments documents =
        writeDocuments(folder, {{"OSTREL_BUILD_NUMBER", ""}, {"OSTREL_SUPPORT_EMAIL", ""}});
    ASSERT_EQ(documents.result.exitStatus, 0) << documents.result.standardError;
    EXPECT_NE(documents.changelog.value_or("").find("\n -- Kestrova Labs  Tue,"), std::string::npos)
        << documents.changelog.value_or("");
}

TEST(DebianPackage, ConfigureStopsOnAMaintainerWithoutAnAddress) {
    const TemporaryFolder build;
    // A full configure of the source tree, not the script, so the Maintainer check also runs
    // during configure. The generator is the one the tests were built with.
    const ProgramResult result =
        runProgram({MIDI_SERVICE_CMAKE, "-S", MIDI_SERVICE_SOURCE_ROOT, "-B", build.path(), "-G",
                    MIDI_SERVICE_CMAKE_GENERATOR, "-DTAMBROOK_PACKAGE_MAINTAINER=Kestrova Labs"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(
        unwrapped(result.standardError).find("TAMBROOK_PACKAGE_MAINTAINER \"Kestrova Labs\" has no address"),
        std::string::npos)
        << result.standardError;
}

} // namespace
