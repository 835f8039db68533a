// The asset protocol: the request's percent-encoded path checked against the application's own asset scope, and
// its Range header. Field 0 is the path ("@" at its start stands for a private folder laid out like a home and a
// data folder, with files in and out of scope and a link leading out), field 1 the Range header (absent when the
// input has one field), field 2 a file size for the range parser alone. Beyond not crashing: a file served lies
// inside an allowed folder after realpath, and every byte range served lies within the file.
#include "app/app_context.hpp"
#include "config/app_config.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

#include <fw/file_scheme.hpp>

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace {

using namespace larkspurnote;
namespace fs = std::filesystem;

// The scope's folders with files in them, and what lies outside: a file, a link out and a folder link out.
struct AssetTree {
    testing::TempDir dir;
    fs::path home = dir / "home";
    fs::path data = dir / "data";
    AppConfig config = builtin_app_config();
    fw::AssetScope scope = app_asset_scope(config, home.string(), data.string());
    std::vector<fs::path> allowed_roots;

    AssetTree() {
        const fs::path app_data = data / config.package.identifier;
        for (const auto& folder : {home / "Desktop", home / "Downloads", app_data / "clip-images-tmp",
                                   app_data / "recordings"}) {
            fs::create_directories(folder);
            std::ofstream(folder / "file.txt") << "0123456789";
            allowed_roots.push_back(fs::canonical(folder));
        }
        std::ofstream(home / "secret.txt") << "secret";
        std::ofstream(app_data / "settings.json") << "{}";
        fs::create_symlink(home / "secret.txt", home / "Desktop" / "link.txt");
        fs::create_symlink(home, home / "Downloads" / "home");
        std::ofstream(home / "Downloads" / "empty.bin");
    }

    bool inside_allowed(const fs::path& path) const {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return false;
        const std::string real(resolved);
        std::free(resolved);
        for (const auto& root : allowed_roots) {
            if (real.starts_with(root.string() + "/")) return true;
        }
        return false;
    }
};

std::string path_of(std::string_view field, const AssetTree& tree) {
    if (!field.starts_with('@')) return std::string(field);
    return tree.dir.path().string() + std::string(field.substr(1));
}

void check_response(const fw::FileResponse& response, const AssetTree& tree) {
    if (response.status != 200 && response.status != 206) {
        fuzz::require(!response.file, "a refusal serves no file");
        return;
    }
    fuzz::require(response.file.has_value(), "a success serves a file");
    fuzz::require(tree.inside_allowed(response.file->real_path), "a served file lies inside an allowed folder",
                  response.file->real_path.string());
    const auto size = response.file->size;
    fuzz::require(response.offset <= size && response.length <= size - response.offset,
                  "the bytes served lie within the file");
    if (response.status == 206) fuzz::require(response.length > 0, "a partial answer serves at least one byte");
}

void check_range(std::optional<std::string_view> header, std::uint64_t size) {
    const auto range = fw::parse_range(header, size);
    if (range.kind == fw::RangeRequest::Kind::Partial) {
        fuzz::require(range.first <= range.last && range.last < size, "a partial range lies within the file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AssetTree tree;
    const fuzz::FuzzFields fields(data, size);
    const std::string path = path_of(fields[0], tree);
    std::optional<std::string_view> range;
    if (fields.size() > 1) range = fields[1];

    const auto allowed = [&](const fs::path& real_path) { return tree.scope.allows(real_path); };
    check_response(fw::answer_file_request(path, range, allowed), tree);

    std::uint64_t file_size = 0;
    const auto size_text = fields[2];
    std::from_chars(size_text.data(), size_text.data() + size_text.size(), file_size);
    check_range(range, file_size);
    return 0;
}
