/*
 * Builds a ZIP archive in one growing string. Each entry is started, written in any number of
 * pieces and ended, either by starting the next or by finishing the archive. Its local header goes
 * out first with zeros for the checksum and sizes, which are patched in when the entry ends. The
 * entry list remembers the same values and the offsets, and finish writes the central directory
 * from it. Errors are thrown as ZipError.
 */
#include "diagnostics/zip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace larkspurnote {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
// The high byte 3 names Unix as the host system, so the mode bits below are read as Unix
// permissions; the low byte 45 stands for ZIP specification 4.5.
constexpr std::uint16_t kMadeByUnix45 = (3 << 8) | 45;
// The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0: 0, 1 and 1 give
// 0x0021. With the fixed time, an entry's bytes do not depend on the clock.
constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTimeMidnight = 0;
// Unix mode bits sit in the upper half of the external attributes.
constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;
constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
constexpr int kDeflateLevel = 6;
constexpr std::size_t kPiece = 64 * 1024;

// Offsets of the fields the end of an entry fills in, from the start of its local header.
constexpr std::size_t kLocalCrcAt = 14;

// ZIP numbers are little-endian, so the low byte goes first whatever the machine's own order:
// 0x0021 is stored as 21 00.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Overwrites four bytes that must already be there; the string does not grow.
void patch32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) out[at + byte] = static_cast<char>((value >> (8 * byte)) & 0xFF);
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// What must be remembered of an entry until finish. Both offsets count from the start of the
// archive, and size is the length before compression.
struct ZipWriter::Entry {
    std::string name;
    ZipMethod method;
    std::uint16_t flags;
    std::uint64_t header_offset;
    std::uint64_t data_offset = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;

    // ZIP asks for version 2.0 to unpack Deflate and 1.0 for a stored file.
    std::uint16_t version_needed() const { return method == ZipMethod::Deflate ? 20 : 10; }
};

// Raw Deflate (no zlib wrapper) into the end of the archive, as the bytes arrive.
struct ZipWriter::Deflater {
    z_stream stream{};

    Deflater() {
        // The negative window size selects raw Deflate, which ZIP expects. If this throws, the
        // destructor does not run, so deflateEnd is not called on a stream that never started.
        if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw ZipError("cannot start the Deflate compressor");
        }
    }
    ~Deflater() { deflateEnd(&stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void run(std::string_view input, int flush, std::string& out) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        std::array<unsigned char, kPiece> buffer;
        int result = Z_OK;
        // A full output buffer may mean more is waiting, so the loop goes round again. With
        // Z_FINISH it also goes on until zlib reports the end of the stream; stopping earlier
        // would cut off the entry's last bytes.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) throw ZipError("Deflate failed");
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
};

ZipWriter::ZipWriter(std::uint64_t size_limit) : size_limit_(size_limit) {}

// Defined here because destroying the members needs the complete Entry and Deflater types.
ZipWriter::~ZipWriter() = default;

void ZipWriter::check_fits(std::uint64_t value) const {
    // The limit itself is already too much: with a limit of 100, 99 passes and 100 throws. The
    // sizes and offsets are later cut to 32 bits, which is lossless only while the limit is at
    // most 4 GiB.
    if (value >= size_limit_) throw ZipError(std::string(kZipTooLarge));
}

void ZipWriter::start_entry(std::string_view name, ZipMethod method) {
    if (finished_) throw ZipError("the archive is already finished");
    // The previous entry must be closed before the new header is appended, or its remaining
    // compressed bytes would land behind that header.
    end_entry();
    // The end record counts entries in 16 bits, so 65535 is the most it can hold.
    if (entries_.size() >= std::numeric_limits<std::uint16_t>::max()) {
        throw ZipError("too many entries for ZIP without ZIP64");
    }
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) throw ZipError("entry name too long");
    check_fits(archive_.size());

    Entry entry{std::string(name), method, is_ascii(name) ? std::uint16_t{0} : kUtf8NameFlag, archive_.size()};
    put32(archive_, kLocalHeaderSignature);
    put16(archive_, entry.version_needed());
    put16(archive_, entry.flags);
    put16(archive_, static_cast<std::uint16_t>(method));
    put16(archive_, kDosTimeMidnight);
    put16(archive_, kDosDate1980);
    put32(archive_, 0);  // CRC-32, compressed and uncompressed size: filled in when the entry ends
    put32(archive_, 0);
    put32(archive_, 0);
    put16(archive_, static_cast<std::uint16_t>(name.size()));
    put16(archive_, 0);  // no extra fields
    archive_.append(name);
    // The fixed header takes 30 bytes, so for "a.txt" at offset 0 the data starts at 35.
    entry.data_offset = archive_.size();

    // Each Deflate entry gets a fresh compressor, as entries must unpack independently. For a
    // stored entry the pointer stays empty, and that is how write and end_entry tell the two
    // apart.
    if (method == ZipMethod::Deflate) deflater_ = std::make_unique<Deflater>();
    entries_.push_back(std::move(entry));
    entry_open_ = true;
}

void ZipWriter::write(std::string_view bytes) {
    if (!entry_open_) throw ZipError("no entry is open");
    auto& entry = entries_.back();
    // zlib counts in 32-bit pieces; so does the CRC.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const auto piece = bytes.substr(at, kPiece);
        // The checksum covers the uncompressed bytes and continues from the previous piece, so the
        // way a caller splits the data does not change it.
        entry.crc = static_cast<std::uint32_t>(
            crc32(entry.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
        entry.size += piece.size();
        check_fits(entry.size);
        if (deflater_) {
            deflater_->run(piece, Z_NO_FLUSH, archive_);
        } else {
            archive_.append(piece);
        }
        // The compressor may still hold back output, so this catches an oversized entry early and
        // end_entry checks the final figure.
        check_fits(archive_.size() - entry.data_offset);
    }
}

void ZipWriter::end_entry() {
    // Does nothing when no entry is open, which lets start_entry and finish call it
    // unconditionally.
    if (!entry_open_) return;
    auto& entry = entries_.back();
    if (deflater_) {
        // The compressor must be flushed before the size is taken, since its last bytes belong to
        // the entry.
        deflater_->run({}, Z_FINISH, archive_);
        deflater_.reset();
    }
    entry.compressed_size = archive_.size() - entry.data_offset;
    check_fits(entry.compressed_size);
    const auto header = static_cast<std::size_t>(entry.header_offset);
    // The three fields lie side by side at 14, 18 and 22 bytes into the local header.
    patch32(archive_, header + kLocalCrcAt, entry.crc);
    patch32(archive_, header + kLocalCrcAt + 4, static_cast<std::uint32_t>(entry.compressed_size));
    patch32(archive_, header + kLocalCrcAt + 8, static_cast<std::uint32_t>(entry.size));
    entry_open_ = false;
}

std::string ZipWriter::finish() {
    if (finished_) throw ZipError("the archive is already finished");
    // Closing the last entry fills in its checksum and sizes, which the directory below repeats.
    end_entry();
    const std::uint64_t directory_offset = archive_.size();
    check_fits(directory_offset);
    for (const auto& entry : entries_) {
        put32(archive_, kCentralHeaderSignature);
        put16(archive_, kMadeByUnix45);
        put16(archive_, entry.version_needed());
        put16(archive_, entry.flags);
        put16(archive_, static_cast<std::uint16_t>(entry.method));
        put16(archive_, kDosTimeMidnight);
        put16(archive_, kDosDate1980);
        put32(archive_, entry.crc);
        put32(archive_, static_cast<std::uint32_t>(entry.compressed_size));
        put32(archive_, static_cast<std::uint32_t>(entry.size));
        put16(archive_, static_cast<std::uint16_t>(entry.name.size()));
        put16(archive_, 0);  // extra fields
        put16(archive_, 0);  // comment
        put16(archive_, 0);  // disk number
        put16(archive_, 0);  // internal attributes
        put32(archive_, kRegularFile0644);
        // Readers find an entry's local header through this offset.
        put32(archive_, static_cast<std::uint32_t>(entry.header_offset));
        archive_.append(entry.name);
    }
    const std::uint64_t directory_size = archive_.size() - directory_offset;
    // Taken before the end record is appended, so it covers the directory headers alone.
    check_fits(directory_size);
    put32(archive_, kEndOfDirectorySignature);
    put16(archive_, 0);  // this disk
    put16(archive_, 0);  // the directory's disk
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // single-file archive.
    put16(archive_, static_cast<std::uint16_t>(entries_.size()));
    put16(archive_, static_cast<std::uint16_t>(entries_.size()));
    put32(archive_, static_cast<std::uint32_t>(directory_size));
    put32(archive_, static_cast<std::uint32_t>(directory_offset));
    put16(archive_, 0);  // no comment
    finished_ = true;
    // The string is moved out, so the writer no longer has the archive; finished_ makes a second
    // finish or a new entry throw.
    return std::move(archive_);
}

}  // namespace larkspurnote
