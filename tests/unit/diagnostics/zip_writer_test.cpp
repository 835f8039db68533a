/*
 * Writes small archives with ZipWriter and has outside zip tools read them back, so the format is
 * not judged by the writer's own code. Entries are written in sequence: start_entry opens one, any
 * number of write calls fill it, and the next start_entry or finish() ends it. The first test
 * covers contents and header fields, the second the size limit, where the writer must throw
 * ZipError.
 */
#include "diagnostics/zip_writer.hpp"
#include "support/zip_check.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <regex>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

// Bytes that Deflate cannot shrink much, over several of the writer's pieces.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // A xorshift generator with a fixed seed, so each run gets the same bytes. The seed must not
    // be zero, because zero would stay zero under these steps.
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

TEST(ZipWriter, ToolsReadEveryEntryWithTheFixedHeaderFields) {
    const std::string text = "=== line one ===\nline two\n";
    const std::string binary = noise(200'000);
    ZipWriter zip;
    zip.start_entry("system-info.txt", ZipMethod::Deflate);
    // One entry filled by two calls must read back as a single text.
    zip.write(text.substr(0, 5));
    zip.write(text.substr(5));
    // No write follows, so an entry of zero bytes has to be valid too.
    zip.start_entry("logs/empty.log", ZipMethod::Deflate);
    zip.start_entry("crashes/r\xC3\xA9sum\xC3\xA9.json", ZipMethod::Deflate);
    // Pieces of 70,000, 70,000 and 60,000 bytes, the last cut short by substr.
    for (std::size_t at = 0; at < binary.size(); at += 70'000) zip.write(std::string_view(binary).substr(at, 70'000));
    // The same bytes as the entry before, this time uncompressed, so the two can be compared
    // below.
    zip.start_entry("dumps/app.dmp", ZipMethod::Stored);
    zip.write(binary);
    const testing::ArchiveFile archive(zip.finish());

    const auto checked = archive.unzip_test();
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find("No errors detected"), std::string::npos) << checked.output;

    const auto entries = archive.entries();
    ASSERT_EQ(testing::entry_names(entries),
              (std::vector<std::string>{"system-info.txt", "logs/empty.log", "crashes/r\xC3\xA9sum\xC3\xA9.json",
                                        "dumps/app.dmp"}));
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.dump());
        EXPECT_EQ(entry["create_system"], 3);  // Unix
        // Read as 4.5, the version zipinfo prints further down.
        EXPECT_EQ(entry["create_version"], 45);
        EXPECT_EQ(entry["mode"], "0o100644");
        // The earliest date a DOS timestamp can hold. Being fixed, it keeps the clock out of the
        // archive.
        EXPECT_EQ(entry["date_time"], nlohmann::json::parse("[1980,1,1,0,0,0]"));
        EXPECT_EQ(entry["extra"], "");
    }
    EXPECT_EQ(entries[0]["text"], text);
    // In the zip format 8 is Deflate and 0 is stored.
    EXPECT_EQ(entries[0]["compress_type"], 8);
    EXPECT_EQ(entries[1]["size"], 0);
    // Equal hashes show that the compressed copy unpacks to exactly the stored bytes.
    EXPECT_EQ(entries[2]["sha256"], entries[3]["sha256"]);
    EXPECT_EQ(entries[2]["compress_type"], 8);
    EXPECT_EQ(entries[3]["compress_type"], 0);
    EXPECT_EQ(entries[3]["size"], binary.size());

    const auto info = archive.zipinfo_verbose();
    ASSERT_EQ(info.status, 0) << info.output;
    // zipinfo pads its columns, so runs of spaces are reduced to one before searching.
    const std::string said = std::regex_replace(info.output, std::regex(" +"), " ");
    for (const std::string line : {"operating system of origin: Unix", "version of encoding software: 4.5",
                                   "compression method: deflated", "compression method: none (stored)",
                                   "file last modified on (DOS date/time): 1980 Jan 1 00:00:00",
                                   "Unix file attributes (100644 octal): -rw-r--r--",
                                   "length of extra field: 0 bytes"}) {
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
    // No entry may have a data descriptor after its contents, so sizes and checksum have to be in
    // the local header.
    EXPECT_EQ(said.find("extended local header: yes"), std::string::npos);
}

// A size or offset that would need the 64-bit extension fails; the limit is lowered so nothing large is written.
TEST(ZipWriter, ReachingTheSizeLimitFailsInsteadOfWritingACorruptArchive) {
    struct Case {
        const char* what;
        ZipMethod method;
        std::vector<std::size_t> entry_sizes;
        bool fits;
    };
    // A stored entry of n bytes named "e" takes 31 + n bytes before the directory; its directory record 47.
    const std::uint64_t limit = 400;
    // Reaching the limit already fails: 31 + 368 puts the directory at 399 and fits, while 369
    // puts it at 400 and does not. With 380 the next entry would start at 411. The limit applies
    // to single sizes and offsets, not to the archive's length, since the fitting case exceeds 400
    // bytes once its directory is added.
    const Case cases[] = {
        {"an entry just under the limit", ZipMethod::Stored, {368}, true},  // directory at 399
        {"an entry's size reaching the limit", ZipMethod::Stored, {400}, false},
        {"an incompressible entry's compressed size", ZipMethod::Deflate, {398}, false},
        {"the next entry's offset", ZipMethod::Stored, {380, 0}, false},
        {"the directory's offset", ZipMethod::Stored, {369}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZipWriter zip(limit);
        std::string error;
        std::string archive;
        // Depending on the case the error may come from starting an entry, writing or finishing,
        // so the whole sequence is inside the try.
        try {
            for (const auto size : c.entry_sizes) {
                zip.start_entry("e", c.method);
                zip.write(noise(size));
            }
            archive = zip.finish();
        } catch (const ZipError& thrown) {
            error = thrown.what();
        }
        if (c.fits) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(testing::ArchiveFile(archive).unzip_test().status, 0);
        } else {
            EXPECT_EQ(error, kZipTooLarge);
        }
    }
}

}  // namespace
}  // namespace larkspurnote
