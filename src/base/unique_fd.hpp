#pragma once
// Owns a POSIX file descriptor and closes it once.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <system_error>
#include <utility>

namespace larkspurnote {

// The calling thread's errno as an error code; read it before anything else can change errno.
inline std::error_code last_os_error() noexcept { return {errno, std::generic_category()}; }

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports the result: a failing close can be the first sign that the data never made it.
    std::error_code close() noexcept {
        const int result = ::close(release());
        return result == 0 ? std::error_code{} : last_os_error();
    }

private:
    int fd_ = -1;
};

// Writes all of `size` bytes, retrying after interruptions and short writes; false with errno set on failure.
inline bool write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace larkspurnote
