/*
 * Checks the embedded page tables from the outside: what a table serves is compared with files on
 * disk, with the output of the brotli command and with hashes computed by openssl. Helpers turn a
 * folder into a map from table key to path, so that key sets can be compared as well as contents.
 * Bytes that exist only in memory are written to a scratch folder before a command reads them. The
 * commands run through a shell, which must be able to find brotli and openssl.
 */
#include "pages/assets.hpp"

#include "fixture_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::fixture_assets;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Standard output of a shell command run over files this test wrote itself.
std::string run(const std::string& command) {
    // When popen fails the pointer is null; unique_ptr then skips pclose, the loop below ends at
    // once and the result is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        out.append(buffer, n);
    }
    return out;
}

// Holds a folder for the life of one test. The process id in its name keeps test programs running
// side by side apart, but two objects alive in one process would share the folder, and the first
// one destroyed would remove it for both.
class ScratchDir {
public:
    ScratchDir() : path_(fs::temp_directory_path() / ("lk-assets-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Every file below a folder, keyed the way the table keys it.
std::map<std::string, fs::path> files_by_key(const fs::path& root) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // The key is a slash plus the path relative to the root, so guide/index.html below the
            // root becomes /guide/index.html.
            files.emplace("/" + fs::relative(entry.path(), root).generic_string(), entry.path());
        }
    }
    return files;
}

std::set<std::string> keys_of(const EmbeddedAssetTable& table) {
    std::set<std::string> keys;
    for (const StoredAsset& asset : table.iter_assets()) {
        keys.emplace(asset.key);
    }
    return keys;
}

// The file name goes into the shell command in single quotes, so it must not hold one itself.
std::string openssl_sha256_source(const fs::path& file) {
    std::string base64 = run("openssl dgst -sha256 -binary '" + file.string() + "' | openssl base64");
    // A SHA-256 digest is 32 bytes, or 44 base64 characters, which fit on one output line; the cut
    // drops only the line end.
    return "'sha256-" + base64.substr(0, base64.find('\n')) + "'";
}

TEST(EmbeddedAssetTable, ServesEveryFixtureFileByteForByte) {
    const auto files = files_by_key(LK_FIXTURE_PAGES);
    // Compares the key sets first and stops on a difference, so the loop over the files below
    // covers every entry of the table.
    ASSERT_EQ(keys_of(fixture_assets()), [&] {
        std::set<std::string> keys;
        for (const auto& [key, path] : files) keys.insert(key);
        return keys;
    }());
    for (const auto& [key, path] : files) {
        Bytes expected = read_file(path);
        if (key == "/guide/index.html") {
            // Written without a nonce: the build gives its style element the placeholder.
            std::string page(expected.begin(), expected.end());
            // The 7 is the length of <style>. Only the first match is changed, and a page without
            // one would make replace throw, since find then returns npos.
            page.replace(page.find("<style>"), 7, "<style nonce=\"__LK_STYLE_NONCE__\">");
            expected = bytes_of(page);
        }
        EXPECT_EQ(fixture_assets().get_asset(key), expected) << key;
    }
}

TEST(EmbeddedAssetTable, FindsOnlyExactKeys) {
    const EmbeddedAssetTable& table = fixture_assets();
    // The table itself does no path fallback: a missing slash, a query, other letter case or a
    // folder name is simply absent. Turning requests into keys is the work of resolve_page_key.
    for (std::string_view absent : {"/settings", "settings.html", "/settings.html?t=1", "/SETTINGS.HTML", "/guide",
                                    "/guide/", "", "/"}) {
        EXPECT_EQ(table.get_asset(absent), std::nullopt) << absent;
        EXPECT_FALSE(table.contains(absent)) << absent;
    }
    // An empty file is present with no bytes, which differs from the nullopt of a missing one.
    EXPECT_EQ(table.get_asset("/empty.json"), Bytes{});
}

TEST(EmbeddedAssetTable, KeysAreSortedAndRooted) {
    std::vector<std::string_view> keys;
    for (const StoredAsset& asset : fixture_assets().iter_assets()) {
        keys.push_back(asset.key);
    }
    // Looks for neighbours where the first is greater or equal, so finding none proves strictly
    // rising order and rules out duplicate keys too.
    EXPECT_TRUE(std::ranges::adjacent_find(keys, std::ranges::greater_equal{}) == keys.end());
    EXPECT_TRUE(std::ranges::all_of(keys, [](std::string_view key) { return key.starts_with('/'); }));
}

// The brotli command is the outside judge of what is stored: for both tables every entry must decode to what
// get_asset serves, and for the application's table to the file the page build wrote.
TEST(EmbeddedAssetTable, EveryStoredEntryDecodesWithTheBrotliCommand) {
    ScratchDir scratch;
    const fs::path stored = scratch.path() / "entry.br";
    const auto built = files_by_key(LK_FRONTEND_DIST);
    for (const EmbeddedAssetTable* table : {&fixture_assets(), &embedded_assets()}) {
        for (const StoredAsset& asset : table->iter_assets()) {
            write_file(stored, asset.stored);
            const Bytes decoded = bytes_of(run("brotli -d -c '" + stored.string() + "'"));
            EXPECT_EQ(std::optional(decoded), table->get_asset(asset.key)) << asset.key;
            // HTML is compared only with get_asset, as a stored page may differ from the built
            // file by its nonce placeholder.
            if (table == &embedded_assets() && !asset.key.ends_with(".html")) {
                EXPECT_EQ(decoded, read_file(built.at(std::string(asset.key)))) << asset.key;
            }
        }
    }
    EXPECT_EQ(keys_of(embedded_assets()), [&] {
        std::set<std::string> keys;
        for (const auto& [key, path] : built) keys.insert(key);
        return keys;
    }());
}

// The views are used after the vector passed in is gone, as callers hand over a temporary. This
// works only while the hash text lives outside the vector.
std::vector<std::string_view> values_of(const std::vector<ScriptHash>& hashes) {
    std::vector<std::string_view> values;
    for (const ScriptHash& hash : hashes) {
        values.push_back(hash.value);
    }
    return values;
}

TEST(ScriptHashes, MatchOpenssl) {
    ScratchDir scratch;
    const fs::path inline_script = scratch.path() / "inline.js";
    write_file(inline_script, bytes_of("alert('Hello, world.');"));
    const std::string hello = openssl_sha256_source(inline_script);
    // Checks the helper against a fixed value, so that a broken openssl call is not mistaken for a
    // wrong hash in the table.
    EXPECT_EQ(hello, "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");

    const std::vector<std::string_view> file_hashes = values_of(fixture_assets().asset_csp_hashes("/log.js"));
    const std::vector<std::string> expected_files = {openssl_sha256_source(fs::path(LK_FIXTURE_PAGES) / "log.js"),
                                                     openssl_sha256_source(fs::path(LK_FIXTURE_PAGES) / "probe.js")};
    // The order of the file hashes is left open; only the inline hash of a page has a fixed place,
    // at the end.
    EXPECT_TRUE(std::ranges::is_permutation(file_hashes, expected_files));

    const std::vector<std::string_view> page_hashes = values_of(fixture_assets().asset_csp_hashes("/hello.html"));
    ASSERT_EQ(page_hashes.size(), 3u);
    EXPECT_EQ(page_hashes.back(), hello);
    // The opening quote and sha256- take 8 characters, the digest 44 and the closing quote 1,
    // which makes 53.
    EXPECT_EQ(page_hashes.back().size(), 53u);
}

TEST(ScriptHashes, CountsPerPath) {
    struct Case {
        std::string_view path;
        std::size_t inline_scripts;
    };
    // Two script files in the fixture: log.js and probe.js.
    for (const auto& [path, inline_scripts] : {Case{"/settings.html", 2}, Case{"/hello.html", 1},
                                               Case{"/index.html", 0}, Case{"/guide/index.html", 2},
                                               Case{"/log.js", 0}, Case{"/no/such/page.html", 0}}) {
        // Each path listed gets the hashes of both script files, even the one that is not in the
        // table; /settings.html adds two inline scripts and so has 4.
        EXPECT_EQ(fixture_assets().asset_csp_hashes(path).size(), 2 + inline_scripts) << path;
    }
}

// The application's pages: each page that exists so far has as many inline scripts as it is meant to, and the
// global list holds one hash per script file.
TEST(ScriptHashes, ApplicationPagesHaveTheirInlineScriptCounts) {
    const std::map<std::string_view, std::size_t> expected = {
        {"/index.html", 0},
        {"/screenshot-editor.html", 3},
        {"/settings.html", 1},
        {"/user-guide.html", 1},
        {"/preview.html", 1},
        {"/video-preview.html", 2},
        {"/translate-popup.html", 2},
        {"/translate-hud.html", 2},
        {"/recording-controls.html", 2},
        {"/scroll-capture-controls.html", 2},
        {"/screenshot-overlay.html", 2},
        {"/scroll-capture-overlay.html", 2},
        {"/capture-frame-overlay.html", 2},
        {"/recording-overlay.html", 2},
        {"/keystroke-overlay.html", 2},
    };
    const EmbeddedAssetTable& table = embedded_assets();
    const std::size_t script_files = static_cast<std::size_t>(std::ranges::count_if(
        table.iter_assets(), [](const StoredAsset& asset) { return asset.key.ends_with(".js"); }));
    // At least this page must be there, or the loop below could pass without having compared
    // anything.
    ASSERT_TRUE(table.contains("/index.html"));
    for (const auto& [page, inline_scripts] : expected) {
        if (table.contains(page)) {
            EXPECT_EQ(table.asset_csp_hashes(page).size(), script_files + inline_scripts) << page;
        }
    }
    EXPECT_EQ(table.asset_csp_hashes("/log.js").size(), script_files);
}

// The type comes from the ending with its dot: /html has none and falls to
// application/octet-stream, as does the unlisted .txt.
TEST(AssetContentType, ByKind) {
    for (const auto& [key, type] : std::map<std::string_view, std::string_view>{
             {"/settings.html", "text/html"},
             {"/assets/index-D3cJfsJh.js", "text/javascript"},
             {"/assets/index-Dlsgi_ti.css", "text/css"},
             {"/locales/en-US.json", "application/json"},
             {"/guide/search.png", "image/png"},
             {"/assets/logo-wordmark.svg", "image/svg+xml"},
             {"/notes.txt", "application/octet-stream"},
             {"/html", "application/octet-stream"},
         }) {
        EXPECT_EQ(asset_content_type(key), type) << key;
    }
}

}  // namespace
}  // namespace larkspurnote
