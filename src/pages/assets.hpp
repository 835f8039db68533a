#pragma once
// The pages stored inside the executable: every front-end file brotli-compressed and found by its path from the
// front-end root, with the script hashes that let the content security policy admit exactly the pages' scripts.
// The table itself is generated at build time (frontend/tools/embed-assets.mjs); this is its read side.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

namespace larkspurnote {

// One policy source admitting a piece of inline code: "'sha256-" + Base64 of its SHA-256 digest + "'".
struct ScriptHash {
    enum class Kind { Script, Style };
    std::string_view value;
    Kind kind = Kind::Script;
};

// A file of the table: its key ("/" first and between folders) and where its compressed bytes sit in the blob.
struct AssetEntry {
    std::string_view key;
    std::size_t offset = 0;
    std::size_t stored_size = 0;
    std::size_t plain_size = 0;
};

// The inline-script hashes of one HTML page, as a run of the table's page-hash list.
struct PageHashes {
    std::string_view page;
    std::size_t first = 0;
    std::size_t count = 0;
};

struct StoredAsset {
    std::string_view key;
    std::span<const std::uint8_t> stored;  // brotli-compressed
};

// Constant for the life of the process and read-only, so every thread may use it without locking.
class EmbeddedAssetTable {
public:
    // `assets` and `pages` are sorted by key (byte order); the generator guarantees it.
    constexpr EmbeddedAssetTable(const std::uint8_t* blob, std::span<const AssetEntry> assets,
                                 std::span<const ScriptHash> global_hashes, std::span<const ScriptHash> page_hash_list,
                                 std::span<const PageHashes> pages)
        : blob_(blob), assets_(assets), global_hashes_(global_hashes), page_hash_list_(page_hash_list),
          pages_(pages) {}

    // The file stored under exactly this key, decompressed into a buffer of its own; nothing when absent.
    std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const;

    bool contains(std::string_view key) const;

    // Every stored file with its compressed bytes, in key order.
    auto iter_assets() const {
        return assets_ | std::views::transform([this](const AssetEntry& entry) { return stored(entry); });
    }

    // The hashes of every script file together with those of this page's inline scripts (only the former for a
    // path without a page entry).
    std::vector<ScriptHash> asset_csp_hashes(std::string_view path) const;

    std::size_t size() const { return assets_.size(); }

private:
    StoredAsset stored(const AssetEntry& entry) const {
        return {entry.key, {blob_ + entry.offset, entry.stored_size}};
    }

    const std::uint8_t* blob_;
    std::span<const AssetEntry> assets_;
    std::span<const ScriptHash> global_hashes_;
    std::span<const ScriptHash> page_hash_list_;
    std::span<const PageHashes> pages_;
};

// The application's own pages, built from frontend/ when the program is built.
const EmbeddedAssetTable& embedded_assets();

// The content type a file is served with, by its extension ("application/octet-stream" when unknown).
std::string_view asset_content_type(std::string_view key);

}  // namespace larkspurnote
