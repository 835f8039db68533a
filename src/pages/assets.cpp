/*
 * Looks files and page hashes up by binary search in the sorted tables and unpacks a file's bytes
 * from the blob on each request. Nothing is cached or changed, so every get_asset call pays for
 * its own decompression.
 */
#include "pages/assets.hpp"

#include "logging/logging.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace larkspurnote {
namespace {

constexpr std::string_view kPagesAssetsLog = "larkspurnote_lib::assets";

template <typename Entry, typename Key>
const Entry* find_sorted(std::span<const Entry> entries, std::string_view wanted, Key key_of) {
    // lower_bound gives the first entry not below the wanted key, which may be a neighbour or the
    // end, hence the equality test. The pointer returned refers into the table itself.
    auto found = std::ranges::lower_bound(entries, wanted, {}, key_of);
    return found != entries.end() && std::invoke(key_of, *found) == wanted ? &*found : nullptr;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get_asset(std::string_view key) const {
    const AssetEntry* entry = find_sorted(assets_, key, &AssetEntry::key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plain(entry->plain_size);
    std::uint8_t spare = 0;  // the decoder wants a writable pointer even for an empty file
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t decoded_size = plain.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        entry->stored_size, blob_ + entry->offset, &decoded_size, plain.empty() ? &spare : plain.data());
    // Output shorter than the table's plain_size counts as damage too, so a caller never gets a
    // buffer with an unfilled tail.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != plain.size()) {
        log_error(kPagesAssetsLog, "[Assets] Stored asset `{}` does not decompress", key);
        return std::nullopt;
    }
    return plain;
}

bool EmbeddedAssetTable::contains(std::string_view key) const {
    // Nothing is decompressed here, so get_asset can still fail for a key that is found.
    return find_sorted(assets_, key, &AssetEntry::key) != nullptr;
}

std::vector<ScriptHash> EmbeddedAssetTable::asset_csp_hashes(std::string_view path) const {
    std::vector<ScriptHash> hashes(global_hashes_.begin(), global_hashes_.end());
    if (const PageHashes* page = find_sorted(pages_, path, &PageHashes::page)) {
        // With first 3 and count 2 this takes entries 3 and 4 of the shared list; the run must lie
        // within that list.
        auto inline_scripts = page_hash_list_.subspan(page->first, page->count);
        hashes.insert(hashes.end(), inline_scripts.begin(), inline_scripts.end());
    }
    return hashes;
}

std::string_view asset_content_type(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
    }};
    for (const auto& [extension, type] : kTypes) {
        // The comparison is case-sensitive: "/a.PNG" gets the fallback type.
        if (key.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace larkspurnote
