#pragma once
// A ZIP archive built in memory, one entry at a time, with every header field fixed here rather than left to a
// library: regular files made on Unix (format 4.5), mode 0644, the time 1980-01-01 00:00:00, no extra fields, no
// directory entries and no 64-bit sizes. Entries are Deflate (raw, level 6) or stored.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// Why the archive could not be written; the bundle turns it into an I/O error carrying this text.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ZipMethod : std::uint16_t {
    Stored = 0,
    Deflate = 8,
};

// Sizes and offsets at or above this need the 64-bit extension, which this writer never writes.
inline constexpr std::uint64_t kZip32Limit = 0xFFFF'FFFFull;
inline constexpr std::string_view kZipTooLarge = "entry too large for ZIP without ZIP64";

class ZipWriter {
public:
    // `size_limit` is where an entry's size or an offset counts as too large; tests lower it.
    explicit ZipWriter(std::uint64_t size_limit = kZip32Limit);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Ends the entry in progress, if any, and opens the next one. Throws ZipError.
    void start_entry(std::string_view name, ZipMethod method);
    // Appends bytes to the open entry. Throws ZipError (also when no entry is open).
    void write(std::string_view bytes);
    // Ends the last entry, writes the central directory and hands the archive over. Throws ZipError.
    std::string finish();

private:
    struct Entry;
    struct Deflater;
    void end_entry();
    void check_fits(std::uint64_t value) const;

    std::uint64_t size_limit_;
    std::string archive_;
    std::vector<Entry> entries_;
    std::unique_ptr<Deflater> deflater_;  // the open entry's compressor; none for stored entries
    bool entry_open_ = false;
    bool finished_ = false;
};

}  // namespace larkspurnote
