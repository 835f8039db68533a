/*
 * Turns the arguments of a page's call into C++ values or throws an error text for the page. The
 * readers in `kind` check one JSON value and throw std::invalid_argument, knowing neither key nor
 * command; the helpers in `detail` find a value by key and build CommandErrors that name both. The
 * two `decode` overloads serve parameters that come from the call's surroundings instead of its
 * JSON.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

#include <cxxabi.h>

#include <cstdlib>
#include <limits>

namespace larkspurnote::cmd {
namespace {

// The kind of a JSON value as the reader's messages name it. Strings are named without their content: an
// argument may be a password, and error texts travel back to the page, which may log them.
std::string unexpected(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null: return "null";
        case Type::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Type::number_integer:
        case Type::number_unsigned: return fmt::format("integer `{}`", value.dump());
        case Type::number_float: return fmt::format("floating point `{}`", value.dump());
        case Type::string: return "string";
        case Type::array: return "sequence";
        case Type::object: return "map";
        case Type::binary: return "bytes";
        case Type::discarded: break;
    }
    return "unknown value";
}

// For a value of the wrong JSON kind; invalid_value is for the right kind outside the accepted
// range.
[[noreturn]] void invalid_type(const nlohmann::ordered_json& value, std::string_view expected) {
    throw std::invalid_argument(fmt::format("invalid type: {}, expected {}", unexpected(value), expected));
}

[[noreturn]] void invalid_value(const nlohmann::ordered_json& value, std::string_view expected) {
    throw std::invalid_argument(fmt::format("invalid value: {}, expected {}", unexpected(value), expected));
}

// A whole number within [low, high]. Integers keep their exact value (JSON holds signed and unsigned 64-bit ones
// apart); a number written with a point or exponent is refused even when its value is whole.
template <typename Int>
Int read_integer(const nlohmann::ordered_json& value, std::string_view expected) {
    using Limits = std::numeric_limits<Int>;
    // Must come before the signed test, because is_number_integer() is true for unsigned numbers
    // as well. Read as signed, 9223372036854775808 would turn negative; here it exceeds the i64
    // maximum and is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // The maximum is never negative, so widening it to 64 bits is exact and both sides compare
        // as unsigned. For u32, 4294967295 passes and 4294967296 does not.
        if (number > static_cast<std::uint64_t>(Limits::max())) invalid_value(value, expected);
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if constexpr (Limits::is_signed) {
            if (number < Limits::min() || number > Limits::max()) invalid_value(value, expected);
        } else {
            // The sign is tested before the cast, which would turn -1 into 18446744073709551615, a
            // number that fits an unsigned 64-bit target.
            if (number < 0 || static_cast<std::uint64_t>(number) > Limits::max()) invalid_value(value, expected);
        }
        return static_cast<Int>(number);
    }
    // Also reached by 3.0, which reports "invalid type: floating point `3.0`, expected i64".
    invalid_type(value, expected);
}

}  // namespace

namespace kind {

Text::Value Text::read(const nlohmann::ordered_json& value) {
    if (!value.is_string()) invalid_type(value, "a string");
    return value.get<std::string>();
}

I64::Value I64::read(const nlohmann::ordered_json& value) { return read_integer<std::int64_t>(value, "i64"); }

NonNegativeI64::Value NonNegativeI64::read(const nlohmann::ordered_json& value) {
    const auto number = read_integer<std::int64_t>(value, "i64");
    // The range check comes first: -5 fails here as "a non-negative i64", while a number above the
    // i64 maximum has already failed as "i64".
    if (number < 0) invalid_value(value, "a non-negative i64");
    return number;
}

U32::Value U32::read(const nlohmann::ordered_json& value) { return read_integer<std::uint32_t>(value, "u32"); }

F64::Value F64::read(const nlohmann::ordered_json& value) {
    // Whole numbers are accepted too; beyond 2^53 the conversion to double may round them.
    if (!value.is_number()) invalid_type(value, "f64");
    return value.get<double>();
}

Bool::Value Bool::read(const nlohmann::ordered_json& value) {
    if (!value.is_boolean()) invalid_type(value, "a boolean");
    return value.get<bool>();
}

TextList::Value TextList::read(const nlohmann::ordered_json& value) {
    if (!value.is_array()) invalid_type(value, "a sequence");
    Value texts;
    texts.reserve(value.size());
    // The first element that is not a string ends the reading, so ["a", 1] yields no partial list
    // but "invalid type: integer `1`, expected a string". The message does not give the position.
    for (const auto& element : value) texts.push_back(Text::read(element));
    return texts;
}

Object::Value Object::read(const nlohmann::ordered_json& value) {
    if (!value.is_object()) invalid_type(value, "a map");
    return value;
}

}  // namespace kind

namespace detail {

// Null means the key is absent; a key present with a JSON null gives a pointer to that null value,
// so callers can tell the two apart. The pointer leads into the call's payload and is valid only
// while that lives unchanged.
const nlohmann::ordered_json* find_argument(const CommandInput& input, std::string_view key) {
    const auto* json = std::get_if<nlohmann::ordered_json>(&input.call.payload);
    if (json == nullptr) {
        throw_argument_error(
            input, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", input.command,
                        key));
    }
    // A payload that is JSON but no object has no keys, so any key counts as absent instead of
    // raising an error here.
    if (!json->is_object()) return nullptr;
    const auto found = json->find(key);
    return found == json->end() ? nullptr : &*found;
}

void throw_argument_error(const CommandInput& input, std::string_view key, std::string_view inner) {
    // For key `id` and command `open` the text begins "invalid args `id` for command `open`: ",
    // followed by the inner message.
    throw CommandError(fmt::format("invalid args `{}` for command `{}`: {}", key, input.command, inner));
}

void throw_missing_argument(const CommandInput& input, std::string_view key) {
    throw_argument_error(input, key, fmt::format("command {} missing required key {}", input.command, key));
}

void throw_shared_missing(const CommandInput& input, std::string_view key) {
    throw CommandError(fmt::format("state not managed for field `{}` on command `{}`: no object of its type is "
                                   "registered",
                                   key, input.command));
}

std::string shared_type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. On failure
    // it returns null and the raw type name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Only the part after the last "::" is kept: "larkspurnote::Database" becomes "Database".
    const auto last_scope = name.rfind("::");
    return last_scope == std::string::npos ? name : name.substr(last_scope + 2);
}

}  // namespace detail

// Reads only the labels that come with the call, so it works whatever the payload holds, bytes
// included.
CallerWindow decode(const Caller&, const CommandInput& input) {
    return {input.call.window_label, input.call.webview_label};
}

std::reference_wrapper<fw::AppHandle> decode(const Application&, const CommandInput& input) {
    // The handle is optional in the input, so a command that asks for it fails with an error
    // instead of dereferencing null.
    if (input.app == nullptr) throw CommandError(fmt::format("command {} needs the running application", input.command));
    return *input.app;
}

}  // namespace larkspurnote::cmd
