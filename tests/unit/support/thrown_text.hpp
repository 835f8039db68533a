#pragma once
// What a call throws, as the text a command answers with.
#include <exception>
#include <functional>
#include <string>

namespace larkspurnote::testing {

// The exception's text, or "(no error)" when the call returns.
inline std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace larkspurnote::testing
