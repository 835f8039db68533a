/*
 * Keeps the derived key pair in one mutex-guarded slot tagged with its account, and builds the
 * manager over the desktop's credential store.
 */
#include "account/sync_manager.hpp"

#include <utility>

namespace larkspurnote {

SyncManager::SyncManager(VendorService service, std::shared_ptr<CredentialStore> credentials, HttpLimits limits)
    : service_(std::move(service)), credentials_(std::move(credentials)), limits_(std::move(limits)) {}

void SyncManager::install(SyncKeys keys, std::string account_id) {
    // Declared outside the inner block so that the old pair is destroyed after the mutex is
    // released, which keeps the lock to the swap alone.
    std::optional<Slot> replaced;
    {
        const std::lock_guard lock(keys_mutex_);
        replaced = std::exchange(slot_, Slot{keys, std::move(account_id)});
    }
    // `replaced` and `keys` zero themselves as they go.
}

void SyncManager::clear() {
    const std::lock_guard lock(keys_mutex_);
    slot_.reset();
}

bool SyncManager::has_keys(const SignedInAccount& account) const {
    const std::lock_guard lock(keys_mutex_);
    if (!slot_) return false;
    return !account || slot_->account_id == *account;
}

std::shared_ptr<SyncManager> make_sync_manager(const VendorService& service) {
    return std::make_shared<SyncManager>(service, std::make_shared<DesktopCredentialStore>());
}

}  // namespace larkspurnote
