#pragma once
// The working files of image clips: full-size copies and thumbnails in clip-images-tmp, made from the database on
// request (the database keeps the only lasting copy), and the commands that hand their paths to the pages.
#include "base/status.hpp"
#include "store/clips.hpp"
#include "store/sqlite.hpp"
#include "base/image_codec.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace larkspurnote {

// what() is the text the pages are shown.
class ClipImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Answers the application's local data directory; throws with the resolver's error text when it has none.
using LocalDataDirResolver = std::function<std::filesystem::path()>;

inline constexpr std::uint32_t kThumbnailMaxSide = 480;

class ClipImageFiles {
public:
    explicit ClipImageFiles(LocalDataDirResolver resolve_local_data_dir);

    // The folder, created with its parents. Throws ClipImageError.
    std::filesystem::path clip_images_dir() const;
    std::filesystem::path clip_image_path(std::int64_t id) const;
    std::filesystem::path clip_thumbnail_path(std::int64_t id) const;

    // Deletes both files of the clip; failures are ignored.
    void remove_clip_image_files(std::int64_t id) const noexcept;
    // Deletes every regular file in the folder, leaves sub-folders; failures are ignored.
    void cleanup_clip_image_files() const noexcept;

private:
    LocalDataDirResolver resolve_local_data_dir_;
};

// The size a thumbnail of an image of this size gets: at most kThumbnailMaxSide a side, aspect kept, at least 1.
ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height);
// The stored bytes when they already fit, else a reduced RGBA PNG. Throws ImageError.
Bytes make_thumbnail(std::span<const std::uint8_t> stored);

// Runs file and image work on the blocking pool and waits for it; ClipImageError passes through, any other failure
// of the work becomes "join error: {}".
void run_blocking_file_work(const std::function<void()>& work);

// Sends clip-image-updated with the id; fails with the emit error text, which callers may ignore.
Status emit_clip_image_updated(const EmitToAll& emit, std::int64_t id);

// Command bodies. Errors are thrown (ClipImageError, DbError, Base64Error); their text is the answer.
nlohmann::ordered_json get_clip_image_path(Database& db, const ClipImageFiles& files, std::int64_t id);
nlohmann::ordered_json get_clip_thumbnail_path(Database& db, const ClipImageFiles& files, std::int64_t id);
nlohmann::ordered_json update_clip_image_data(Database& db, const ClipImageFiles& files, const EmitToAll& emit,
                                              std::int64_t id, std::string_view data);

}  // namespace larkspurnote
