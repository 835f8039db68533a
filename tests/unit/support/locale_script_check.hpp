#pragma once
// Checks that a translation is written in its locale's own script, and that the two Chinese locales keep to their
// own character set.

#include <string>
#include <string_view>
#include <vector>

#include "support/locale_check.hpp"

namespace larkspurnote::testing {

// The problems of a locale's texts against its script: every text whose en-US text holds a word to translate must
// use the locale's script, and zh-CN / zh-TW must hold none of the other's forms of the characters that differ.
// Locales written in Latin script have nothing to check here.
std::vector<std::string> check_script(const Texts& texts, const Texts& english, std::string_view locale);

}  // namespace larkspurnote::testing
