#pragma once
// The content security policy of one page response: the configured policy with the page's script hashes added to
// script-src and a fresh style nonce added to style-src. With a hash or nonce present the webview ignores
// 'unsafe-inline' in that directive, so only the listed inline scripts and the nonce-marked style elements run.
#include "pages/assets.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// Stands in the nonce attribute of every style element of a stored page until a response fills in a fresh value.
inline constexpr std::string_view kStyleNoncePlaceholder = "__LK_STYLE_NONCE__";

// 128 random bits from the system's secure generator, as hexadecimal text; a new one for every page response.
std::string new_style_nonce();

// `base` with each hash appended to the directive of its kind and "'nonce-<nonce>'" to style-src; a directive the
// base lacks is added at the end.
std::string compose_page_policy(std::string_view base, std::span<const ScriptHash> hashes,
                                std::string_view style_nonce);

// Puts the nonce in place of every placeholder in a page.
void fill_style_nonce(std::vector<std::uint8_t>& page, std::string_view nonce);

}  // namespace larkspurnote
