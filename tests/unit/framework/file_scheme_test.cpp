/*
 * Checks how a requested path becomes an answer with a status, headers and perhaps an open file.
 * open_requested_file decodes the path and asks a filter, here backed by AssetScope, about the
 * real location. parse_range works out which bytes are wanted, and answer_file_request joins the
 * two. The fixture builds a real directory tree, because links, folders and a fifo can only be
 * judged against a file system.
 */
#include <fw/asset_scope.hpp>
#include <fw/file_scheme.hpp>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <stdexcept>

namespace fw {
namespace {

namespace fs = std::filesystem;

// With no reserved characters allowed, the slashes are escaped as well: /a/b c becomes
// /%2Fa%2Fb%20c. The slash in front is the request's own and is not part of the file path.
std::string encoded(const fs::path& path) {
    g_autofree char* text = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    return std::string("/") + text;
}

void write_file(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file has its
    // full size when the function returns.
    std::ofstream(path) << std::string(size, 'x');
}

// A home with an allowed Movies and Downloads folder, their neighbours, and links leading in and out.
class FileSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_autofree char* dir = g_dir_make_tmp("fw-file-scheme-XXXXXX", nullptr);
        root = fs::path(dir);
        home = root / "home";
        write_file(home / "Movies/clip.mp4", 1000);
        write_file(home / "Movies/sub/deep/still.png", 10);
        write_file(home / "Videos/other.mp4", 10);
        // This folder's name begins with the allowed one, which would fool a plain text-prefix
        // comparison.
        write_file(home / "MoviesX/near.mp4", 10);
        write_file(root / "outside/secret.txt", 10);
        // One link leads out as the last part of a path and the next as a folder in the middle, so
        // checking the last part alone would miss the second.
        fs::create_symlink(root / "outside/secret.txt", home / "Movies/leak.txt");
        fs::create_symlink(root / "outside", home / "Movies/leakdir");
        fs::create_directories(home / "Downloads");
        fs::create_symlink(home / "Movies/clip.mp4", home / "Downloads/clip-link.mp4");
        ::mkfifo((home / "Movies/pipe").c_str(), 0600);
        // The folder of the third pattern is not created. Building the scope must cope with that,
        // and a request below it is answered 404, not 403.
        const std::string allow[] = {"$HOME/Movies/**", "$HOME/Downloads/**", "$APPDATA/recordings/**"};
        scope.emplace(allow, std::span<const std::string>{},
                      std::map<std::string, std::string>{{"$HOME", home.string()}, {"$APPDATA", (root / "data").string()}});
        // The filter holds a pointer to the fixture and reads scope at each call, so it must not
        // be used after the fixture is gone.
        filter = [this](const fs::path& path) { return scope->allows(path); };
    }
    // remove_all deletes links themselves and does not follow them.
    void TearDown() override { fs::remove_all(root); }

    fs::path root, home;
    std::optional<AssetScope> scope;
    PathFilter filter;
};

TEST_F(FileSchemeTest, ServesOnlyRegularFilesWhoseRealPathIsInScope) {
    const std::string movies = (home / "Movies").string();
    // 200 means a file was opened, 400 that the text could not be decoded, 403 that the place is
    // out of scope or not a regular file, and 404 that an allowed place holds nothing.
    struct Case {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"encoded absolute path", encoded(home / "Movies/clip.mp4"), 200},
        {"plain absolute path", (home / "Movies/clip.mp4").string(), 200},
        {"any depth", encoded(home / "Movies/sub/deep/still.png"), 200},
        {"link inside to inside", encoded(home / "Downloads/clip-link.mp4"), 200},
        {"dot-dot traversal", encoded(home / "Movies/../Videos/other.mp4"), 403},
        {"encoded dot-dot", movies + "/%2e%2e/Videos/other.mp4", 403},
        {"encoded slashes and dots", "/" + std::string(movies).replace(0, 1, "%2F") + "%2F%2E%2E%2F%2E%2E%2Foutside", 403},
        {"double-encoded dot-dot is a name", movies + "/%252e%252e/Videos/other.mp4", 404},
        {"symlink to a file outside", encoded(home / "Movies/leak.txt"), 403},
        {"symlink to a folder outside", encoded(home / "Movies/leakdir/secret.txt"), 403},
        {"folder not in scope", encoded(home / "Videos/other.mp4"), 403},
        {"name sharing the prefix", encoded(home / "MoviesX/near.mp4"), 403},
        {"the allowed folder itself", encoded(home / "Movies"), 403},
        {"a folder inside", encoded(home / "Movies/sub"), 403},
        {"a fifo inside", encoded(home / "Movies/pipe"), 403},
        {"missing file inside", encoded(home / "Movies/none.mp4"), 404},
        {"folder of a pattern that does not exist", encoded(root / "data/recordings/r.mp4"), 404},
        {"relative path", "Movies/clip.mp4", 403},
        {"NUL", encoded(home / "Movies/clip.mp4") + "%00.png", 400},
        {"bad escape", movies + "/%zz", 400},
    };
    // Paths are decoded once: %252e%252e becomes the name %2e%2e, which does not exist, where a
    // second pass would climb to Videos. The NUL row must fail as a whole, since a C string would
    // end at the NUL and open clip.mp4.
    for (const auto& c : cases) {
        const auto lookup = open_requested_file(c.request, filter);
        EXPECT_EQ(lookup.status, c.status) << c.name << ": " << c.request;
        EXPECT_EQ(lookup.file.has_value(), c.status == 200) << c.name;
    }
    // Opening through a link reports the target's path and size, so what was checked and what is
    // served are the same file.
    const auto served = open_requested_file(encoded(home / "Downloads/clip-link.mp4"), filter);
    EXPECT_EQ(served.file->real_path, home / "Movies/clip.mp4");
    EXPECT_EQ(served.file->size, 1000u);
}

TEST(AssetScope, RefusesPatternsItCannotMatchSafely) {
    const std::map<std::string, std::string> vars{{"$HOME", "/home/u"}};
    for (const char* pattern : {"$HOME/Movies/*", "$HOME/*/x/**", "$NOPE/Movies/**", "Movies/**", "$HOME/Movies"}) {
        const std::string allow[] = {pattern};
        EXPECT_THROW(AssetScope(allow, {}, vars), std::invalid_argument) << pattern;
    }
}

TEST(FileScheme, RangeHeaders) {
    using K = RangeRequest::Kind;
    // first and last are both inclusive, so an open range over 1000 bytes ends at 999. They mean
    // something only for a partial range.
    struct Case {
        std::optional<std::string> header;
        std::uint64_t size;
        K kind;
        std::uint64_t first = 0, last = 0;
    } cases[] = {
        {std::nullopt, 1000, K::Whole},
        {"bytes=0-", 1000, K::Partial, 0, 999},
        {"bytes=100-199", 1000, K::Partial, 100, 199},
        {" bytes=900-5000 ", 1000, K::Partial, 900, 999},
        {"bytes=-100", 1000, K::Partial, 900, 999},
        {"bytes=-5000", 1000, K::Partial, 0, 999},
        {"bytes=999-999", 1000, K::Partial, 999, 999},
        {"bytes=1000-", 1000, K::Unsatisfiable},
        {"bytes=-0", 1000, K::Unsatisfiable},
        {"bytes=0-", 0, K::Unsatisfiable},
        {"bytes=5-2", 1000, K::Whole},
        {"bytes=0-1,5-6", 1000, K::Whole},
        {"items=0-1", 1000, K::Whole},
        {"bytes=abc-", 1000, K::Whole},
        {"bytes=-", 1000, K::Whole},
        {"bytes=99999999999999999999-", 1000, K::Whole},
    };
    // A suffix counts from the end: -100 starts at 1000 - 100 = 900, and -5000 stops at 0. A
    // well-formed range with no byte inside the file is unsatisfiable. A header that is malformed,
    // reversed, a list or too large for 64 bits is ignored, and the whole file is sent.
    for (const auto& c : cases) {
        const auto range = parse_range(c.header, c.size);
        const auto label = c.header.value_or("(none)");
        EXPECT_EQ(range.kind, c.kind) << label;
        if (c.kind == K::Partial) {
            EXPECT_EQ(range.first, c.first) << label;
            EXPECT_EQ(range.last, c.last) << label;
        }
    }
}

std::map<std::string, std::string> header_map(const FileResponse& response) {
    // Looking up a missing header in this copy gives an empty text, so the comparison fails with a
    // readable message.
    return {response.headers.begin(), response.headers.end()};
}

TEST_F(FileSchemeTest, AnswersWithStatusRangeAndCorsHeaders) {
    const auto clip = encoded(home / "Movies/clip.mp4");

    auto whole = answer_file_request(clip, std::nullopt, filter);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.length, 1000u);
    auto headers = header_map(whole);
    EXPECT_EQ(headers["Content-Type"], "video/mp4");
    EXPECT_EQ(headers["Accept-Ranges"], "bytes");
    EXPECT_EQ(headers["Access-Control-Allow-Origin"], "*");
    EXPECT_EQ(headers["Content-Length"], "1000");

    auto part = answer_file_request(clip, "bytes=500-", filter);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.offset, 500u);
    // Both ends count: 999 - 500 + 1 = 500.
    EXPECT_EQ(part.length, 500u);
    EXPECT_EQ(header_map(part)["Content-Range"], "bytes 500-999/1000");

    auto beyond = answer_file_request(clip, "bytes=2000-", filter);
    EXPECT_EQ(beyond.status, 416);
    // With no range to report, the star stands in its place and the size tells the client what it
    // may ask for.
    EXPECT_EQ(header_map(beyond)["Content-Range"], "bytes */1000");
    EXPECT_FALSE(beyond.file);

    auto refused = answer_file_request(encoded(home / "Videos/other.mp4"), std::nullopt, filter);
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(refused.file);
    // Refusals carry this header too, because without it a browser hides the status from a script
    // of another origin.
    EXPECT_EQ(header_map(refused)["Access-Control-Allow-Origin"], "*");
}

TEST_F(FileSchemeTest, ALargeClosedRangeIsAnsweredInPart) {
    const auto big = home / "Movies/big.webm";
    { std::ofstream(big).put('x'); }
    // Growing the file by its size alone avoids writing 40 MiB of data.
    fs::resize_file(big, 40u << 20);
    auto response = answer_file_request(encoded(big), "bytes=0-30000000", filter);
    EXPECT_EQ(response.status, 206);
    // The request spans 30,000,001 bytes, but a closed range is cut to 16 MiB = 16,777,216, so the
    // last byte sent is 16,777,215. The client learns from Content-Range how far it got.
    EXPECT_EQ(response.length, 16u << 20);
    EXPECT_EQ(header_map(response)["Content-Range"], "bytes 0-16777215/41943040");
    // An open range to the end is streamed whole.
    EXPECT_EQ(answer_file_request(encoded(big), "bytes=1000-", filter).length, (40u << 20) - 1000);
}

}  // namespace
}  // namespace fw
