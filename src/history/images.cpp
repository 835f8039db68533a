/*
 * Keeps a folder of image files that can be thrown away and made again from the database. A path
 * command looks for the clip's file and, if it is missing or empty, loads the image, writes the
 * file on the blocking pool and answers its path. A file that exists is taken as current, so code
 * that changes or drops a stored image must remove the clip's files afterwards.
 */
#include "history/images.hpp"

#include "base/base64.hpp"
#include "base/private_dir.hpp"
#include "base/text.hpp"
#include "desktop/stale_files.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>
#include <fw/runtime.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace larkspurnote {
namespace {

constexpr std::string_view kHistoryImagesLog = "larkspurnote_lib::clip_images";

// Path bytes that are not UTF-8 become U+FFFD in the text the pages get.
std::string path_text(const std::filesystem::path& path) {
    return repair_utf8(path.native());
}

// A regular file (links followed) with some content; anything else is made again.
bool is_present(const std::filesystem::path& path) {
    std::error_code error;
    // file_size answers the largest possible number on failure, which would pass the comparison,
    // so the error code has to be checked as well.
    return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

// Readers see no file or a whole one: the bytes go to a temporary name in the same folder, then are renamed.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto fail = [&](int error) {
        return ClipImageError(fmt::format("write {}: {}", path_text(path), std::generic_category().message(error)));
    };
    // The same folder means the same file system, without which the rename could not replace the
    // target in one step. mkostemp fills in the six X's in place.
    std::string temporary = path.native() + ".tmp-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw fail(errno);
    }
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes: if 4096 of 10000 are taken, the next round
        // starts at 4096 and asks for 5904.
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        // Interrupted by a signal before anything was written, so the same range is tried again.
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) {
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    // Closing can report a write error that came late; an earlier error is kept, being the first
    // cause.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    // Failures after the temporary file was created end here, so none leaves it behind. The code
    // was saved in a local, which unlink cannot overwrite.
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw fail(error);
    }
}

// The clip's image bytes, or the error a path command answers.
Bytes load_clip_image(Database& db, std::int64_t id) {
    auto clip = get_clip_by_id(db, id);
    if (!clip) {
        throw ClipImageError(fmt::format("clip {} not found", id));
    }
    if (!clip->image_data) {
        throw ClipImageError(fmt::format("clip {} has no image data", id));
    }
    return std::move(*clip->image_data);
}

}  // namespace

void run_blocking_file_work(const std::function<void()>& work) {
    try {
        // The path commands pass lambdas that capture their locals by reference, which is valid
        // only because get() waits for the work to end. It also rethrows what the work threw.
        fw::spawn_blocking(work).get();
    } catch (const ClipImageError&) {
        throw;
    } catch (const std::exception& error) {
        throw ClipImageError(fmt::format("join error: {}", error.what()));
    }
}

ClipImageFiles::ClipImageFiles(LocalDataDirResolver resolve_local_data_dir)
    : resolve_local_data_dir_(std::move(resolve_local_data_dir)) {}

std::filesystem::path ClipImageFiles::clip_images_dir() const {
    std::filesystem::path base;
    try {
        base = resolve_local_data_dir_();
    } catch (const std::exception& error) {
        throw ClipImageError(fmt::format("resolve app local data dir: {}", error.what()));
    }
    const auto dir = base / "clip-images-tmp";
    // Done on every call, so a folder deleted while the program runs comes back with the next
    // request.
    if (const auto error = create_private_dir(dir)) {
        throw ClipImageError(fmt::format("create {}: {}", path_text(dir), error.message()));
    }
    return dir;
}

std::filesystem::path ClipImageFiles::clip_image_path(std::int64_t id) const {
    return clip_images_dir() / fmt::format("clip-{}.png", id);
}

std::filesystem::path ClipImageFiles::clip_thumbnail_path(std::int64_t id) const {
    return clip_images_dir() / fmt::format("clip-{}.thumb.png", id);
}

void ClipImageFiles::remove_clip_image_files(std::int64_t id) const noexcept {
    try {
        // A missing file is the normal case, as copies are made only on request. The catch below
        // is for a folder that cannot be resolved or created; nothing may escape, since the
        // callers have already changed the row.
        std::error_code ignored;
        std::filesystem::remove(clip_image_path(id), ignored);
        std::filesystem::remove(clip_thumbnail_path(id), ignored);
    } catch (const std::exception& error) {
        log_warn(kHistoryImagesLog, "[ClipImages] files of clip {} not removed: {}", id, error.what());
    }
}

void ClipImageFiles::cleanup_clip_image_files() const noexcept {
    try {
        const auto dir = clip_images_dir();
        const std::size_t removed = remove_regular_files(dir);
        if (removed > 0) {
            log_info(kHistoryImagesLog, "[ClipImages] cleaned up {} stale tempfile(s) in {}", removed, path_text(dir));
        }
    } catch (const std::exception& error) {
        log_warn(kHistoryImagesLog, "[ClipImages] image folder not cleaned up: {}", error.what());
    }
}

ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
    // The smaller factor keeps both sides within the limit: 1920 by 1080 gives 0.25 and 0.44, so
    // 0.25 and a result of 480 by 270. A small image would be enlarged, 240 by 120 to 480 by 240,
    // so make_thumbnail handles those before calling.
    const double factor = std::min(static_cast<double>(kThumbnailMaxSide) / width,
                                   static_cast<double>(kThumbnailMaxSide) / height);
    const auto side = [&](std::uint32_t length) {
        // A very flat image could round to nothing: 4000 by 3 has the factor 0.12, and 0.36 rounds
        // to 0, which is raised to 1.
        return static_cast<std::uint32_t>(std::max(1.0, std::round(length * factor)));
    };
    return {side(width), side(height)};
}

Bytes make_thumbnail(std::span<const std::uint8_t> stored) {
    const RgbaImage image = decode_image(stored);
    const auto width = static_cast<std::uint32_t>(image.width);
    const auto height = static_cast<std::uint32_t>(image.height);
    if (width <= kThumbnailMaxSide && height <= kThumbnailMaxSide) {
        // The bytes are returned unchanged, but only after decoding, so a damaged image of any
        // size throws instead of becoming a thumbnail.
        return Bytes(stored.begin(), stored.end());
    }
    const ImageSize size = thumbnail_size(width, height);
    const RgbaImage reduced = resize_triangle(image, size.width, size.height);
    auto png = encode_png(size.width, size.height, reduced.pixels);
    if (!png) {
        throw ImageError("PNG encoding failed");
    }
    return std::move(*png);
}

Status emit_clip_image_updated(const EmitToAll& emit, std::int64_t id) {
    try {
        emit("clip-image-updated", id);
        return Status::success();
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
}

nlohmann::ordered_json get_clip_image_path(Database& db, const ClipImageFiles& files, std::int64_t id) {
    // With the file in place the database is not asked at all; the errors for an unknown clip or
    // one without an image arise only when the file has to be made.
    const auto path = files.clip_image_path(id);
    if (!is_present(path)) {
        const Bytes image = load_clip_image(db, id);
        run_blocking_file_work([&] { write_file_atomically(path, image); });
    }
    return path_text(path);
}

nlohmann::ordered_json get_clip_thumbnail_path(Database& db, const ClipImageFiles& files, std::int64_t id) {
    const auto path = files.clip_thumbnail_path(id);
    if (!is_present(path)) {
        const Bytes image = load_clip_image(db, id);
        run_blocking_file_work([&] {
            Bytes thumbnail;
            try {
                thumbnail = make_thumbnail(image);
            } catch (const ImageError& error) {
                log_debug(kHistoryImagesLog, "[ClipImages] thumbnail of clip {} failed: {}", id, error.what());
                // Converted inside the work, because run_blocking_file_work would report an
                // ImageError as a join error. The page gets this general text and the log the
                // detail.
                throw ClipImageError(fmt::format("decode/resize thumbnail for clip {}", id));
            }
            write_file_atomically(path, thumbnail);
        });
    }
    return path_text(path);
}

nlohmann::ordered_json update_clip_image_data(Database& db, const ClipImageFiles& files, const EmitToAll& emit,
                                              std::int64_t id, std::string_view data) {
    // Decoded first, so malformed text throws before the row or the files are touched.
    const Bytes image = base64_decode(data);
    update_clip_image(db, image, id);
    // Removed after the new image is stored; the other way round, a path request in between could
    // write the old image back and it would then count as current.
    files.remove_clip_image_files(id);
    // The image is stored either way; a page that misses the event finds it when it next reads the clip.
    (void)emit_clip_image_updated(emit, id);
    return nullptr;
}

}  // namespace larkspurnote
