/*
 * Sends the text blocks of an image to the model as one JSON array and reads its reply back as an
 * array of the same length. The limits and the login are checked before anything is sent. The
 * system text asks for exactly the shape that parse_block_reply enforces, because translations are
 * matched to blocks by position alone. A reply of the wrong shape is asked for again, while a
 * failed request ends the call.
 */
#include "translate/image.hpp"

#include "account/auth.hpp"
#include "base/json_read.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "translate/prompt.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateImageLog = "larkspurnote_lib::translate::image";
// Counts the first request too, so an unusable reply is retried once.
constexpr int kImageAttempts = 2;

using Blocks = Outcome<std::vector<std::string>>;

struct ImageRequest {
    std::string model;
    std::string system;
};

}  // namespace

// With English first and German second, a German block becomes English and an English one becomes
// German. The request for an equally long array in the same order must stay in step with
// parse_block_reply.
std::string image_prompt(std::string_view first_name, std::string_view second_name) {
    return fmt::format(
        "You are a translation engine for text extracted from a screenshot. The user message is a JSON array of "
        "strings; each element is one text block from the image, in reading order \u2014 neighbouring elements may "
        "provide context for ambiguous short labels.\n"
        "Translate every element into {0}. If an element is already in {0}, translate it into {1} instead. If an "
        "element is untranslatable (numbers, code, URLs, file paths, symbols, proper nouns that stay as-is), return "
        "it unchanged.\n"
        "Reply with ONLY a JSON array of strings \u2014 same length, same order as the input. No markdown fences, no "
        "commentary, no keys. Keep translations concise so they fit the original layout; never merge or split "
        "elements.",
        first_name, second_name);
}

Blocks parse_block_reply(std::string_view reply, std::size_t expected) {
    // Taking everything from the first opening to the last closing bracket drops any fences or
    // remarks the model put around the array. Brackets within such remarks widen the slice, and it
    // then usually fails to parse.
    const auto open = reply.find('[');
    if (open == std::string_view::npos) return Blocks::failure("reply contains no JSON array");
    const auto close = reply.rfind(']');
    if (close == std::string_view::npos) return Blocks::failure("reply contains no closing bracket");
    // A reply such as "a] [b" has its last closing bracket at 1, before the opening one at 3; the
    // length computed below would wrap around.
    if (close < open) return Blocks::failure("reply brackets are malformed");
    std::vector<std::string> blocks;
    try {
        const auto array = parse_strict_json(reply.substr(open, close - open + 1));
        if (!array.is_array()) throw JsonReadError("invalid type, expected a sequence");
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (!array[i].is_string()) throw JsonReadError(fmt::format("element {} is not a string", i));
            blocks.push_back(array[i].get<std::string>());
        }
    } catch (const JsonReadError& error) {
        return Blocks::failure(fmt::format("reply is not a string array: {}", error.what()));
    }
    // A missing or extra element would shift the translations onto the wrong blocks, so the whole
    // reply is refused.
    if (blocks.size() != expected) {
        return Blocks::failure(fmt::format("reply has {} elements, expected {}", blocks.size(), expected));
    }
    return Blocks::success(std::move(blocks));
}

Blocks translate_image_blocks(const TranslateEndpoint& endpoint, const AuthManager& auth,
                              const SettingsState& settings, const std::vector<std::string>& texts) {
    // No blocks is a success that needs neither a login nor a request.
    if (texts.empty()) return Blocks::success({});
    if (texts.size() > kMaxImageBlocks) {
        return Blocks::failure(fmt::format("Too many text blocks: {} (max {})", texts.size(), kMaxImageBlocks));
    }
    // The sum counts bytes, not characters; exactly kMaxImageTextBytes still passes.
    std::size_t bytes = 0;
    for (const auto& text : texts) bytes += text.size();
    if (bytes > kMaxImageTextBytes) {
        return Blocks::failure(fmt::format("Image text too long for translation: {} KiB (max {} KiB)", bytes / 1024,
                                           kMaxImageTextBytes / 1024));
    }
    const auto token = auth.session_token();
    if (!token) return Blocks::failure(std::string(kNotLoggedInError));
    // Model and languages are copied out in one read, so they belong together and stay the same
    // for both attempts.
    const auto request = settings.read([](const Settings& current) {
        const auto languages = resolve_languages(current);
        return ImageRequest{current.translate_model, image_prompt(language_display_name(languages.first),
                                                                  language_display_name(languages.second))};
    });
    std::string content;
    try {
        // Serialising throws on text that is not valid UTF-8.
        content = nlohmann::json(texts).dump();
    } catch (const nlohmann::json::exception& error) {
        return Blocks::failure(fmt::format("Failed to encode blocks as JSON: {}", error.what()));
    }

    std::string reason;
    for (int number = 1; number <= kImageAttempts; ++number) {
        auto reply = translate_blocking(endpoint, *token, request.model, request.system, "", content);
        // Only an unusable reply is worth asking for again; an error from the request itself is
        // returned unchanged.
        if (reply.failed()) return Blocks::failure(reply.error());
        auto blocks = parse_block_reply(reply.value(), texts.size());
        if (blocks.succeeded()) {
            log_info(kTranslateImageLog, "[TranslateImage] {} blocks translated ({} bytes in, attempt {})", texts.size(), bytes,
                     number);
            return blocks;
        }
        // Kept for the final error, which reports the last attempt's reason: three blocks answered
        // with two give "reply has 2 elements, expected 3".
        reason = blocks.error();
        log_warn(kTranslateImageLog, "[TranslateImage] attempt {}/{} unparsable: {}", number, kImageAttempts, reason);
    }
    return Blocks::failure("Model reply could not be parsed: " + reason);
}

}  // namespace larkspurnote
