#pragma once
// One strict reader for the JSON records that come from outside (files, service replies): a key given twice,
// trailing text, a value of the wrong type or an integer outside its field's width is an error; null counts as
// absent for optional members; keys a record does not declare are ignored.
#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace larkspurnote {

struct JsonReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A key that occurs twice in one object. `where` is the JSON pointer of that object ("" for the root, "/1/x").
struct JsonDuplicateKey : JsonReadError {
    JsonDuplicateKey(std::string key, std::string where);
    std::string key;
    std::string where;
};

// The name under which a key counts for the repeat check, given the object's depth (1 for the root's members):
// itself by default, a field's name for its alias, or none for a key that may repeat (map keys, ignored members).
using JsonKeyIdentity = std::function<std::optional<std::string>(std::size_t depth, const std::string& key)>;

// One JSON value and nothing but white space after it. Throws JsonDuplicateKey for a repeated key (by the default
// identity, any key in any object), JsonReadError for any other fault, with the reader's words.
nlohmann::json parse_strict_json(std::string_view text, const JsonKeyIdentity& identity = {});

// Typed access to the members of one object; every accessor throws JsonReadError naming the member.
class JsonRecordReader {
public:
    // Throws JsonReadError when the value is not an object.
    explicit JsonRecordReader(const nlohmann::json& value);

    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    std::optional<JsonRecordReader> optional_record(std::string_view key) const;

    template <std::integral T>
    T integer(std::string_view key) const {
        return checked_integer<T>(key, required(key));
    }
    template <std::integral T>
    std::optional<T> optional_integer(std::string_view key) const {
        const auto* value = present(key);
        if (!value) return std::nullopt;
        return checked_integer<T>(key, *value);
    }

private:
    const nlohmann::json& required(std::string_view key) const;
    const nlohmann::json* present(std::string_view key) const;  // none when absent or null
    [[noreturn]] static void wrong_type(std::string_view key, std::string_view expected);
    [[noreturn]] static void out_of_range(std::string_view key, const nlohmann::json& value, std::string_view width);

    template <std::integral T>
    static T checked_integer(std::string_view key, const nlohmann::json& value) {
        constexpr auto width = std::numeric_limits<T>::is_signed ? "a signed " : "an unsigned ";
        const std::string expected = width + std::to_string(sizeof(T) * 8) + "-bit integer";
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) out_of_range(key, value, expected);
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (!std::in_range<T>(number)) out_of_range(key, value, expected);
            return static_cast<T>(number);
        }
        wrong_type(key, expected);
    }

    const nlohmann::json* object_;
};

}  // namespace larkspurnote
