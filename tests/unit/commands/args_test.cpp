/*
 * Checks how declared command parameters turn a call's payload into typed values, and the exact
 * error text when they refuse. Payload text is parsed, decoded and folded into one string, so a
 * single table can compare values, absent values and errors alike. Objects shared through the
 * registry are tested apart, because they are found by type and do not depend on the payload.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace larkspurnote::cmd {
namespace {

// Tells the optional parameters from the required ones by the type their decoder returns. The
// match is exact: a const optional or a reference to one would fall to this general case, so the
// type passed in must be plain.
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// Decodes one parameter of a command named "probe" from a payload: "=" and the value as JSON, "absent", or "!"
// and the inner error text once the dispatcher's wrapper has been checked and taken off.
template <typename Param>
std::string probe(const Param& param, const fw::InvokeCall& call) {
    // Stays empty, as parameters read from the payload need nothing from it.
    const fw::StateRegistry registry;
    const CommandInput input{"probe", call, registry};
    try {
        auto value = decode(param, input);
        // Has to be decided at compile time: for a plain number the dereference in the first
        // branch would not compile, so that branch must be discarded.
        if constexpr (is_optional<decltype(value)>::value) {
            return value ? "=" + nlohmann::json(*value).dump() : "absent";
        } else {
            return "=" + nlohmann::json(value).dump();
        }
    } catch (const CommandError& error) {
        const std::string text = error.what();
        // The wrapper must stand at the very start and name both the key and the command. For key
        // n, "invalid args `n` for command `probe`: invalid type: null, expected i64" becomes
        // "!invalid type: null, expected i64". An error without the wrapper gets a different
        // prefix and so fails its case.
        const std::string wrapper = "invalid args `" + std::string(param.key) + "` for command `probe`: ";
        if (text.rfind(wrapper, 0) != 0) return "unwrapped: " + text;
        return "!" + text.substr(wrapper.size());
    }
}

// The payload is parsed before probe's try block is entered, so a typing mistake in a test's JSON
// surfaces as a parse exception and not as a "!" result.
std::string probe_text(const auto& param, const char* payload) {
    const fw::InvokeCall call{"probe", nlohmann::ordered_json::parse(payload), "main", "main"};
    return probe(param, call);
}

// Both sides are plain strings, so decoders of different types can share one table.
struct Case {
    std::string got;
    std::string want;
};

// A required parameter reports a missing key and a null as two different errors, while an optional
// one takes both as absent. Being optional excuses nothing else: a value of the wrong type or out
// of range is still refused. Keys that no parameter asks for are ignored, and a payload that is an
// array counts as lacking the key.
TEST(CommandArgs, DecodersAcceptAndRefuseAsDeclared) {
    // The integer cases sit on the edges of their types. 9223372036854775807 is the largest i64
    // and one more is refused; 4294967295 is the largest u32. 5e2 is a whole number, but JSON
    // parsing makes it floating point, so it is refused as 500.0. A double cannot hold
    // 18446744073709551615 exactly, so f64 rounds it to 1.8446744073709552e+19 and does not refuse
    // it.
    const Case cases[] = {
        // i64: whole numbers only, the full signed range, no point or exponent even for whole values
        {probe_text(I64("n"), R"({"n": 5})"), "=5"},
        {probe_text(I64("n"), R"({"n": -9223372036854775808})"), "=-9223372036854775808"},
        {probe_text(I64("n"), R"({"n": 9223372036854775807})"), "=9223372036854775807"},
        {probe_text(I64("n"), R"({"n": 9223372036854775808})"),
         "!invalid value: integer `9223372036854775808`, expected i64"},
        {probe_text(I64("n"), R"({"n": 5.0})"), "!invalid type: floating point `5.0`, expected i64"},
        {probe_text(I64("n"), R"({"n": 10.5})"), "!invalid type: floating point `10.5`, expected i64"},
        {probe_text(I64("n"), R"({"n": 5e2})"), "!invalid type: floating point `500.0`, expected i64"},
        {probe_text(I64("n"), R"({"n": "5"})"), "!invalid type: string, expected i64"},
        {probe_text(I64("n"), R"({"n": null})"), "!invalid type: null, expected i64"},
        {probe_text(I64("n"), R"({})"), "!command probe missing required key n"},
        {probe_text(I64("n"), R"([5])"), "!command probe missing required key n"},
        {probe_text(I64("n"), R"({"n": 5, "unknown": [1, 2]})"), "=5"},
        {probe_text(OptI64("n"), R"({})"), "absent"},
        {probe_text(OptI64("n"), R"({"n": null})"), "absent"},
        {probe_text(OptI64("n"), R"({"n": -7})"), "=-7"},
        {probe_text(OptI64("n"), R"({"n": 7.5})"), "!invalid type: floating point `7.5`, expected i64"},
        // u32
        {probe_text(U32("n"), R"({"n": 0})"), "=0"},
        {probe_text(U32("n"), R"({"n": 4294967295})"), "=4294967295"},
        {probe_text(U32("n"), R"({"n": 4294967296})"), "!invalid value: integer `4294967296`, expected u32"},
        {probe_text(U32("n"), R"({"n": -1})"), "!invalid value: integer `-1`, expected u32"},
        {probe_text(U32("n"), R"({"n": 1.0})"), "!invalid type: floating point `1.0`, expected u32"},
        {probe_text(OptU32("n"), R"({"n": -1})"), "!invalid value: integer `-1`, expected u32"},
        {probe_text(OptU32("n"), R"({"n": null})"), "absent"},
        // f64: any number, integers converted
        {probe_text(F64("n"), R"({"n": 12})"), "=12.0"},
        {probe_text(F64("n"), R"({"n": -3})"), "=-3.0"},
        {probe_text(F64("n"), R"({"n": 1.25})"), "=1.25"},
        {probe_text(F64("n"), R"({"n": 18446744073709551615})"), "=1.8446744073709552e+19"},
        {probe_text(F64("n"), R"({"n": true})"), "!invalid type: boolean `true`, expected f64"},
        {probe_text(F64("n"), R"({})"), "!command probe missing required key n"},
        // bool
        {probe_text(Bool("b"), R"({"b": false})"), "=false"},
        {probe_text(Bool("b"), R"({"b": 1})"), "!invalid type: integer `1`, expected a boolean"},
        {probe_text(OptBool("b"), R"({"b": null})"), "absent"},
        {probe_text(OptBool("b"), R"({"b": true})"), "=true"},
        // text: the value of a wrongly typed string is never repeated back
        {probe_text(Text("s"), R"({"s": "héllo"})"), "=\"héllo\""},
        {probe_text(Text("s"), R"({"s": ""})"), "=\"\""},
        {probe_text(Text("s"), R"({"s": 5})"), "!invalid type: integer `5`, expected a string"},
        {probe_text(Text("s"), R"({"s": null})"), "!invalid type: null, expected a string"},
        {probe_text(Text("s"), R"({"s": {"a": 1}})"), "!invalid type: map, expected a string"},
        {probe_text(OptText("s"), R"({"s": null})"), "absent"},
        {probe_text(OptText("s"), R"({"s": "x"})"), "=\"x\""},
        {probe_text(I64("s"), R"({"s": "secret"})"), "!invalid type: string, expected i64"},
        // list of text
        {probe_text(TextList("l"), R"({"l": ["a", "b"]})"), R"(=["a","b"])"},
        {probe_text(TextList("l"), R"({"l": []})"), "=[]"},
        {probe_text(TextList("l"), R"({"l": ["a", 1]})"), "!invalid type: integer `1`, expected a string"},
        {probe_text(TextList("l"), R"({"l": "a"})"), "!invalid type: string, expected a sequence"},
        {probe_text(OptTextList("l"), R"({"l": null})"), "absent"},
        // optional object
        {probe_text(OptObject("o"), R"({"o": {"filter": "text"}})"), R"(={"filter":"text"})"},
        {probe_text(OptObject("o"), R"({"o": [1]})"), "!invalid type: sequence, expected a map"},
        {probe_text(OptObject("o"), R"({"o": null})"), "absent"},
        {probe_text(OptObject("o"), R"({})"), "absent"},
    };
    // All decoding happened while the table was built; the loop only compares. The index printed
    // on failure counts from 0.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    }
}

// Even an optional parameter is refused here rather than taken as absent: a bytes payload has no
// keys, so the mistake lies in the call and not in a left-out argument.
TEST(CommandArgs, BytesPayloadRefusesEveryPageArgument) {
    const fw::InvokeCall call{"probe", fw::Bytes{0x00, 0xff}, "main", "main"};
    const std::string text = "!command probe expected a value for key n but the IPC call used a bytes payload";
    EXPECT_EQ(probe(I64("n"), call), text);
    EXPECT_EQ(probe(OptI64("n"), call), text);
}

// Its type is the key under which the registry finds it.
struct Counter {
    int value = 0;
};

TEST(CommandArgs, SharedObjectsComeFromTheRegistryByType) {
    fw::StateRegistry registry;
    const fw::InvokeCall call{"probe", nlohmann::ordered_json::object(), "main", "main"};
    // The input refers to the registry and does not copy it, which is why the object registered
    // further down is found through this same input.
    const CommandInput input{"probe", call, registry};
    try {
        (void)decode(shared<Counter>("counter"), input);
        // Reached only if decoding wrongly succeeds; without it the test would pass when no
        // exception is thrown.
        FAIL() << "an unregistered object decoded";
    } catch (const CommandError& error) {
        // The name "counter" serves only the message, as the lookup goes by type. Unlike errors
        // about page arguments, the text carries no "invalid args" wrapper.
        EXPECT_STREQ(error.what(),
                     "state not managed for field `counter` on command `probe`: no object of its type is registered");
    }

    auto counter = std::make_shared<Counter>();
    registry.manage(counter);
    // Compares the pointers, so the decoder has to hand out the registered object itself; an equal
    // copy would fail.
    EXPECT_EQ(decode(shared<Counter>("counter"), input), counter);
    // A bytes payload does not concern shared objects.
    const fw::InvokeCall bytes_call{"probe", fw::Bytes{1}, "main", "main"};
    EXPECT_EQ(decode(shared<Counter>("counter"), CommandInput{"probe", bytes_call, registry}), counter);
}

}  // namespace
}  // namespace larkspurnote::cmd
