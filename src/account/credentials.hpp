#pragma once
// Where the sync password is kept on the device: entries opened by service and user, each holding one secret. The
// desktop's Secret Service keeps them across runs; without one, a store in process memory keeps them for this run.
#include "base/status.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace larkspurnote {

// What reading an entry found: its secret, no entry at all, or why it could not be read.
struct CredentialRead {
    enum class Kind { Found, Missing, Failed };
    Kind kind = Kind::Missing;
    std::string secret;  // Found
    std::string error;   // Failed: the store's text

    static CredentialRead found(std::string secret) { return {Kind::Found, std::move(secret), {}}; }
    static CredentialRead missing() { return {}; }
    static CredentialRead failed(std::string error) { return {Kind::Failed, {}, std::move(error)}; }
};

class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;
    virtual Status set_password(std::string_view secret) = 0;
    virtual CredentialRead get_password() = 0;
};

// Calls may block on the desktop's service: make them from a task, with no lock held.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Fails with the store's text (an empty service or user is refused).
    virtual Outcome<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) = 0;
};

// Entries in process memory only; gone when the process ends.
class MemoryCredentialStore final : public CredentialStore {
public:
    Outcome<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override;

    class Entry;

private:
    using Key = std::pair<std::string, std::string>;
    struct Shared {
        std::mutex mutex;
        std::map<Key, std::string> secrets;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The Secret Service on the session bus when one is running (its name has an owner: none is started for us, since
// a freshly started keyring would ask the user to create one); else the memory store, said once at WARN. The
// choice is made at the first open.
class DesktopCredentialStore final : public CredentialStore {
public:
    Outcome<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override;

private:
    CredentialStore& backend();

    std::once_flag chosen_;
    std::unique_ptr<CredentialStore> backend_;
};

// Whether a Secret Service answers on the session bus now.
bool secret_service_running();

}  // namespace larkspurnote
