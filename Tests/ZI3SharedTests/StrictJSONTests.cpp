/*
 * Exercises the strict JSON layer. parseJSON turns text into an nlohmann::json document or throws
 * ZI3DecodingError with kind dataCorrupted. StrictJSONValue and StrictJSONObject wrap that
 * document, and their typed getters throw errors that carry a kind, a coding path and a debug
 * text. Most tests place the JSON under test as the value of key "v" through failureKind and
 * compare only the error kind. Others check path strings, message text, key listing, nesting
 * limits, UUID text and the tagged-union reader that needs exactly one key.
 */
#include "Preset/ZI3PresetEnums.h"

#include "JSON/StrictJSON.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Reads `json` (the value of "v" inside an object) with `read` and returns the error kind, or
// nothing when the read succeeds.
template <typename Read>
std::optional<ZI3DecodingErrorKind> failureKind(const std::string& json, Read read) {
    // The text is spliced in unescaped, so each case must itself be one JSON value. A malformed
    // one makes parseJSON throw here, outside the try, and the test fails instead of getting a
    // kind back.
    const nlohmann::json document = zi3::parseJSON("{\"v\":" + json + "}");
    const zi3::StrictJSONObject object = zi3::StrictJSONValue(document).object();
    try {
        // Failure is reported only by a throw; a read that returns normally counts as success,
        // whatever it read.
        read(object);
        return std::nullopt;
    } catch (const ZI3DecodingError& error) {
        // Only ZI3DecodingError is caught; any other exception escapes and fails the test.
        return error.kind();
    }
}

// Short aliases for the kinds that the case tables below compare against.
constexpr auto typeMismatch = ZI3DecodingErrorKind::typeMismatch;
constexpr auto valueNotFound = ZI3DecodingErrorKind::valueNotFound;
constexpr auto dataCorrupted = ZI3DecodingErrorKind::dataCorrupted;

} // namespace

// Integer reads accept any JSON number whose value is whole and fits int64_t, even in fraction or
// exponent form. Fractions and out-of-range values give dataCorrupted, other JSON types give
// typeMismatch, and null gives valueNotFound.
TEST(StrictJSONInteger, TakesWholeNumbersInRangeAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::string json;
        // Expected result of a successful read; nothing when the read must fail.
        std::optional<std::int64_t> value;
        std::optional<ZI3DecodingErrorKind> failure;
    };
    const Case cases[] = {
        {"plain integer", "20", 20, std::nullopt},
        {"negative", "-7", -7, std::nullopt},
        {"zero fraction counts as whole", "1.0", 1, std::nullopt},
        {"exponent form of a whole number", "1e2", 100, std::nullopt},
        {"signed 64-bit maximum", "9223372036854775807", INT64_MAX, std::nullopt},
        {"signed 64-bit minimum", "-9223372036854775808", INT64_MIN, std::nullopt},
        {"fraction", "20.5", std::nullopt, dataCorrupted},
        {"unsigned above the signed range", "9223372036854775808", std::nullopt, dataCorrupted},
        {"beyond 64 bits", "99999999999999999999", std::nullopt, dataCorrupted},
        {"huge whole double", "1e300", std::nullopt, dataCorrupted},
        {"boolean is never a number", "true", std::nullopt, typeMismatch},
        {"string of digits", "\"20\"", std::nullopt, typeMismatch},
        {"array", "[1]", std::nullopt, typeMismatch},
        {"null is a missing value", "null", std::nullopt, valueNotFound},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Starts at zero so a failing read leaves a known value; it is compared only when a value
        // is expected.
        std::int64_t value = 0;
        const auto failure =
            failureKind(testCase.json, [&](const auto& object) { value = object.integer("v"); });
        EXPECT_EQ(failure, testCase.failure);
        if (testCase.value) {
            EXPECT_EQ(value, *testCase.value);
        }
    }
}

// integer<T> checks the range of the requested type rather than int64_t. 255 fits uint8_t but not
// int8_t, −1 fits only int8_t, and 2^64 − 1 fits only uint64_t. So an unsigned 64-bit read accepts
// values beyond the signed range that the plain integer read refuses.
TEST(StrictJSONInteger, NarrowTypesKeepTheirRange) {
    struct Case {
        const char* what;
        std::string json;
        bool fitsUInt16;
        bool fitsUInt8;
        bool fitsInt8;
        bool fitsUInt64;
    };
    const Case cases[] = {
        {"0", "0", true, true, true, true},
        {"255", "255", true, true, false, true},
        {"65535", "65535", true, false, false, true},
        {"65536", "65536", false, false, false, true},
        {"-1", "-1", false, false, true, false},
        {"-129", "-129", false, false, false, false},
        {"2^64 - 1", "18446744073709551615", false, false, false, true},
        {"2.5", "2.5", false, false, false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Only success is compared here, not the kind of a refusal. The template keyword is needed
        // because object has a dependent type inside the generic lambda.
        EXPECT_EQ(!failureKind(testCase.json,
                               [](const auto& object) { object.template integer<std::uint16_t>("v"); }),
                  testCase.fitsUInt16);
        EXPECT_EQ(!failureKind(testCase.json,
                               [](const auto& object) { object.template integer<std::uint8_t>("v"); }),
                  testCase.fitsUInt8);
        EXPECT_EQ(!failureKind(testCase.json,
                               [](const auto& object) { object.template integer<std::int8_t>("v"); }),
                  testCase.fitsInt8);
        EXPECT_EQ(!failureKind(testCase.json,
                               [](const auto& object) { object.template integer<std::uint64_t>("v"); }),
                  testCase.fitsUInt64);
    }
}

// Each getter accepts only its own JSON type, and integers and fractions both count as numbers.
// For all three getters, null gives valueNotFound instead of typeMismatch.
TEST(StrictJSONScalars, EachGetterTakesOnlyItsOwnJSONType) {
    struct Case {
        const char* what;
        std::string json;
        std::optional<ZI3DecodingErrorKind> asBoolean;
        std::optional<ZI3DecodingErrorKind> asNumber;
        std::optional<ZI3DecodingErrorKind> asString;
    };
    const Case cases[] = {
        {"true", "true", std::nullopt, typeMismatch, typeMismatch},
        {"integer", "1", typeMismatch, std::nullopt, typeMismatch},
        {"fraction", "0.25", typeMismatch, std::nullopt, typeMismatch},
        {"string", "\"x\"", typeMismatch, typeMismatch, std::nullopt},
        {"object", "{}", typeMismatch, typeMismatch, typeMismatch},
        {"null", "null", valueNotFound, valueNotFound, valueNotFound},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        EXPECT_EQ(failureKind(testCase.json, [](const auto& object) { object.boolean("v"); }),
                  testCase.asBoolean);
        EXPECT_EQ(failureKind(testCase.json, [](const auto& object) { object.number("v"); }),
                  testCase.asNumber);
        EXPECT_EQ(failureKind(testCase.json, [](const auto& object) { object.string("v"); }),
                  testCase.asString);
    }
}

// Enumerations are read from strings that must match a case name byte for byte. Other capitals or
// a leading space give dataCorrupted, and a non-string gives typeMismatch.
TEST(StrictJSONEnumeration, MatchesTheJSONTextExactly) {
    struct Case {
        std::string json;
        std::optional<ZI3MIDIAction> value;
        std::optional<ZI3DecodingErrorKind> failure;
    };
    const Case cases[] = {
        {"\"cc\"", ZI3MIDIAction::cc, std::nullopt},
        {"\"programChange\"", ZI3MIDIAction::programChange, std::nullopt},
        {"\"CC\"", std::nullopt, dataCorrupted},
        {"\" cc\"", std::nullopt, dataCorrupted},
        {"\"programchange\"", std::nullopt, dataCorrupted},
        {"0", std::nullopt, typeMismatch},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        // Stays empty when the read throws, so a refused case compares against an empty expected
        // value.
        std::optional<ZI3MIDIAction> value;
        EXPECT_EQ(
            failureKind(testCase.json,
                        [&](const auto& object) { value = object.template enumeration<ZI3MIDIAction>("v"); }),
            testCase.failure);
        EXPECT_EQ(value, testCase.value);
    }
}

// A key present with null counts as contained, but optionalInteger reads both it and an absent key
// as nothing. Only the required getter tells them apart: keyNotFound for absent, valueNotFound for
// null.
TEST(StrictJSONObject, TellsMissingFromNull) {
    const nlohmann::json document = zi3::parseJSON(R"({"present":1,"empty":null})");
    const zi3::StrictJSONObject object = zi3::StrictJSONValue(document).object();

    EXPECT_TRUE(object.contains("empty"));
    EXPECT_FALSE(object.contains("absent"));
    EXPECT_EQ(object.optionalInteger("empty"), std::nullopt);
    EXPECT_EQ(object.optionalInteger("absent"), std::nullopt);
    EXPECT_EQ(object.optionalInteger("present"), 1);

    try {
        object.integer("absent");
        FAIL() << "a missing key was read";
    } catch (const ZI3DecodingError& error) {
        EXPECT_EQ(error.kind(), ZI3DecodingErrorKind::keyNotFound);
    }
    try {
        object.integer("empty");
        FAIL() << "a null value was read";
    } catch (const ZI3DecodingError& error) {
        EXPECT_EQ(error.kind(), ZI3DecodingErrorKind::valueNotFound);
        // For a null value the path ends at its key. For a missing key it stops at the enclosing
        // object, as the error test below shows.
        EXPECT_EQ(error.codingPath().string(), "empty");
    }
}

// keys() and keysOutside sort by byte value, so "Index" comes before "colour" and "index".
// Declared names match exactly, so "Index" is undeclared, while "name" counts as declared even
// though its value is null.
TEST(StrictJSONObject, ListsUndeclaredKeysInByteOrder) {
    const nlohmann::json document = zi3::parseJSON(R"({"index":1,"colour":2,"Index":3,"name":null})");
    const zi3::StrictJSONObject object = zi3::StrictJSONValue(document).object();
    const std::string_view declared[] = {"index", "name"};
    EXPECT_EQ(object.keysOutside(declared), (std::vector<std::string>{"Index", "colour"}));
    EXPECT_EQ(object.keys(), (std::vector<std::string>{"Index", "colour", "index", "name"}));
}

// Error text has the form "<kind> at <path>: <debug description>". Array indices appear in
// brackets and keys are joined by dots.
TEST(StrictJSONErrors, CarryKindPathAndDebugTextInTheirText) {
    const nlohmann::json document = zi3::parseJSON(R"({"switches":[{"index":1},{"index":"two"}]})");
    const zi3::StrictJSONObject root = zi3::StrictJSONValue(document).object();
    try {
        // The second element holds a string under "index", so the failure's path runs through the
        // array index to the key.
        root.array("switches")[1].object().integer("index");
        FAIL() << "a string was read as an integer";
    } catch (const ZI3DecodingError& error) {
        EXPECT_EQ(error.kind(), ZI3DecodingErrorKind::typeMismatch);
        EXPECT_EQ(error.codingPath().string(), "switches[1].index");
        EXPECT_EQ(std::string(error.what()),
                  "typeMismatch at switches[1].index: " + error.debugDescription());
    }
    try {
        root.array("switches")[0].object().string("name");
        FAIL() << "a missing key was read";
    } catch (const ZI3DecodingError& error) {
        // The missing key is named only in the description; the path ends at the object that lacks
        // it.
        EXPECT_EQ(std::string(error.what()),
                  "keyNotFound at switches[0]: No value associated with key \"name\".");
    }
    try {
        // Reading a whole array as a string fails at the key that held the array.
        root.string("switches");
        FAIL() << "an array was read as a string";
    } catch (const ZI3DecodingError& error) {
        EXPECT_EQ(error.codingPath().string(), "switches");
    }
}

// Every malformed input is refused with dataCorrupted, an empty coding path and a debug text that
// starts with a fixed sentence. This covers NUL bytes, invalid or overlong UTF-8, lone surrogate
// escapes, numbers beyond double range, and extensions such as comments, single quotes or NaN.
TEST(StrictJSONParse, RefusesMalformedInputWithDataCorrupted) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The NUL cases pass an explicit length so std::string keeps the bytes after the embedded NUL;
    // built from the pointer alone, the text would end at it.
    const Case cases[] = {
        {"empty input", ""},
        {"only white space", "  \n"},
        {"truncated object", "{"},
        {"truncated string", R"({"name":"abc)"},
        {"trailing garbage", "{} x"},
        {"two values", "{}{}"},
        {"comment", "{/* c */}"},
        {"single quotes", "{'a':1}"},
        {"trailing comma", "[1,]"},
        {"invalid UTF-8 in a string", "{\"name\":\"\xC3\x28\"}"},
        {"overlong UTF-8 encoding", "{\"name\":\"\xC0\xAF\"}"},
        {"lone surrogate escape", R"({"name":"\uD800"})"},
        {"number beyond double range", "[1e400]"},
        {"NaN literal", "[NaN]"},
        {"raw control character in a string", "[\"a\x01\"]"},
        {"NUL after a complete value", std::string("{}\0{", 4)},
        {"NUL inside a string", std::string("[\"a\0\"]", 6)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        try {
            zi3::parseJSON(testCase.text);
            ADD_FAILURE() << "parsed";
        } catch (const ZI3DecodingError& error) {
            EXPECT_EQ(error.kind(), ZI3DecodingErrorKind::dataCorrupted);
            EXPECT_TRUE(error.codingPath().empty());
            // rfind with position 0 can only match at the start, so this checks that the
            // description begins with the sentence.
            EXPECT_EQ(error.debugDescription().rfind("The given data was not valid JSON.", 0), 0u);
        }
    }
}

// parseJSON takes an optional depth limit that defaults to defaultMaximumJSONDepth. Depth equal to
// the limit is accepted and one level more is refused. A million unclosed brackets and 100000
// unclosed objects must also end in ZI3DecodingError even though they are never closed.
TEST(StrictJSONParse, BoundsNestingWithoutRecursing) {
    const std::size_t limit = zi3::defaultMaximumJSONDepth;
    // Builds depth opening characters followed by as many closing ones; for example, nested(2,
    // '[', ']') is "[[]]".
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_NO_THROW(zi3::parseJSON(nested(limit, '[', ']')));
    EXPECT_THROW(zi3::parseJSON(nested(limit + 1, '[', ']')), ZI3DecodingError);
    // Far beyond any stack: must fail cleanly, not overflow, also when never closed.
    EXPECT_THROW(zi3::parseJSON(std::string(1'000'000, '[')), ZI3DecodingError);
    std::string deepObjects;
    for (int level = 0; level < 100'000; ++level) {
        deepObjects += "{\"a\":";
    }
    EXPECT_THROW(zi3::parseJSON(deepObjects), ZI3DecodingError);
    // Brackets inside strings are text, not nesting.
    EXPECT_NO_THROW(zi3::parseJSON("[\"" + std::string(1000, '[') + "\\\"[\"]"));
    // Only object and array levels count: the outer object, the array and the inner object give 3,
    // and the brackets inside "]]]" are ignored.
    EXPECT_EQ(zi3::nestingDepth(R"({"a":[{"b":"]]]"}],"c":{}})"), 3u);
    // An explicit limit of 4 admits four levels and refuses five.
    EXPECT_NO_THROW(zi3::parseJSON(nested(4, '[', ']'), 4));
    EXPECT_THROW(zi3::parseJSON(nested(5, '[', ']'), 4), ZI3DecodingError);
}

// UUIDs must have the hyphenated form, with hex digits in either case. The bare 32-digit form,
// braces, a non-hex digit and a leading space give dataCorrupted.
TEST(StrictJSONUUID, AcceptsTheStandardFormInEitherCase) {
    struct Case {
        std::string json;
        bool accepted;
    };
    const Case cases[] = {
        {R"("00000000-0000-0000-0000-00000000000D")", true},
        {R"("00000000-0000-0000-0000-00000000000d")", true},
        {R"("00000000000000000000000000000000")", false},
        {R"("{00000000-0000-0000-0000-00000000000D}")", false},
        {R"("00000000-0000-0000-0000-00000000000G")", false},
        {R"(" 00000000-0000-0000-0000-00000000000D")", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        const auto failure = failureKind(testCase.json, [](const auto& object) { object.uuid("v"); });
        // std::optional(dataCorrupted) gives both branches of the conditional the common type
        // std::optional<ZI3DecodingErrorKind>.
        EXPECT_EQ(failure, testCase.accepted ? std::nullopt : std::optional(dataCorrupted));
    }
}

// readTaggedUnion needs an object with exactly one key among caseNames, matched with exact case.
// Other keys beside it and extra keys inside the payload are ignored. Zero or several case keys,
// or a non-object, give typeMismatch. A null payload gives valueNotFound, and a payload that is an
// array or a boolean gives typeMismatch.
TEST(StrictJSONTaggedUnion, CountsOnlyCaseNamesAndNeedsExactlyOne) {
    // The position in this array becomes caseIndex, so "setSwitch" reads as 2.
    static constexpr std::string_view caseNames[] = {"ping", "getState", "setSwitch"};
    struct Case {
        const char* text;
        std::optional<std::size_t> caseIndex;
        std::optional<ZI3DecodingErrorKind> failure;
    };
    const Case cases[] = {
        {R"({"ping":{}})", 0, std::nullopt},
        {R"({"ping":{},"trace":true})", 0, std::nullopt},
        {R"({"ping":{"x":1}})", 0, std::nullopt},
        {R"({"setSwitch":{"index":3}})", 2, std::nullopt},
        {R"({"ping":{},"getState":{}})", std::nullopt, typeMismatch},
        {R"({})", std::nullopt, typeMismatch},
        {R"({"Ping":{}})", std::nullopt, typeMismatch},
        {R"({"ping":null})", std::nullopt, valueNotFound},
        {R"({"ping":[]})", std::nullopt, typeMismatch},
        {R"({"ping":true})", std::nullopt, typeMismatch},
        {R"(["ping"])", std::nullopt, typeMismatch},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        const nlohmann::json document = zi3::parseJSON(testCase.text);
        try {
            // The type name passed here is carried into the error, as the next test checks.
            const zi3::TaggedUnionCase found =
                zi3::readTaggedUnion(zi3::StrictJSONValue(document), "ZI3IPCRequest", caseNames);
            EXPECT_EQ(std::optional(found.caseIndex), testCase.caseIndex);
            // Reached only on success, so a row that expects a failure fails here.
            EXPECT_EQ(testCase.failure, std::nullopt);
        } catch (const ZI3DecodingError& error) {
            // Reached only on failure; a row expecting success fails here because its failure is
            // nothing.
            EXPECT_EQ(std::optional(error.kind()), testCase.failure);
        }
    }
}

// A key-count failure carries a fixed description, the caller's type name and the path of the
// value that held the keys, here "response._0".
TEST(StrictJSONTaggedUnion, KeyCountFailureNamesTheTypeAndThePath) {
    static constexpr std::string_view caseNames[] = {"connected", "disconnected"};
    const nlohmann::json document =
        zi3::parseJSON(R"({"response":{"_0":{"connected":{},"disconnected":{}}}})");
    // Reaching the inner value through object and value builds the path "response._0" that the
    // error must report.
    const zi3::StrictJSONValue inner = zi3::StrictJSONValue(document).object().object("response").value("_0");
    try {
        zi3::readTaggedUnion(inner, "ZI3ConnectionState", caseNames);
        FAIL() << "two cases were accepted";
    } catch (const ZI3DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        EXPECT_EQ(error.typeName(), "ZI3ConnectionState");
        EXPECT_EQ(error.codingPath().string(), "response._0");
    }
}
