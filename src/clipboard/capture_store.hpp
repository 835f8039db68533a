#pragma once
// Storing one accepted clipboard capture: a new clip (announced, counted, the history trimmed and old deletions
// purged now and then), or only a use of the live clip that already holds the same content.
#include "store/clips.hpp"
#include "store/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace larkspurnote {

// Deleted clips are kept this long so other devices learn of the deletion.
inline constexpr std::chrono::seconds kTombstoneRetention{2592000};
// Purges run when more than an hour has passed since the last one started.
inline constexpr std::chrono::seconds kTombstonePurgeSpacing{3601};

// Lets one purge through per kTombstonePurgeSpacing; the first call always passes.
class TombstonePurgeGate {
public:
    bool due(std::chrono::system_clock::time_point now);

private:
    std::atomic<std::int64_t> last_purge_{0};  // Unix seconds when the last purge started
};

TombstonePurgeGate& tombstone_purge_gate();

// What a store task works with. The settings are read one field at a time, under their lock only while read.
struct CaptureStore {
    Database& db;
    EmitToAll emit;
    std::function<bool()> show_on_copy;
    std::function<std::uint64_t()> max_clips;
    // Shows the panel; posts to the main thread and does not wait. May be empty.
    std::function<void()> show_main_window;
    // Queues a usage event; never fails.
    std::function<void(std::string_view name, nlohmann::json properties)> enqueue_tracking_event;
    TombstonePurgeGate& purge_gate;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// Every error is handled here; the watcher is not told.
void store_captured_clip(const CaptureStore& store, NewClip clip);

}  // namespace larkspurnote
