/*
 * Splits the configured policy into directives, appends the page's hashes and the style nonce to
 * them, and joins them again in their first order. The nonce is made once per response and must go
 * both into the policy and, through fill_style_nonce, into the page body; if the two differ, the
 * browser refuses the page's style elements.
 */
#include "pages/content_security_policy.hpp"

#include "base/text.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>

namespace larkspurnote {
namespace {

constexpr std::string_view kPolicyBlanks = " \t\r\n";

struct Directive {
    std::string name;
    std::string text;  // the name and its sources
};

std::vector<Directive> split_directives(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        // Without a further ";" find gives npos, which min turns into the remaining length.
        const auto end = std::min(policy.find(';'), policy.size());
        const std::string_view text = trim(policy.substr(0, end), kPolicyBlanks);
        if (!text.empty()) {
            directives.push_back({std::string(text.substr(0, text.find_first_of(" \t"))), std::string(text)});
        }
        // Removing more than is left is undefined, so the step is clamped: "a;b" first loses 2
        // characters, then "b" loses 1 rather than 2.
        policy.remove_prefix(std::min(end + 1, policy.size()));
    }
    return directives;
}

void add_source(std::vector<Directive>& directives, std::string_view name, std::string_view source) {
    auto found = std::ranges::find(directives, name, &Directive::name);
    if (found == directives.end()) {
        directives.push_back({std::string(name), std::string(name)});
        // push_back may have moved the elements and made the old iterator invalid.
        found = directives.end() - 1;
    }
    // The source goes to the first directive of that name. One newly added holds its name alone,
    // and from then on default-src no longer covers that kind.
    found->text.append(" ").append(source);
}

}  // namespace

std::string new_style_nonce() {
    std::array<unsigned char, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        // Without a secure random value the nonce would be guessable; no page may be served with one.
        throw std::runtime_error("no secure random bytes for the style nonce");
    }
    // The format applies to each byte, and the zero padding keeps 5 as "05", so 16 bytes always
    // give 32 characters.
    return fmt::format("{:02x}", fmt::join(random, ""));
}

std::string compose_page_policy(std::string_view base, std::span<const ScriptHash> hashes,
                                std::string_view style_nonce) {
    std::vector<Directive> directives = split_directives(base);
    for (const ScriptHash& hash : hashes) {
        add_source(directives, hash.kind == ScriptHash::Kind::Style ? "style-src" : "script-src", hash.value);
    }
    add_source(directives, "style-src", fmt::format("'nonce-{}'", style_nonce));
    std::string policy;
    for (const Directive& directive : directives) {
        policy.append(policy.empty() ? "" : "; ").append(directive.text);
    }
    return policy;
}

void fill_style_nonce(std::vector<std::uint8_t>& page, std::string_view nonce) {
    const std::string_view placeholder = kStyleNoncePlaceholder;
    // A nonce of 32 characters is longer than the placeholder's 18, so the page is rebuilt in a
    // second buffer instead of being overwritten in place.
    std::vector<std::uint8_t> filled;
    filled.reserve(page.size());
    auto rest = page.begin();
    for (;;) {
        auto found = std::search(rest, page.end(), placeholder.begin(), placeholder.end());
        filled.insert(filled.end(), rest, found);
        if (found == page.end()) {
            break;
        }
        filled.insert(filled.end(), nonce.begin(), nonce.end());
        // The search resumes behind the placeholder in the old page, so inserted text is never
        // searched.
        rest = found + static_cast<std::ptrdiff_t>(placeholder.size());
    }
    page = std::move(filled);
}

}  // namespace larkspurnote
