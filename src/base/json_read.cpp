/*
 * Parses JSON text strictly and reads typed members out of the resulting objects.
 * parse_strict_json drives the library's event parser through a watcher that builds the document
 * and keeps a stack of the open objects and arrays; from that stack it finds repeated keys and
 * spells out where they occurred. Library faults come out as JsonReadError. JsonRecordReader then
 * looks members up in a parsed object without copying the object.
 */
#include "base/json_read.hpp"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace larkspurnote {

using Json = nlohmann::json;

// The base is built before the members, so the message uses key_ before it is moved from.
JsonDuplicateKey::JsonDuplicateKey(std::string key_, std::string where_)
    : JsonReadError(fmt::format("duplicate field `{}`", key_)), key(std::move(key_)), where(std::move(where_)) {}

namespace {

// The reader's own words without its library-internal prefix.
std::string reader_words(const Json::exception& error) {
    std::string_view message = error.what();
    // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ..."; the 2
    // skips the bracket and the space.
    if (message.starts_with("[json.exception.")) message.remove_prefix(message.find("] ") + 2);
    return std::string(message);
}

// The JSON pointer segment of a key: "~" and "/" escaped.
std::string pointer_segment(const std::string& key) {
    // Built in one pass, so the "~" of an escape is not escaped again: "a/b~c" gives "a~1b~0c".
    std::string segment;
    for (const char c : key) {
        if (c == '~') {
            segment += "~0";
        } else if (c == '/') {
            segment += "~1";
        } else {
            segment += c;
        }
    }
    return segment;
}

// Builds the document from the reader's events, as the reader itself would, and follows them to know, at each key,
// which object it belongs to and where that object sits. (The reader's own parse with a callback looks over the
// whole enclosing array after every object, which made a document of many clips take quadratic time.)
class RepeatWatch {
public:
    RepeatWatch(Json& result, const JsonKeyIdentity& identity) : dom_(result), identity_(identity) {}

    bool null() { return value(dom_.null()); }
    bool boolean(bool v) { return value(dom_.boolean(v)); }
    bool number_integer(Json::number_integer_t v) { return value(dom_.number_integer(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(dom_.number_unsigned(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t& text) { return value(dom_.number_float(v, text)); }
    bool string(Json::string_t& v) { return value(dom_.string(v)); }
    bool binary(Json::binary_t& v) { return value(dom_.binary(v)); }

    bool start_object(std::size_t size) {
        open_.push_back({true, {}, {}, 0});
        return dom_.start_object(size);
    }
    bool key(Json::string_t& key) {
        auto& object = open_.back();
        object.last_key = key;
        // The stack's size is the depth. With no identity function a key counts as itself; when
        // the function returns nothing, the key is not recorded and may repeat.
        const auto name = identity_ ? identity_(open_.size(), object.last_key) : std::optional<std::string>(key);
        if (name && !object.keys.insert(*name).second) throw JsonDuplicateKey(*name, location());
        return dom_.key(key);
    }
    bool end_object() { return close(dom_.end_object()); }
    bool start_array(std::size_t size) {
        open_.push_back({false, {}, {}, 0});
        return dom_.start_array(size);
    }
    bool end_array() { return close(dom_.end_array()); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return dom_.parse_error(position, token, error);
    }

private:
    struct Open {
        bool is_object;
        std::set<std::string> keys;
        std::string last_key;
        std::size_t next_index;
    };

    bool value(bool keep_going) {
        finished_member();
        return keep_going;
    }
    // The container leaves the stack first, because it is itself a finished member of the one
    // around it.
    bool close(bool keep_going) {
        open_.pop_back();
        finished_member();
        return keep_going;
    }
    // Keeps next_index at the zero-based position of the element being read. The stack is empty
    // once the root value is done, hence the first test.
    void finished_member() {
        if (!open_.empty() && !open_.back().is_object) ++open_.back().next_index;
    }

    // The pointer of the innermost object, built from the members that lead to it.
    std::string location() const {
        // The innermost entry is left out, since the path names the object and not the repeated
        // member. For the second "a" in [0, {"x": {"a": 1, "a": 2}}] the stack holds the array at
        // index 1, the object at key "x" and the inner object, which gives "/1/x".
        std::string pointer;
        for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
            const auto& outer = open_[i];
            pointer += "/" + (outer.is_object ? pointer_segment(outer.last_key) : std::to_string(outer.next_index));
        }
        return pointer;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    const JsonKeyIdentity& identity_;
    std::vector<Open> open_;
};

std::string_view type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_float: return "a floating-point number";
        default: return "an integer";
    }
}

}  // namespace

Json parse_strict_json(std::string_view text, const JsonKeyIdentity& identity) {
    Json result;
    RepeatWatch watch(result, identity);
    try {
        // The returned flag can be ignored because dom_ throws on a fault; text after the value is
        // one, as the parser is strict by default.
        Json::sax_parse(text.begin(), text.end(), &watch);
        return result;
    } catch (const Json::exception& error) {
        // JsonDuplicateKey is not a library exception, so it passes this handler with its key and
        // place intact.
        throw JsonReadError(reader_words(error));
    }
}

// Keeps a pointer to the value, which therefore has to outlive this reader and the nested readers
// made from it.
JsonRecordReader::JsonRecordReader(const Json& value) : object_(&value) {
    if (!value.is_object()) throw JsonReadError(fmt::format("invalid type: {}, expected an object", type_name(value)));
}

const Json* JsonRecordReader::present(std::string_view key) const {
    const auto found = object_->find(key);
    if (found == object_->end() || found->is_null()) return nullptr;
    return &*found;
}

// Null counts as present here, so a required member set to null is reported as a wrong type, not
// as missing.
const Json& JsonRecordReader::required(std::string_view key) const {
    const auto found = object_->find(key);
    if (found == object_->end()) throw JsonReadError(fmt::format("missing field `{}`", key));
    return *found;
}

void JsonRecordReader::wrong_type(std::string_view key, std::string_view expected) {
    throw JsonReadError(fmt::format("invalid type for `{}`, expected {}", key, expected));
}

// 300 read into an unsigned 8-bit field ends in "300 does not fit an unsigned 8-bit integer".
void JsonRecordReader::out_of_range(std::string_view key, const Json& value, std::string_view width) {
    throw JsonReadError(fmt::format("invalid value for `{}`: {} does not fit {}", key, value.dump(), width));
}

std::string JsonRecordReader::text(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_string()) wrong_type(key, "a string");
    return value.get<std::string>();
}

std::optional<std::string> JsonRecordReader::optional_text(std::string_view key) const {
    const auto* value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrong_type(key, "a string");
    return value->get<std::string>();
}

bool JsonRecordReader::boolean(std::string_view key) const {
    const auto& value = required(key);
    // Nothing is converted: 0, 1 and "true" are refused.
    if (!value.is_boolean()) wrong_type(key, "a boolean");
    return value.get<bool>();
}

std::optional<bool> JsonRecordReader::optional_boolean(std::string_view key) const {
    const auto* value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrong_type(key, "a boolean");
    return value->get<bool>();
}

std::optional<JsonRecordReader> JsonRecordReader::optional_record(std::string_view key) const {
    const auto* value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_object()) wrong_type(key, "an object");
    return JsonRecordReader(*value);
}

}  // namespace larkspurnote
