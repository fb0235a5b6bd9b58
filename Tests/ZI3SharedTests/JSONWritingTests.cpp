/*
 * Checks `zi3::writeJSON` output against exact expected text. It covers the compact form with keys
 * sorted by byte, the pretty layout, optional slash escaping, string escaping that
 * `zi3::parseJSON` reads back unchanged, and exact numbers, where non-finite values throw
 * `ZI3EncodingError`. Most inputs are built with `parseJSON` first, so these tests also rely on it
 * reading the given text.
 */
#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <gtest/gtest.h>
#include <limits>

using zi3::JSONLayout;
using zi3::SlashEscaping;

TEST(JSONWriting, CompactHasNoWhiteSpaceAndSortsKeysByByte) {
    const nlohmann::json value = zi3::parseJSON(R"({"b":[1,-2,3.5],"a":{"z":true,"B":null},"é":"x","Z":{}})");
    // Keys are ordered by raw bytes: "Z" (0x5A) sorts before lowercase "a" and "b", nested "B"
    // before "z", and "é" sorts last because its first UTF-8 byte is above 0x7F.
    EXPECT_EQ(zi3::writeJSON(value), R"({"Z":{},"a":{"B":null,"z":true},"b":[1,-2,3.5],"é":"x"})");
}

TEST(JSONWriting, PrettyPrintedUsesTwoSpacesAndSpacedColons) {
    const nlohmann::json value =
        zi3::parseJSON(R"({"name":"A","switches":[{"index":1}],"empty":[],"none":{}})");
    const std::string expected = "{\n"
                                 "  \"empty\" : [],\n"
                                 "  \"name\" : \"A\",\n"
                                 "  \"none\" : {},\n"
                                 "  \"switches\" : [\n"
                                 "    {\n"
                                 "      \"index\" : 1\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}";
    // Empty containers stay as [] and {} on one line. Only the layout option is set, so slash
    // escaping keeps its default.
    EXPECT_EQ(zi3::writeJSON(value, {.layout = JSONLayout::prettyPrinted}), expected);
}

TEST(JSONWriting, EscapesSlashesOnlyWhenAsked) {
    const nlohmann::json value = "Timbre / Harmonic";
    EXPECT_EQ(zi3::writeJSON(value, {.slashes = SlashEscaping::escaped}), R"("Timbre \/ Harmonic")");
    EXPECT_EQ(zi3::writeJSON(value, {.slashes = SlashEscaping::unescaped}), R"("Timbre / Harmonic")");
}

TEST(JSONWriting, EscapesStringsSoTheyReadBackUnchanged) {
    struct Case {
        const char* what;
        std::string text;
        std::string written;
        bool readsBackUnchanged = true;
    };
    // The last two cases set readsBackUnchanged to false: the written U+FFFD bytes no longer match
    // the ill-formed input, so only the written form is compared.
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"named control characters", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
        {"non-ASCII stays as UTF-8", "Ünïcödé · – 🎸", "\"Ünïcödé · – 🎸\""},
        {"ill-formed byte becomes U+FFFD", "a\xC3(b", "\"a\xEF\xBF\xBD(b\"", false},
        {"lone continuation byte", "\x80", "\"\xEF\xBF\xBD\"", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string written = zi3::writeJSON(nlohmann::json(testCase.text));
        EXPECT_EQ(written, testCase.written);
        if (testCase.readsBackUnchanged) {
            EXPECT_EQ(zi3::parseJSON(written).get<std::string>(), testCase.text);
        }
    }
}

TEST(JSONWriting, WritesNumbersExactlyAndRefusesNonFiniteOnes) {
    EXPECT_EQ(zi3::writeJSON(nlohmann::json(std::numeric_limits<std::int64_t>::min())),
              "-9223372036854775808");
    EXPECT_EQ(zi3::writeJSON(nlohmann::json(std::numeric_limits<std::uint64_t>::max())),
              "18446744073709551615");
    // 0.1 must come out as its shortest text. The 1/3 check only requires that whatever digits are
    // written parse back to the identical double.
    EXPECT_EQ(zi3::writeJSON(nlohmann::json(0.1)), "0.1");
    EXPECT_EQ(zi3::parseJSON(zi3::writeJSON(nlohmann::json(1.0 / 3.0))).get<double>(), 1.0 / 3.0);
    for (const double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        // Each non-finite value is nested inside an object, so the error must be raised for values
        // below the top level too.
        EXPECT_THROW(zi3::writeJSON(nlohmann::json{{"value", bad}}), ZI3EncodingError);
    }
}
