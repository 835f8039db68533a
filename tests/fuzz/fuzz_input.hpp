#pragma once
// What the fuzz targets share: an input cut into fields, and the check that ends a run when a property fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote::fuzz {

// Fields are separated by the ASCII record separator (0x1E), which none of the formats gives a meaning; a field
// may hold any other byte, NUL included. Missing fields are empty.
inline constexpr char kFieldSeparator = '\x1e';

class FuzzFields {
public:
    FuzzFields(const std::uint8_t* data, std::size_t size)
        : whole_(reinterpret_cast<const char*>(data), size) {
        std::size_t start = 0;
        for (;;) {
            const auto end = whole_.find(kFieldSeparator, start);
            fields_.push_back(whole_.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }

    std::string_view whole() const { return whole_; }
    std::string_view operator[](std::size_t index) const { return index < fields_.size() ? fields_[index] : ""; }
    std::size_t size() const { return fields_.size(); }

private:
    std::string_view whole_;
    std::vector<std::string_view> fields_;
};

// A property the target checks beyond "no crash" failed: abort, so the fuzzer keeps the input as a crash.
[[noreturn]] inline void property_failed(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property failed: %s%s%.*s\n", what, detail.empty() ? "" : ": ",
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void require(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) property_failed(what, detail);
}

}  // namespace larkspurnote::fuzz
