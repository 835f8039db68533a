#pragma once
// What every translation command shares: the proxy's address and time limits, the external programs that tell the
// focused window, and the request sequence through which a newer translation silences an older one.
#include "translate/api.hpp"

#include <fw/app.hpp>

#include <atomic>
#include <cstdint>
#include <utility>

namespace larkspurnote {

class ProcessRunner;

// Every step that starts a translation or closes its popup advances it; a stream whose id is no longer the current
// value is superseded and sends nothing more.
class TranslateRequestSeq {
public:
    // The value this advance produced.
    std::uint64_t advance() { return ++value_; }
    bool is_current(std::uint64_t id) const { return value_.load() == id; }

private:
    std::atomic<std::uint64_t> value_{0};
};

struct TranslationServices {
    TranslationServices(TranslateEndpoint endpoint, ProcessRunner& programs)
        : endpoint(std::move(endpoint)), programs(programs) {}

    const TranslateEndpoint endpoint;
    ProcessRunner& programs;
    TranslateRequestSeq request_seq;
};

// The application's translation services; throws when start-up has not registered them.
TranslationServices& translation_services(fw::AppHandle& app);

}  // namespace larkspurnote
