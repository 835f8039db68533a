#pragma once
// The service's answer to one batch.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace wyn_track {

struct ClientTrackingResponse {
    std::uint32_t accepted = 0;
    std::uint32_t dropped = 0;
    bool operator==(const ClientTrackingResponse&) const = default;
};

struct ResponseParseError {
    std::string text;
};

// Strict: one JSON object, both members present once each as whole numbers that fit 32 unsigned bits; other
// members are ignored.
std::variant<ClientTrackingResponse, ResponseParseError> parse_tracking_response(std::string_view text);

}  // namespace wyn_track
