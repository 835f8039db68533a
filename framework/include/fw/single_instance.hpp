#pragma once
// One instance per user session: the first launch owns a name on the D-Bus session bus; a later launch hands its
// arguments and working directory to the owner and ends.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class AppHandle;

using SecondInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string working_directory)>;

// The bus name, object path and interface a running instance answers on.
struct SingleInstanceAddress {
    std::string bus_name;     // "<identifier>.SingleInstance"
    std::string object_path;  // "/" + bus name with every "." replaced by "/"
    static SingleInstanceAddress for_identifier(std::string_view identifier);
};
inline constexpr std::string_view kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr std::string_view kSingleInstanceMethod = "ExecuteCallback";

// How long a launch that lost the name keeps offering its hand-over: the owner may have won the name a moment ago
// and still be on its way to answering.
struct HandOverPatience {
    std::chrono::milliseconds total{5000};
    std::chrono::milliseconds between_tries{100};
};

class SingleInstance {
public:
    enum class Outcome {
        Primary,      // this process owns the name and takes hand-overs
        HandedOver,   // another instance runs and has our arguments; this process should end with code 0
        Unanswered,   // another instance owns the name but never took the hand-over; this process must end too
        Unavailable,  // no session bus or the name could not be claimed: run on without the hand-over
    };

    // Claims the name, or hands `args` and the working directory to the instance that owns it. The owner answers
    // hand-overs from the moment it holds the name, on a thread of its own; what arrives before serve() waits.
    // Call before any window exists.
    static std::unique_ptr<SingleInstance> claim(std::string_view identifier, const std::vector<std::string>& args,
                                                 Outcome& outcome, HandOverPatience patience = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // From now on `callback` runs on the main thread for each hand-over, first for those that were waiting.
    void serve(AppHandle& app, SecondInstanceCallback callback);

private:
    struct Bus;
    explicit SingleInstance(std::unique_ptr<Bus> bus);
    std::unique_ptr<Bus> bus_;
};

}  // namespace fw
