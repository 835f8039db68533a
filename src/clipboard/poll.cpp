#include "clipboard/poll.hpp"

#include "base/digest.hpp"
#include "base/text.hpp"
#include "clipboard/html_text.hpp"
#include "logging/logging.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

namespace larkspurnote {
namespace {

constexpr std::string_view kClipboardPollLog = "larkspurnote_lib::clipboard";

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's arguments (the fuzzing tree's clang).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// The first 8 digest bytes as a little-endian signed number.
std::int64_t fingerprint_of(Sha256& hash) {
    const std::string hex = hash.hex_digest();
    std::uint64_t value = 0;
    for (int byte = 7; byte >= 0; --byte) {
        value = (value << 8) | std::stoul(hex.substr(static_cast<std::size_t>(byte) * 2, 2), nullptr, 16);
    }
    return static_cast<std::int64_t>(value);
}

void append_le32(Sha256& hash, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    hash.update(std::span<const std::uint8_t>(bytes));
}

Argv xclip_read(std::string_view target) {
    return {"xclip", "-selection", "clipboard", "-target", std::string(target), "-o"};
}

// The clipboard's answers within one poll, each asked for once: the payload is read from the same content the
// fingerprint saw, and each format, a large image above all, is transferred once. Also remembers whether the owner
// stopped answering during any read: nothing the poll saw can then be taken for what the clipboard holds.
class PollReads {
public:
    PollReads(ClipboardAccess& clipboard, ProcessRunner& programs) : clipboard_(clipboard), programs_(programs) {}

    // The toolkit's text read, which also brings the owner's target list: where it does, the list is not asked for
    // again, and a text copy starts no program.
    ClipboardResult<std::string>& text() {
        if (!text_) {
            auto read = clipboard_.read_text_and_targets();
            text_ = std::move(read.text);
            if (read.targets) {
                listed_targets_.emplace();
                for (const auto& name : *read.targets) *listed_targets_ += name + '\n';  // as xclip prints them
            }
        }
        return *text_;
    }

    // The image in the first checked type the owner offers, transferred by xclip and decoded here, off the main
    // thread; the toolkit reads it only where xclip cannot be started.
    ClipboardResult<ClipboardImage>& image() {
        if (!image_) image_ = read_image();
        return *image_;
    }
    // The decoded pixels are no longer needed once the stored PNG is decided.
    void release_image() { image_ = ClipboardResult<ClipboardImage>(ClipboardImage{}); }

    // The owner's own PNG bytes when the image came from them: they decoded within the limits to the pixels seen.
    const std::string* owner_png() {
        return image_type_ == "image/png" ? xclip_bytes("image/png") : nullptr;
    }

    // What xclip handed over for one target, read once a poll; nothing when it failed or passed the size limit.
    const std::string* xclip_bytes(std::string_view target) {
        const ProcessResult& result = xclip(target);
        return result.produced_output() ? &result.output : nullptr;
    }

    // xclip first; wl-paste only when xclip could not be started at all.
    std::optional<std::string> read_with_fallback(std::string_view target, const Argv& wl_paste) {
        if (xclip(target).started()) {
            const std::string* bytes = xclip_bytes(target);
            return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
        }
        auto result = read_format(wl_paste);
        warn_if_too_large(result, target);
        drop_terminator(result, target);
        if (!result.produced_output()) return std::nullopt;
        return std::move(result.output);
    }

    // The owner's target list as xclip prints it, from the text read when that brought one, else from xclip or,
    // where xclip cannot be started, wl-paste; nothing when no list came.
    std::optional<std::string> offered_targets() {
        text();
        if (listed_targets_) return listed_targets_->empty() ? std::nullopt : listed_targets_;
        return read_with_fallback("TARGETS", {"wl-paste", "--no-newline", "--list-types"});
    }

    // The format names the owner lists; empty when it lists none.
    const std::vector<std::string>& offered_names() {
        if (!names_) {
            names_.emplace();
            text();
            if (const std::string* targets = listed_targets_ ? &*listed_targets_ : xclip_bytes("TARGETS")) {
                const std::string text = repair_utf8(*targets);
                for (auto line : split_lines(text)) {
                    if (auto name = trim(line); !name.empty()) names_->emplace_back(name);
                }
            }
        }
        return *names_;
    }

    bool stalled() const { return stalled_; }

private:
    // One format as a program reads it. A transfer is limited by silence, not length, so a large one that moves is
    // never cut off; reading stops at the size limit, so an owner offering gigabytes costs no more.
    ProcessResult read_format(const Argv& argv) {
        auto result = programs_.stream_output(argv, kTransferSilenceLimit, kTransferTimeLimit, kMaxClipboardFormatBytes);
        if (result.outcome == ProcessResult::Outcome::Stalled || result.outcome == ProcessResult::Outcome::TimedOut) {
            stalled_ = true;
        }
        return result;
    }

    const ProcessResult& xclip(std::string_view target) {
        auto found = xclip_.find(target);
        if (found == xclip_.end()) {
            auto result = read_format(xclip_read(target));
            warn_if_too_large(result, target);
            drop_terminator(result, target);
            found = xclip_.emplace(std::string(target), std::move(result)).first;
        }
        return found->second;
    }

    // A trailing NUL is the owner's terminator, not content: kept, it would end a file list's last path or make
    // markup fail as UTF-8. Image bytes are binary and may end in zeros of their own.
    static void drop_terminator(ProcessResult& result, std::string_view target) {
        if (!target.starts_with("image/")) result.output.resize(without_trailing_nuls(result.output).size());
    }

    static void warn_if_too_large(const ProcessResult& result, std::string_view format) {
        if (result.outcome == ProcessResult::Outcome::TooMuchOutput) {
            log_warn(kClipboardPollLog, "[clipboard] format {} too large (over the limit of {} bytes), skipping", format,
                     kMaxClipboardFormatBytes);
        }
    }

    ClipboardResult<ClipboardImage> read_image() {
        text();
        if (!listed_targets_ && !xclip("TARGETS").started()) return clipboard_.read_image();
        const auto& names = offered_names();
        for (const std::string_view type : kCheckedImageTargets) {
            if (std::find(names.begin(), names.end(), type) == names.end()) continue;
            if (!xclip(type).started()) return clipboard_.read_image();
            const std::string* bytes = xclip_bytes(type);
            if (!bytes) {
                return ClipboardError{ClipboardError::Kind::Failed,
                                      fmt::format("the clipboard owner did not hand over its {}", type)};
            }
            image_type_ = type;
            return decode_clipboard_image({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
        }
        return ClipboardError{ClipboardError::Kind::ContentNotAvailable,
                              "the clipboard holds no image of a type whose size can be checked"};
    }

    ClipboardAccess& clipboard_;
    ProcessRunner& programs_;
    std::optional<ClipboardResult<std::string>> text_;
    std::optional<ClipboardResult<ClipboardImage>> image_;
    std::string_view image_type_;
    std::map<std::string, ProcessResult, std::less<>> xclip_;
    std::optional<std::vector<std::string>> names_;
    std::optional<std::string> listed_targets_;
    bool stalled_ = false;
};

std::int64_t text_fingerprint(std::string_view text) { return fingerprint_of(Sha256().update("text:").update(text)); }

// Every pixel counts: two images that differ only below their first rows are two changes.
std::int64_t image_fingerprint(const ClipboardImage& image) {
    Sha256 hash;
    hash.update("image:");
    append_le32(hash, image.width);
    append_le32(hash, image.height);
    hash.update(image.rgba);
    return fingerprint_of(hash);
}

std::int64_t compute_fingerprint(PollReads& reads) {
    const auto& text_read = reads.text();
    if (auto* text = std::get_if<std::string>(&text_read); text && !text->empty()) return text_fingerprint(*text);
    const auto& image_read = reads.image();
    if (auto* image = std::get_if<ClipboardImage>(&image_read); image && !image->rgba.empty()) {
        return image_fingerprint(*image);
    }
    if (auto targets = reads.offered_targets()) {
        return fingerprint_of(Sha256().update("targets:").update(*targets));
    }
    return 0;
}

std::vector<ClipRepresentation> read_representations(PollReads& reads, const std::vector<std::string>& names) {
    std::vector<ClipRepresentation> representations;
    for (auto format : kKnownClipboardFormats) {
        if (std::find(names.begin(), names.end(), format) == names.end()) continue;
        if (const std::string* data = reads.xclip_bytes(format)) {
            representations.push_back({std::string(format), Bytes(data->begin(), data->end())});
        }
    }
    return representations;
}

std::string formats_text(const std::vector<ClipRepresentation>& representations) {
    std::string text = "[";
    const auto shown = std::min(representations.size(), kMaxLoggedFormats);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("{}({}B)", representations[i].uti, representations[i].data.size());
    }
    if (representations.size() > shown) text += fmt::format(", +{} more", representations.size() - shown);
    return text + "]";
}

std::optional<CapturedFilePaths> read_file_list(PollReads& reads) {
    const auto uri_list = reads.read_with_fallback("text/uri-list", {"wl-paste", "--type", "text/uri-list"});
    if (!uri_list) return std::nullopt;
    std::vector<std::string> paths;
    const std::string text = repair_utf8(*uri_list);
    for (auto line : split_lines(text)) {
        if (line.starts_with('#')) continue;
        const auto uri = trim(line);
        if (uri.empty()) continue;
        // A path whose escapes decode to no UTF-8 is left out: it would be a blank line of the list, or the list.
        if (auto path = decode_file_uri(uri); path && !path->empty()) paths.push_back(std::move(*path));
    }
    if (paths.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += paths[i];
    }
    return CapturedFilePaths{std::move(joined)};
}

std::optional<std::string> home_directory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) return std::nullopt;
    return std::string(home);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

}  // namespace

std::optional<std::string> decode_file_uri(std::string_view line) {
    constexpr std::string_view kScheme = "file://";
    constexpr std::string_view kLocalHost = "localhost/";
    if (!line.starts_with(kScheme)) return std::nullopt;
    auto rest = line.substr(kScheme.size());
    // The one host name that means this machine; any other host stays part of the path.
    if (rest.size() >= kLocalHost.size() && equals_ignoring_ascii_case(rest.substr(0, kLocalHost.size()), kLocalHost)) {
        rest.remove_prefix(kLocalHost.size() - 1);
    }
    std::string decoded;
    decoded.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    if (!is_valid_utf8(decoded)) return std::string();
    return decoded;
}

bool is_existing_path_text(std::string_view text, std::optional<std::string_view> home) {
    const auto t = trim(text);
    if (t.find('\n') != std::string_view::npos) return false;
    const bool drive_letter = t.size() >= 3 && g_ascii_isalpha(t[0]) && t.substr(1, 2) == ":\\";
    if (!(t.starts_with('/') || t.starts_with("~/") || t.starts_with("\\\\") || drive_letter)) return false;
    std::string path(t);
    if (t.starts_with("~/") && home) path = std::string(*home) + path.substr(1);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

std::string payload_label(const CapturedPayload& payload) {
    return std::visit(Overloaded{
                          [](const CapturedText& p) { return fmt::format("text({}B)", p.text.size()); },
                          [](const CapturedHtml& p) {
                              return fmt::format("html(plain={}B,html={}B)", p.plain.size(), p.html.size());
                          },
                          [](const CapturedImage& p) { return fmt::format("image({}B)", p.png.size()); },
                          [](const CapturedFilePaths& p) { return fmt::format("filepath({}B)", p.text.size()); },
                      },
                      payload);
}

std::optional<std::int64_t> clipboard_fingerprint_of(const ClipboardContent& content) {
    if (content.text && !content.text->empty()) return text_fingerprint(*content.text);
    if (content.image && !content.image->rgba.empty()) return image_fingerprint(*content.image);
    return std::nullopt;
}

void commit_fingerprint(WatcherState& state) {
    if (state.pending_fingerprint != state.committed_fingerprint) {
        log_debug(kClipboardPollLog, "[clipboard] commit {} -> {}", state.committed_fingerprint, state.pending_fingerprint);
        state.committed_fingerprint = state.pending_fingerprint;
    }
    state.retry_count = 0;
    state.retry_fingerprint.reset();
    state.committed_this_poll = true;
}

namespace {

// The payload kinds in order of preference; nothing when the poll ends here (dropped and committed, or none).
// Whether a target may be asked for. Some owners (xclip among them) answer any target with the one thing they hold,
// so a target they do not list would turn copied text into markup or a file list; an unreadable list allows all.
bool may_read_target(const std::vector<std::string>& offered, std::string_view target) {
    return offered.empty() || std::find(offered.begin(), offered.end(), target) != offered.end();
}

bool text_too_large(const std::string& text, const std::string& formats) {
    if (text.size() <= kMaxCapturedTextBytes) return false;
    log_warn(kClipboardPollLog, "[clipboard] text too large ({} bytes), dropping change. formats={}", text.size(), formats);
    return true;
}

// An owner that offers markup alone (a selection holding only a picture): the clip's text is what the markup shows,
// blank when it shows none. Only an owner that lists the markup is asked: one read while the owner changed, or
// one that answers every target alike, would turn its text into markup.
std::optional<CapturedPayload> read_markup_only(PollReads& reads, const std::vector<std::string>& offered,
                                                const std::string& formats, bool& dropped) {
    if (std::find(offered.begin(), offered.end(), "text/html") == offered.end()) return std::nullopt;
    auto html = reads.read_with_fallback("text/html", {"wl-paste", "--type", "text/html"});
    if (!html || !is_valid_utf8(*html)) return std::nullopt;
    auto plain = html_text_content(*html);
    if (text_too_large(plain, formats)) {
        dropped = true;
        return std::nullopt;
    }
    return CapturedHtml{std::move(*html), std::move(plain)};
}

std::optional<CapturedPayload> read_payload(WatcherState& state, PollReads& reads,
                                            const std::vector<std::string>& offered, const std::string& formats,
                                            bool& dropped) {
    if (may_read_target(offered, "text/uri-list")) {
        if (auto files = read_file_list(reads)) return std::move(*files);
    }

    std::optional<std::string> text;
    auto& text_read = reads.text();
    if (auto* error = std::get_if<ClipboardError>(&text_read)) {
        if (!error->content_not_available()) log_warn(kClipboardPollLog, "[clipboard] text read failed: {}", error->message);
    } else if (auto& read = std::get<std::string>(text_read); !read.empty()) {
        text = std::move(read);
    }

    if (text) {
        if (text_too_large(*text, formats)) {
            dropped = true;
            return std::nullopt;
        }
        if (may_read_target(offered, "text/html")) {
            auto html = reads.read_with_fallback("text/html", {"wl-paste", "--type", "text/html"});
            if (html && is_valid_utf8(*html)) return CapturedHtml{std::move(*html), std::move(*text)};
        }
        if (is_existing_path_text(*text, home_directory())) return CapturedFilePaths{std::move(*text)};
        return CapturedText{std::move(*text)};
    }

    const auto& image_read = reads.image();
    if (auto* error = std::get_if<ClipboardError>(&image_read)) {
        if (error->content_not_available()) return read_markup_only(reads, offered, formats, dropped);
        // An image on offer that did not come is retried, not traded for the markup beside it.
        log_warn(kClipboardPollLog, "[clipboard] image read failed: {}", error->message);
        return std::nullopt;
    }
    const auto& image = std::get<ClipboardImage>(image_read);
    // The owner's PNG is kept as it came: it holds exactly the pixels seen, and encoding them again is most of the
    // cost of a large picture. Any other type is encoded, quickly.
    std::optional<Bytes> png;
    if (const std::string* own = reads.owner_png()) {
        reads.release_image();
        png.emplace(own->begin(), own->end());
    } else {
        png = state.encode_png ? state.encode_png(image) : std::nullopt;
        if (!png) {
            log_warn(kClipboardPollLog, "[clipboard] PNG re-encode failed for {}x{} RGBA buffer ({} bytes)", image.width,
                     image.height, image.rgba.size());
            return std::nullopt;
        }
        reads.release_image();
    }
    if (png->size() > kMaxCapturedPngBytes) {
        log_warn(kClipboardPollLog, "[clipboard] image too large ({} bytes), dropping. formats={}", png->size(), formats);
        dropped = true;
        return std::nullopt;
    }
    return CapturedImage{std::move(*png)};
}

}  // namespace

namespace {

// How a round ended for the change it looked at: handled (whether committed or unchanged), to be read again on the
// next round (retrying), or on the owner's next change (stalled).
enum class RoundEnd { Handled, Retrying, Stalled };

struct Round {
    std::optional<CapturedClipboard> capture;
    RoundEnd end = RoundEnd::Handled;
};

// An owner that stopped answering part-way leaves nothing certain: no fingerprint, empty clipboard or retry count is
// taken from it.
Round stalled_round() {
    log_warn(kClipboardPollLog, "[clipboard] the clipboard owner stopped answering; reading it again on its next change");
    return {std::nullopt, RoundEnd::Stalled};
}

Round read_change(WatcherState& state, PollReads& reads) {
    const std::int64_t fingerprint = compute_fingerprint(reads);
    if (reads.stalled()) return stalled_round();
    state.pending_fingerprint = fingerprint;
    if (fingerprint == state.committed_fingerprint) return {};
    log_debug(kClipboardPollLog, "[clipboard] changeCount {} -> {} (pending until commit)", state.committed_fingerprint,
              fingerprint);

    const auto& names = reads.offered_names();
    // Checked before any content is read: the secret is neither stored nor logged.
    if (std::find(names.begin(), names.end(), kPasswordManagerHint) != names.end()) {
        log_info(kClipboardPollLog, "[clipboard] change marked as a password by its owner, not stored");
        commit_fingerprint(state);
        return {};
    }

    auto representations = read_representations(reads, names);
    const std::string formats = formats_text(representations);
    log_info(kClipboardPollLog, "[clipboard] change detected, {} formats: {}", representations.size(), formats);

    bool dropped = false;
    auto payload = read_payload(state, reads, names, formats, dropped);
    if (reads.stalled()) return stalled_round();
    if (dropped) {
        commit_fingerprint(state);
        return {};
    }
    if (!payload) {
        if (representations.empty()) {
            log_info(kClipboardPollLog, "[clipboard] change detected, clipboard is empty — committing to break the retry loop");
            commit_fingerprint(state);
            return {};
        }
        if (state.retry_fingerprint == state.pending_fingerprint) {
            if (state.retry_count < UINT32_MAX) ++state.retry_count;
        } else {
            state.retry_fingerprint = state.pending_fingerprint;
            state.retry_count = 1;
        }
        if (state.retry_count >= kPayloadRetryLimit) {
            log_warn(kClipboardPollLog, "[clipboard] no kind extracted after {} retries, giving up. formats={}",
                     kPayloadRetryLimit, formats);
            commit_fingerprint(state);
            return {};
        }
        log_warn(kClipboardPollLog, "[clipboard] formats present but no readable payload yet ({}/{}) — will retry next poll. formats={}",
                 state.retry_count, kPayloadRetryLimit, formats);
        return {std::nullopt, RoundEnd::Retrying};
    }

    // The stored image is the representation itself: it is kept once.
    if (const auto* image = std::get_if<CapturedImage>(&*payload)) {
        std::erase_if(representations, [&](const ClipRepresentation& representation) {
            return representation.uti == "image/png" && representation.data == image->png;
        });
    }
    CapturedClipboard capture{std::move(representations), std::move(*payload)};
    const std::string hash = capture_content_hash(capture);
    const std::string label = payload_label(capture.payload);
    if (state.last_capture_hash == hash) {
        log_info(kClipboardPollLog, "[clipboard] {} dedup hit (same hash as previous), dropping", label);
        commit_fingerprint(state);
        return {};
    }
    log_info(kClipboardPollLog, "[clipboard] captured {} hash={}", label, hash.substr(0, 12));
    state.last_capture_hash = hash;
    commit_fingerprint(state);
    return {std::move(capture)};
}

}  // namespace

std::optional<CapturedClipboard> read_clipboard_change(WatcherState& state) {
    state.committed_this_poll = false;
    const auto changes = state.owner_changes ? state.owner_changes->count() : std::nullopt;
    state.seen_changes = changes;
    if (changes && state.handled_changes == changes) return std::nullopt;

    PollReads reads(state.clipboard, state.programs);
    Round round = read_change(state, reads);
    // A change being retried is read again next round; any other waits for the owner's next change.
    if (round.end != RoundEnd::Retrying) state.handled_changes = changes;
    return std::move(round.capture);
}



}  // namespace larkspurnote
