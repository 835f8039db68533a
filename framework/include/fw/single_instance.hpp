#pragma once
// One instance per user session: the first launch owns a name on the D-Bus session bus; a later launch hands its
// arguments and working directory to the owner and ends.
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

class SingleInstance {
public:
    enum class Outcome {
        Primary,       // this process owns the name and takes hand-overs
        HandedOver,    // another instance runs and has our arguments; this process should end with code 0
        Unavailable,   // no session bus or the name could not be claimed: run on without the hand-over
    };

    // Claims the name, or hands `args` and the working directory to the instance that owns it.
    // Call before any window exists.
    static std::unique_ptr<SingleInstance> claim(std::string_view identifier, const std::vector<std::string>& args,
                                                 Outcome& outcome);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts answering hand-overs on the main loop; `callback` runs on the main thread for each.
    void serve(AppHandle& app, SecondInstanceCallback callback);

private:
    struct Bus;
    explicit SingleInstance(std::unique_ptr<Bus> bus);
    std::unique_ptr<Bus> bus_;
};

}  // namespace fw
