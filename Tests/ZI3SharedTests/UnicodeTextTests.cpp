/*
 * Tests the Unicode helpers on UTF-8 text: cutting by user-perceived characters or by a byte
 * budget without splitting one, counting characters, canonical equivalence, trimming of Unicode
 * white space, and folding for comparison that ignores case and accents. Each ill-formed byte is
 * handled as one character and compares by its value. The last two tests cover ZI3UUID text, which
 * is read in either case, written in upper case and generated as version 4.
 */
#include "Text/UnicodeText.h"
#include "Text/ZI3UUID.h"

#include <gtest/gtest.h>
#include <string>

using namespace zi3::unicode;

// prefixCharacters counts user-perceived characters, so an accent after its letter, a flag and CR
// LF each count as one. The counts below show that CR LF, the flag and "x" make three.
TEST(UnicodeText, PrefixKeepsWholeUserPerceivedCharacters) {
    struct Case {
        const char* shows;
        std::string text;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"plain ASCII is cut by characters", "Verse", 4, "Vers"},
        {"shorter text stays whole", "Hi", 4, "Hi"},
        {"a combining accent stays with its letter",
         "e\xCC\x81"
         "abc",
         2,
         "e\xCC\x81"
         "a"},
        {"a flag is one character",
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "xyz",
         1, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
        {"CR LF is one character", "\r\nab", 2, "\r\na"},
        {"zero characters is empty", "abc", 0, ""},
        {"ill-formed text is cut by bytes",
         "\xFF\xFE"
         "abc",
         3,
         "\xFF\xFE"
         "a"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(prefixCharacters(row.text, row.count), row.expected) << row.shows;
    }
    EXPECT_EQ(characterCount("e\xCC\x81"
                             "a"),
              2u);
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("\r\n\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                             "x"),
              3u);
    // Each ill-formed byte counts as one character.
    EXPECT_EQ(characterCount("\xFF\xFE"), 2u);
}

// Precomposed and combining spellings of the same character are equivalent, and combining marks
// match in either order when their canonical classes differ. Compatibility forms do not match, and
// ill-formed bytes are equal only to the same bytes.
TEST(UnicodeText, CanonicalEquivalenceComparesDecomposedForms) {
    EXPECT_TRUE(canonicallyEquivalent("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(canonicallyEquivalent("cafe", "caf\xC3\xA9"));
    // The angstrom sign, A with ring above, and A followed by a combining ring are one character.
    EXPECT_TRUE(canonicallyEquivalent("\xE2\x84\xAB", "A\xCC\x8A"));
    EXPECT_TRUE(canonicallyEquivalent("\xC3\x85", "A\xCC\x8A"));
    // Combining marks of different classes compare in canonical order.
    EXPECT_TRUE(canonicallyEquivalent("q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87"));
    // Compatibility forms are not canonical equivalents.
    EXPECT_FALSE(canonicallyEquivalent("\xEF\xAC\x81", "fi"));
    EXPECT_FALSE(canonicallyEquivalent("\xFF", "\xFE"));
    EXPECT_TRUE(canonicallyEquivalent("\xFF", "\xFF"));
}

// Only the ends are trimmed, so the inner space of "x y" stays. Multi-byte space and line-break
// characters at either end go as well as ASCII ones.
TEST(UnicodeText, TrimRemovesUnicodeSpacesAndLineBreaks) {
    EXPECT_EQ(trimmingWhitespaceAndNewlines("   \n"), "");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" a "), "a");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xC2\xA0\xE2\x80\xA8x y\xE3\x80\x80\t"), "x y");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xC2\x85z"), "z");
}

// The extra characters, given as UTF-32, are removed together with white space, so alternating
// spaces and dots all go. Inner dots stay, and an empty set trims white space only.
TEST(UnicodeText, TrimAlsoRemovesTheGivenCharactersAtBothEnds) {
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" ..In.tro.. ", U"."), "In.tro");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(". .\n.", U"."), "");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("..a..", U""), "..a..");
}

// prefixWithinBytes keeps the longest run of whole characters whose bytes fit. A two-byte letter
// fits once into 3 bytes, and a letter with its combining accent either fits whole or is left out.
// Ill-formed bytes are cut one at a time.
TEST(UnicodeText, PrefixWithinBytesKeepsWholeCharacters) {
    struct Case {
        const char* shows;
        std::string text;
        std::size_t maximumBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"text that fits stays whole", "Verse", 5, "Verse"},
        {"ASCII is cut at the limit", "Verse", 3, "Ver"},
        {"a two-byte letter is not split", "\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
        {"a letter with its accent goes whole", "ae\xCC\x81", 2, "a"},
        {"a flag goes whole", "a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, "a"},
        {"nothing fits", "\xC3\xA9", 1, ""},
        {"ill-formed text is cut by bytes", "\xFF\xFE\xFD", 2, "\xFF\xFE"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(prefixWithinBytes(row.text, row.maximumBytes), row.expected) << row.shows;
    }
}

// foldedForComparison applies full case folding, so one letter can match two, as in the STRASSE
// row. It also removes diacritics whether precomposed or combining. Equal ill-formed bytes still
// match and different ones do not.
TEST(UnicodeText, FoldingIgnoresCaseAndDiacritics) {
    const struct {
        const char* left;
        const char* right;
        bool same;
    } cases[] = {
        {"Verse.ostlpres", "VERSE.OSTLPRES", true},
        {"\xC3\x89t\xC3\xA9", "ete", true},          // precomposed accents
        {"E\xCC\x81te\xCC\x81", "\xC3\xA9TE", true}, // combining accents
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", true}, // full case folding
        {"Verse", "Verse 2", false},
        {"\xFF", "\xFF", true},
        {"\xFF", "\xFE", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(foldedForComparison(row.left) == foldedForComparison(row.right), row.same)
            << row.left << " / " << row.right;
    }
}

// fromString reads hex digits in either case and string() writes upper case, so a random
// identifier's text reads back to an equal value. Wrong lengths, misplaced hyphens, non-hex digits
// and braces are refused.
TEST(ZI3UUIDText, ReadsEitherCaseAndWritesUpperCase) {
    const auto lower = ZI3UUID::fromString("00000000-0000-0000-0000-00000000000d");
    const auto upper = ZI3UUID::fromString("00000000-0000-0000-0000-00000000000D");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "00000000-0000-0000-0000-00000000000D");
    for (const char* bad : {"", "00000000-0000-0000-0000-00000000000",
                            "00000000-0000-0000-0000-00000000000DD", "000000000-000-0000-0000-00000000000D",
                            "00000000-0000-0000-0000-00000000000G", "{0000000-0000-0000-0000-00000000000D"}) {
        EXPECT_FALSE(ZI3UUID::fromString(bad)) << bad;
    }
    const ZI3UUID first = ZI3UUID::random();
    // With 122 random bits, two calls giving the same identifier is not a realistic outcome.
    EXPECT_NE(first, ZI3UUID::random());
    EXPECT_EQ(ZI3UUID::fromString(first.string()), first);
}

// Random identifiers are of version 4 and of the variant of RFC 4122, whatever their random bits.
TEST(ZI3UUIDText, RandomIdentifiersAreOfVersionFour) {
    // Sixty-four rounds make it unlikely that the fixed positions come out right by chance.
    for (int round = 0; round < 64; ++round) {
        const std::string text = ZI3UUID::random().string();
        // In the hyphenated form, index 14 holds the version digit and index 19 the variant digit,
        // which must be 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}
