/*
 * Delivers a command's answer to its sink at most once, whichever thread answers first; later
 * answers are dropped.
 */
#include "fw/invoke.hpp"

#include <atomic>
#include <mutex>

namespace fw {

struct Responder::State {
    Sink sink;
    std::mutex mutex;
    bool done = false;

    void deliver(InvokeAnswer answer) {
        Sink target;
        {
            std::lock_guard lock(mutex);
            if (done) return;
            done = true;
            target = std::move(sink);
        }
        // Called outside the lock, so a sink that asks answered() does not deadlock.
        if (target) target(std::move(answer));
    }

    // If the last owner goes away without answering, the caller gets an error instead of waiting
    // forever.
    ~State() {
        if (!done && sink) sink(InvokeError{"the command dropped its reply"});
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::resolve(nlohmann::json value) const { state_->deliver(std::move(value)); }
void Responder::resolve_bytes(Bytes bytes) const { state_->deliver(std::move(bytes)); }
void Responder::reject(std::string message) const { state_->deliver(InvokeError{std::move(message)}); }
void Responder::answer(InvokeAnswer answer) const { state_->deliver(std::move(answer)); }

bool Responder::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

}  // namespace fw
