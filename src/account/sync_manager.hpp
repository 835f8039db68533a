#pragma once
// The one SyncManager of the process: the sync service's address, the key pair in use with the account it was
// derived for, the credential store that keeps the sync password, and the flag that admits one sync run at a time.
#include "account/credentials.hpp"
#include "account/crypto.hpp"
#include "net/service.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The account a caller acts for: a signed-in user's id, or none when nobody is signed in.
using SignedInAccount = std::optional<std::string>;

class SyncManager {
public:
    // `limits` bound each sync request, so that a service that stops answering cannot hold the pass for good.
    SyncManager(VendorService service, std::shared_ptr<CredentialStore> credentials, HttpLimits limits = {});

    // The base address of the sync and encryption requests; fixed for the process's life.
    const std::string& api_base() const { return service_.api_base; }
    const VendorService& service() const { return service_; }
    CredentialStore& credentials() { return *credentials_; }
    const HttpLimits& request_limits() const { return limits_; }

    // Each takes the key mutex for just the swap or the test; the pair replaced or removed is zeroed.
    void install(SyncKeys keys, std::string account_id);
    void clear();
    // Whether the slot holds a pair usable for `account`: keys derived for another account count as absent, since
    // they must never encrypt that account's clips. With nobody signed in, the slot is reported as it stands.
    bool has_keys(const SignedInAccount& account) const;

    // Runs `use` with the pair while holding the key mutex, when the pair belongs to `account_id`; false when not.
    template <typename Use>
    bool use_keys(std::string_view account_id, Use&& use) const {
        const std::lock_guard lock(keys_mutex_);
        if (!slot_ || slot_->account_id != account_id) return false;
        std::forward<Use>(use)(static_cast<const SyncKeys&>(slot_->keys));
        return true;
    }

    // Set while a sync run is in progress: one atomic swap decides which caller runs.
    std::atomic<bool> in_flight{false};

private:
    struct Slot {
        SyncKeys keys;
        std::string account_id;
    };

    const VendorService service_;
    const std::shared_ptr<CredentialStore> credentials_;
    const HttpLimits limits_;
    mutable std::mutex keys_mutex_;
    std::optional<Slot> slot_;
};

// The process's manager: the desktop's credential store behind it.
std::shared_ptr<SyncManager> make_sync_manager(const VendorService& service);

}  // namespace larkspurnote
