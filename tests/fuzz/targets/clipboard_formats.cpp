// The clipboard formats as one poll reads them: the text the toolkit hands over, and the targets other programs
// offer through xclip (file URI lists, HTML, anything else). Field 0 is the text (none when empty), then pairs of
// fields name a target and give its bytes. Beyond not crashing: text and markup stay within their limits, only
// known formats are kept, and a path written as a file URI decodes to the same path.
#include "clipboard/paste.hpp"
#include "clipboard/poll.hpp"
#include "base/text.hpp"
#include "fuzz_input.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/fakes/fake_clipboard_programs.hpp"

#include <algorithm>

namespace {

using namespace larkspurnote;

constexpr std::size_t kMaxOfferedFormats = 16;

std::optional<Bytes> stand_in_png(const ClipboardImage& image) {
    if (image.rgba.empty()) return std::nullopt;
    return Bytes(image.rgba.begin(), image.rgba.end());
}

void check_capture(const CapturedClipboard& capture) {
    for (const auto& representation : capture.representations) {
        fuzz::require(std::find(kKnownClipboardFormats.begin(), kKnownClipboardFormats.end(), representation.uti) !=
                          kKnownClipboardFormats.end(),
                      "only known formats are kept", representation.uti);
        fuzz::require(representation.data.size() <= kMaxClipboardFormatBytes, "a kept format is within its limit");
    }
    if (const auto* text = std::get_if<CapturedText>(&capture.payload)) {
        fuzz::require(!text->text.empty() && text->text.size() <= kMaxCapturedTextBytes, "text within its limit");
    } else if (const auto* html = std::get_if<CapturedHtml>(&capture.payload)) {
        fuzz::require(html->plain.size() <= kMaxCapturedTextBytes, "markup's text within its limit");
        fuzz::require(is_valid_utf8(html->html), "markup is UTF-8");
    } else if (const auto* files = std::get_if<CapturedFilePaths>(&capture.payload)) {
        fuzz::require(!files->text.empty(), "a file list names something");
    }
    new_clip_from_capture(capture, std::nullopt);
}

// Each line as a file URI: what decodes must encode back to a URI that decodes the same.
void check_file_uris(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto line = text.substr(start, end - start);
        start = end + 1;
        const auto path = decode_file_uri(line);
        if (!path || path->empty()) continue;
        if (path->starts_with('/')) {
            fuzz::require(decode_file_uri(file_uri(*path)) == *path, "a path's file URI decodes to the path", *path);
        }
    }
    for (const auto& path : absolute_file_paths(text, "/home/fuzz")) {
        fuzz::require(path.starts_with('/'), "a file list holds absolute paths", path);
        fuzz::require(decode_file_uri(file_uri(path)) == path || !is_valid_utf8(path),
                      "a listed path survives its file URI", path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    std::vector<std::pair<std::string, std::string>> offered;
    for (std::size_t i = 1; i + 1 < fields.size() && offered.size() < kMaxOfferedFormats; i += 2) {
        offered.emplace_back(fields[i], fields[i + 1]);
    }

    testing::FakeClipboardAccess clipboard;
    testing::FakeClipboardPrograms programs;
    std::optional<std::string> text;
    if (!fields[0].empty()) text = std::string(fields[0]);
    clipboard.set_content({text, std::nullopt, {}});
    programs.offer(offered);

    WatcherState state{clipboard, programs, stand_in_png};
    if (const auto capture = read_clipboard_change(state)) check_capture(*capture);

    check_file_uris(fields[0]);
    for (const auto& [target, bytes] : offered) {
        if (target == "text/uri-list") check_file_uris(bytes);
    }
    return 0;
}
