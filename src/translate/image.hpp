#pragma once
// The text blocks recognised in an image translated in one request, one translation per block in the same order.
#include "base/status.hpp"
#include "translate/api.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

class AuthManager;
class SettingsState;

inline constexpr std::size_t kMaxImageBlocks = 200;
inline constexpr std::size_t kMaxImageTextBytes = 32'768;

// The fixed system text, filled with the English names of the first and the second language.
std::string image_prompt(std::string_view first_name, std::string_view second_name);

// The model's reply as exactly `expected` strings, or the reason it is unusable.
Outcome<std::vector<std::string>> parse_block_reply(std::string_view reply, std::size_t expected);

Outcome<std::vector<std::string>> translate_image_blocks(const TranslateEndpoint& endpoint, const AuthManager& auth,
                                                         const SettingsState& settings,
                                                         const std::vector<std::string>& texts);

}  // namespace larkspurnote
