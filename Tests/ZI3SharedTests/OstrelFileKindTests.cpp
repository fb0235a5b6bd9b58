/*
 * Checks the fixed table of file kinds: each kind's position in allFileKinds, its raw text and the
 * reverse lookup, its extension and its folder.
 */
#include "Documents/OstrelFileKind.h"

#include <gtest/gtest.h>

TEST(OstrelFileKind, NamesEachKindsTextExtensionAndFolder) {
    const struct {
        OstrelFileKind kind;
        const char* rawValue;
        const char* extension;
        const char* folder;
    } cases[] = {
        {OstrelFileKind::preset, "preset", "ostlpres", "Presets"},
        {OstrelFileKind::setlist, "setlist", "ostlset", "Setlists"},
        {OstrelFileKind::library, "library", "ostllib", "Backups"},
    };
    for (std::size_t position = 0; position < std::size(cases); ++position) {
        const auto& row = cases[position];
        EXPECT_EQ(zi3::allFileKinds[position], row.kind);
        EXPECT_EQ(zi3::rawValue(row.kind), row.rawValue);
        EXPECT_EQ(zi3::fileKind(row.rawValue), row.kind);
        EXPECT_EQ(zi3::fileExtension(row.kind), row.extension);
        EXPECT_EQ(zi3::folder(row.kind), row.folder);
    }
}

TEST(OstrelFileKind, KnowsNoOtherText) {
    // Lookup is exact: case, trailing spaces, empty text and an extension given as a kind all
    // yield no value.
    for (const char* text : {"Preset", "LIBRARY", "", "ostlset", "setlist "}) {
        EXPECT_FALSE(zi3::fileKind(text).has_value()) << text;
    }
}
