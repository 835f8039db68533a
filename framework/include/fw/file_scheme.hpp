#pragma once
// A URI scheme that serves local files to pages ("asset://localhost/<percent-encoded absolute path>"): the path is
// decoded once, resolved to its real path and offered to the application's filter; only regular files are served,
// with their content type, byte ranges for media seeking and CORS headers so that canvases stay exportable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace fw {

// Whether the file with this real path may be served. Called on worker threads, so it must be thread-safe.
using PathFilter = std::function<bool(const std::filesystem::path& real_path)>;

// An owned file descriptor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct OpenedFile {
    FileDescriptor fd;
    std::filesystem::path real_path;
    std::uint64_t size = 0;
};

// The file a request names, or the HTTP status that refuses it: 400 for a malformed path (bad escape, NUL),
// 403 for a relative path, a path outside the filter or not a regular file, 404 for a file that does not exist.
struct FileLookup {
    int status = 0;
    std::optional<OpenedFile> file;  // set when status is 200
};
FileLookup open_requested_file(std::string_view encoded_path, const PathFilter& allowed);

// A byte range of a single-range "Range: bytes=..." header against a file of `size` bytes, inclusive bounds.
// A header that is absent, malformed, of another unit or asks for several ranges is answered with the whole file.
struct RangeRequest {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size);

// What goes back for one request: status and headers, and the byte span of the file to send (none for errors).
struct FileResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<OpenedFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
FileResponse answer_file_request(std::string_view encoded_path, std::optional<std::string_view> range_header,
                                 const PathFilter& allowed);

// The content type for a file name, from the system's MIME database ("application/octet-stream" when unknown).
std::string content_type_for(const std::filesystem::path& path);

// Registers the scheme on the web context (main thread). Files are opened and read off the main thread.
void register_file_scheme(WebKitWebContext* context, const std::string& scheme, PathFilter allowed);

}  // namespace fw
