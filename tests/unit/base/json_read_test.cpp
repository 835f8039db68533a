/*
 * Pins down the strict JSON parser and the typed record reader on top of it. The parser tests
 * cover repeated keys, where the error says they are, and the callback that decides which keys
 * count as the same. The reader tests take fields out of one parsed object and check widths, types
 * and the handling of null. Exact messages are compared where the wording matters, otherwise just
 * that some error came.
 */
#include "base/json_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace larkspurnote {
namespace {

// Gives the error text, or an empty string when the text parses. JsonDuplicateKey is caught here
// too, as a kind of JsonReadError.
std::string read_error(const std::string& text) {
    try {
        (void)parse_strict_json(text);
    } catch (const JsonReadError& error) {
        return error.what();
    }
    return "";
}

TEST(StrictJson, RepeatsAndTrailingTextFailWithWhereTheyAre) {
    EXPECT_EQ(read_error(R"({"a": 1, "a": 2})"), "duplicate field `a`");
    EXPECT_NE(read_error(R"({"a": 1} x)"), "");
    EXPECT_NE(read_error(R"({"a": 1)"), "");
    EXPECT_EQ(read_error(R"({"a": 1}  )" "\n"), "");
    // The same key in two sibling objects is no repeat, since keys are compared within one object.
    EXPECT_EQ(read_error(R"([{"a": 1}, {"a": 1}])"), "");

    // `where` is a JSON Pointer to the object holding the repeat, not to the key itself: element
    // 2, member x, element 1 gives /2/x/1. A slash inside a key is written ~1.
    const struct {
        std::string text;
        std::string where;
    } cases[] = {
        {R"({"a": 1, "a": 2})", ""},
        {R"([{}, 3, {"x": [0, {"k": 1, "k": 2}]}])", "/2/x/1"},
        {R"({"p/q": {"k": 1, "k": 2}})", "/p~1q"},
    };
    for (const auto& c : cases) {
        try {
            (void)parse_strict_json(c.text);
            ADD_FAILURE() << c.text;
        } catch (const JsonDuplicateKey& duplicate) {
            EXPECT_EQ(duplicate.where, c.where) << c.text;
        }
    }
}

TEST(StrictJson, IdentityLetsChosenKeysRepeatAndJoinsAliases) {
    // Returning nullopt exempts a key from the check. Here that covers `free` and whatever lies
    // below the root object's own keys, while `old_name` counts as `name`, so the two clash
    // although their spelling differs.
    const JsonKeyIdentity identity = [](std::size_t depth, const std::string& key) -> std::optional<std::string> {
        if (depth != 1 || key == "free") return std::nullopt;
        return key == "old_name" ? "name" : key;
    };
    EXPECT_NO_THROW((void)parse_strict_json(R"({"free": 1, "free": 2, "m": {"k": 1, "k": 2}})", identity));
    EXPECT_THROW((void)parse_strict_json(R"({"name": 1, "old_name": 2})", identity), JsonDuplicateKey);
}

TEST(JsonRecordReader, TypesWidthsAndNullAsAbsent) {
    const auto value = parse_strict_json(
        R"({"s": "x", "n": null, "i": 7, "big": 4294967296, "neg": -1, "f": 1.5, "b": true, "o": {"t": "y"}})");
    const JsonRecordReader record(value);
    EXPECT_EQ(record.text("s"), "x");
    EXPECT_EQ(record.optional_text("n"), std::nullopt);
    EXPECT_EQ(record.optional_text("missing"), std::nullopt);
    EXPECT_EQ(record.integer<std::int32_t>("i"), 7);
    EXPECT_EQ(record.optional_integer<std::int32_t>("n"), std::nullopt);
    // 4294967296 is 2^32, one more than 32 bits can hold, so it needs the 64-bit read.
    EXPECT_EQ(record.integer<std::int64_t>("big"), 4294967296);
    EXPECT_EQ(record.optional_boolean("b"), true);
    EXPECT_EQ(record.optional_record("o")->text("t"), "y");
    EXPECT_EQ(record.optional_record("n"), std::nullopt);

    const auto fails = [&](auto read) {
        try {
            read();
        } catch (const JsonReadError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(fails([&] { (void)record.text("missing"); }), "missing field `missing`");
    // Null passes as absent for the optional readers, but a required field reports it as a wrong
    // type, not as missing.
    EXPECT_EQ(fails([&] { (void)record.text("n"); }), "invalid type for `n`, expected a string");
    EXPECT_EQ(fails([&] { (void)record.text("i"); }), "invalid type for `i`, expected a string");
    EXPECT_EQ(fails([&] { (void)record.integer<std::int32_t>("big"); }),
              "invalid value for `big`: 4294967296 does not fit a signed 32-bit integer");
    // A negative number must fail here, not wrap round to 4294967295.
    EXPECT_NE(fails([&] { (void)record.integer<std::uint32_t>("neg"); }), "");
    EXPECT_EQ(fails([&] { (void)record.integer<std::int32_t>("f"); }),
              "invalid type for `f`, expected a signed 32-bit integer");
    // Optional excuses absence and null, not a value of the wrong type.
    EXPECT_EQ(fails([&] { (void)record.optional_record("s"); }), "invalid type for `s`, expected an object");
    // An array is valid JSON for the parser, so the refusal comes from constructing the reader.
    EXPECT_THROW(JsonRecordReader(parse_strict_json("[]")), JsonReadError);
}

}  // namespace
}  // namespace larkspurnote
