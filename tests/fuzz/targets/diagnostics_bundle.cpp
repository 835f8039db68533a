// The diagnostics archive fed arbitrary names and contents, then read back by a reader of its own. Fields: the
// user's words, then pairs of a name and its contents. Every pair becomes an entry of a bare archive under exactly
// that name; in a second pass it becomes a file in the log, crash, sent-reports or dump folder (the name's first
// byte picks which) and the bundle is built from those folders. Beyond not crashing: each archive reads back with
// every entry whole and its checksum right, the bare archive holds exactly what was written, and the bundle holds
// the system description, the user's words when there are any, and each file it lists with the file's contents.
#include "base/text.hpp"
#include "diagnostics/bundle.hpp"
#include "diagnostics/zip_writer.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

#include <zlib.h>

#include <fstream>
#include <map>

namespace {

using namespace larkspurnote;
namespace fs = std::filesystem;

// Bounds the archive entries and files made per input; fields after the twelfth pair are ignored.
constexpr std::size_t kMaxPairs = 12;

struct ReadEntry {
    std::string name;
    std::string contents;
};

// Reads two bytes, low byte first: 0x34 0x12 gives 0x1234. The casts to unsigned keep bytes from
// 0x80 up from turning negative. The result is 32 bits wide so that get32 can shift it by 16.
std::uint32_t get16(std::string_view bytes, std::size_t at) {
    fuzz::require(at + 2 <= bytes.size(), "a header lies inside the archive");
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

// The low half comes first: bytes 50 4b 05 06 give 0x4b50 and 0x0605, together 0x06054b50.
std::uint32_t get32(std::string_view bytes, std::size_t at) { return get16(bytes, at) | get16(bytes, at + 2) << 16; }

// Inflates into a buffer of exactly the stated size, so an entry that would grow beyond it cannot
// reach the end of its stream and fails.
std::string inflate_raw(std::string_view compressed, std::size_t size) {
    std::string out(size, '\0');
    z_stream stream{};
    // Negative window bits select raw deflate data, without the zlib header and trailer, which is
    // how ZIP stores it.
    fuzz::require(inflateInit2(&stream, -MAX_WBITS) == Z_OK, "inflate starts");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // All three are needed: the stream ended, the output is not shorter than stated, and no
    // compressed bytes are left over. Taken before inflateEnd releases the stream.
    const bool whole = result == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
    inflateEnd(&stream);
    fuzz::require(whole, "a deflated entry inflates to its stated size, using all its bytes");
    return out;
}

// The entries as the central directory lists them, each checked against its local header and its checksum.
std::vector<ReadEntry> read_archive(std::string_view zip) {
    // 22 bytes is the end record without an archive comment. The reader looks for it only at that
    // distance from the end, so a writer that added a comment would fail here.
    fuzz::require(zip.size() >= 22, "an archive ends with its directory's end");
    const std::size_t end = zip.size() - 22;
    fuzz::require(get32(zip, end) == 0x06054b50, "the end of the directory is where it should be");
    const std::size_t count = get16(zip, end + 10);
    std::size_t at = get32(zip, end + 16);
    // Start plus size must meet the end record exactly. An archive without entries is 22 bytes
    // long with end, start and size all 0.
    fuzz::require(at + get32(zip, end + 12) == end, "the directory ends where its end record starts");
    std::vector<ReadEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        fuzz::require(get32(zip, at) == 0x02014b50, "a directory entry starts with its signature");
        const auto method = get16(zip, at + 10);
        const auto crc = get32(zip, at + 16);
        const std::size_t compressed = get32(zip, at + 20);
        const std::size_t size = get32(zip, at + 24);
        const std::size_t name_size = get16(zip, at + 28);
        const std::size_t local = get32(zip, at + 42);
        // With neither field present, the next directory entry starts right after the name: 46
        // fixed bytes plus a 5-byte name moves on by 51.
        fuzz::require(get16(zip, at + 30) == 0 && get16(zip, at + 32) == 0, "no extra field, no comment");
        fuzz::require(at + 46 + name_size <= end, "a name lies inside the directory");
        std::string name(zip.substr(at + 46, name_size));
        at += 46 + name_size;

        fuzz::require(get32(zip, local) == 0x04034b50, "a local header starts with its signature");
        // The local header must already hold the checksum and both sizes; a writer that put them
        // only after the data would fail here.
        fuzz::require(get16(zip, local + 8) == method && get32(zip, local + 14) == crc &&
                          get32(zip, local + 18) == compressed && get32(zip, local + 22) == size,
                      "the local header agrees with the directory", name);
        fuzz::require(get16(zip, local + 26) == name_size && zip.substr(local + 30, name_size) == name,
                      "the local header has the same name", name);
        // The extra field's length is taken from the local header, since the check above covers
        // only the directory's.
        const std::size_t data = local + 30 + name_size + get16(zip, local + 28);
        fuzz::require(data + compressed <= end, "an entry's data lies before the directory", name);
        const auto stored = zip.substr(data, compressed);
        std::string contents;
        if (method == 8) {
            contents = inflate_raw(stored, size);
        } else {
            fuzz::require(method == 0 && compressed == size, "an entry is stored or deflated", name);
            contents = std::string(stored);
        }
        // The checksum covers the contents after inflating, not the stored bytes.
        fuzz::require(crc32(0, reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(contents.size())) ==
                          crc,
                      "an entry's checksum is right", name);
        entries.push_back({std::move(name), std::move(contents)});
    }
    return entries;
}

// Views into the fuzzer's input, valid only during the current call.
struct Pair {
    std::string_view name;
    std::string_view contents;
};

// Writes the pairs as they come, odd or repeated names included, and compares by position, so two
// entries of the same name are still told apart.
void check_bare_archive(const std::vector<Pair>& pairs) {
    ZipWriter zip;
    for (const auto& pair : pairs) {
        // The length picks the method, so one input can mix both: 5 bytes are stored and written
        // as 2 and 3, while empty contents are deflated from two empty writes.
        zip.start_entry(pair.name, pair.contents.size() % 2 ? ZipMethod::Stored : ZipMethod::Deflate);
        zip.write(pair.contents.substr(0, pair.contents.size() / 2));
        zip.write(pair.contents.substr(pair.contents.size() / 2));
    }
    const auto entries = read_archive(zip.finish());
    fuzz::require(entries.size() == pairs.size(), "the archive holds every entry");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        fuzz::require(entries[i].name == pairs[i].name && entries[i].contents == pairs[i].contents,
                      "an entry reads back as written", entries[i].name);
    }
}

// The folders a bundle is built from, made anew for every input.
struct Folders {
    // The members below are built from the ones above them, so their order must stay.
    testing::TempDir root;
    fs::path logs = root / "logs";
    fs::path crashes = logs / "crashes";
    fs::path sent = crashes / "sent";
    fs::path dumps = root / "dumps";

    void renew() const {
        // Takes crashes and sent along, as they lie inside logs; creating sent then brings back
        // all three.
        fs::remove_all(logs);
        fs::remove_all(dumps);
        fs::create_directories(sent);
        fs::create_directories(dumps);
    }
    const fs::path& pick(char selector) const {
        // The cast keeps the remainder between 0 and 3 for bytes from 0x80 up. For example, 'a' is
        // 97 and picks crashes.
        switch (static_cast<unsigned char>(selector) % 4) {
        case 0: return logs;
        case 1: return crashes;
        case 2: return sent;
        default: return dumps;
        }
    }
};

// A file name made from the rest of the name: no slash, no NUL, not a dot folder; none when nothing is left.
std::optional<std::string> file_name(std::string_view name) {
    // Drops the selector byte. The name must not be empty, or substr throws; a name of one byte
    // leaves nothing and gives no file. The cut at 200 bytes stays below the usual limit of 255
    // for a file name.
    std::string file(name.substr(1, 200));
    for (auto& c : file) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (file.empty() || file == "." || file == "..") return std::nullopt;
    return file;
}

void check_bundle(std::string_view message, const std::vector<Pair>& pairs) {
    // One temporary folder serves the whole process, so renew must run first, or files of earlier
    // inputs would show up in this bundle.
    static const Folders folders;
    folders.renew();
    std::map<fs::path, std::string> written;
    for (const auto& pair : pairs) {
        const auto name = pair.name.empty() ? std::nullopt : file_name(pair.name);
        if (!name) continue;
        const auto file = folders.pick(pair.name[0]) / *name;
        // A later pair with the same folder and name overwrites the file, and its record in
        // written with it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << pair.contents;
        // Only files that were really written are recorded. Opening fails, for example, for the
        // name "crashes" in logs, which is a folder there.
        if (out.flush()) written[file] = std::string(pair.contents);
    }
    const auto bundle = build_diagnostics_bundle({std::string(message), folders.logs, folders.crashes, folders.dumps, "9.9.9"});
    fuzz::require(bundle.succeeded(), "a bundle is built from readable files", bundle.failed() ? bundle.error() : "");
    const auto entries = read_archive(bundle.value().archive);
    fuzz::require(!entries.empty() && entries[0].name == "system-info.txt", "the system description comes first");
    // Words made only of white space count as none, but words that count are compared untrimmed,
    // so " hi " must keep its spaces.
    const bool has_words = !trim_unicode_space(message).empty();
    fuzz::require(has_words == (entries.size() > 1 && entries[1].name == "user-report.txt"),
                  "the user's words are there when there are any");
    if (has_words) fuzz::require(entries[1].contents == message, "the user's words are kept as written");

    std::map<std::string, std::size_t> counts;
    for (const auto& entry : entries) {
        // Skips the description and the user's words by position, not by name.
        if (&entry == &entries[0] || (has_words && &entry == &entries[1])) continue;
        // The made file names hold no slash, so the first one ends the folder part.
        const auto slash = entry.name.find('/');
        fuzz::require(slash != std::string::npos, "a copied file sits in a folder of the archive", entry.name);
        const auto folder = entry.name.substr(0, slash);
        auto name = entry.name.substr(slash + 1);
        fs::path source;
        if (folder == "logs") {
            source = folders.logs / name;
        } else if (folder == "dumps") {
            source = folders.dumps / name;
        } else if (folder == "crashes" && name.starts_with("sent-")) {
            // Maps the entry back to its folder by cutting the five characters of the prefix:
            // "crashes/sent-a.txt" comes from a.txt in sent.
            source = folders.sent / name.substr(5);
        } else {
            fuzz::require(folder == "crashes", "only known folders", entry.name);
            source = folders.crashes / name;
        }
        const auto found = written.find(source);
        // Checks from entry to file only: a written file that the bundle leaves out does not fail
        // here.
        fuzz::require(found != written.end(), "an entry comes from a file that was written", entry.name);
        fuzz::require(found->second == entry.contents, "an entry holds its file's contents", entry.name);
        ++counts[folder];
    }
    const auto& made = bundle.value();
    // A folder without entries counts as 0, as the lookup creates it. Pending and sent reports
    // share the "crashes" count, so crash_count is held against the list of crash files instead.
    fuzz::require(counts["logs"] == made.log_file_count && counts["dumps"] == made.dump_count,
                  "the counts are the entries");
    fuzz::require(made.crash_count == made.crash_files.size(), "every pending report is counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    std::vector<Pair> pairs;
    for (std::size_t i = 1; i < fields.size() && pairs.size() < kMaxPairs; i += 2) {
        // A last name without contents gets empty ones, because FuzzFields returns an empty view
        // past its end: the fields words, a, x, b give the pairs (a, x) and (b, empty).
        pairs.push_back({fields[i], fields[i + 1]});
    }
    check_bare_archive(pairs);
    check_bundle(fields[0], pairs);
    return 0;
}
