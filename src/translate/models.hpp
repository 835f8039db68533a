#pragma once
// The built-in list of translation models the popup offers, in the order it shows them; the first is its fallback.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace larkspurnote {

struct TranslateModelRow {
    std::string_view id;
    std::string_view name;
    std::string_view provider;
    std::uint32_t cost_tenths;  // the cost multiplier in tenths
};

inline constexpr std::array<TranslateModelRow, 14> kTranslateModels{{
    {"claude-opus-4-6-1m", "Claude Opus 4.6 (1M)", "anthropic", 50},
    {"claude-sonnet-4-6-1m", "Claude Sonnet 4.6 (1M)", "anthropic", 30},
    {"claude-opus-4-6", "Claude Opus 4.6", "anthropic", 50},
    {"claude-sonnet-4-6", "Claude Sonnet 4.6", "anthropic", 30},
    {"gpt-5.2", "GPT-5.2", "openai", 20},
    {"gpt-5.4", "GPT-5.4", "openai", 30},
    {"gpt-5.4-mini", "GPT-5.4 Mini", "openai", 10},
    {"gpt-5.4-nano", "GPT-5.4 Nano", "openai", 2},
    {"gemini-3-pro-preview", "Gemini 3 Pro", "google", 20},
    {"gemini-3.1-pro-preview", "Gemini 3.1 Pro", "google", 20},
    {"gemini-3-flash-preview", "Gemini 3 Flash", "google", 5},
    {"gemini-3.1-flash-lite-preview", "Gemini 3.1 Flash Lite", "google", 3},
    {"kimi-k2p5", "Kimi K2.5", "fireworks", 10},
    {"minimax-m2p5", "MiniMax M2.5", "fireworks", 10},
}};

// The list as the page receives it: id, name, provider, cost_multiplier (tenths / 10, written as the shortest
// decimal that reads back the same, so 2 tenths is 0.2).
nlohmann::ordered_json translate_models_json();

}  // namespace larkspurnote
