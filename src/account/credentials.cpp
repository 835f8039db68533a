/*
 * Stores and reads secrets under a service and user pair, in the desktop's Secret Service or in a
 * map in memory. The desktop store picks one of the two at its first open and forwards every open
 * to it. Opening just checks the names and builds a handle; the secret itself is touched when the
 * handle is read or written. A read keeps "no entry" apart from "could not be read", so callers
 * can treat them differently.
 */
#include "account/credentials.hpp"

#include "logging/logging.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace larkspurnote {

namespace {

constexpr std::string_view kAccountCredentialsLog = "larkspurnote_lib::credentials";
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// Both stores call this, so they refuse the same input with the same text. The service is tested
// first: with both empty, the service is the one reported.
Status refuse_empty(std::string_view service, std::string_view user) {
    if (service.empty()) return Status::failure("the entry's service is empty");
    if (user.empty()) return Status::failure("the entry's user is empty");
    return Status::success();
}

// Entries of the Secret Service, found by the two attributes of this schema.
const SecretSchema* password_schema() {
    // Storing and lookup must use the same schema. With SECRET_SCHEMA_NONE the schema's name is
    // matched too, so renaming it would leave the passwords already saved unfound. The entry with
    // a null name ends the attribute list.
    static const SecretSchema schema = {
        "com.tollmere.larkspurnote.Password",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Takes over the error and frees it, so the caller must not use the pointer afterwards. A null
// error, or one without a message, gives the fixed text.
std::string take_error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown Secret Service failure";
    if (error) g_error_free(error);
    return text;
}

class SecretServiceEntry final : public CredentialEntry {
public:
    SecretServiceEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

    Status set_password(std::string_view secret) override {
        const std::string value(secret);
        // The label is for people looking through their keyring; lookups go by the two attributes.
        const std::string label = service_ + " " + user_;
        GError* error = nullptr;
        // Storing again under the same attributes replaces the earlier secret. The null at the end
        // closes the variable list of attribute pairs.
        if (!secret_password_store_sync(password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                        nullptr, &error, "service", service_.c_str(), "user", user_.c_str(),
                                        nullptr)) {
            return Status::failure(take_error_text(error));
        }
        return Status::success();
    }

    CredentialRead get_password() override {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(password_schema(), nullptr, &error, "service", service_.c_str(),
                                                   "user", user_.c_str(), nullptr);
        // The lookup returns null both for a missing entry and for a failure, and just the error
        // tells them apart, so it has to be tested first.
        if (error) return CredentialRead::failed(take_error_text(error));
        if (!found) return CredentialRead::missing();
        std::string secret = found;
        secret_password_free(found);  // overwrites the copy before freeing it
        return CredentialRead::found(std::move(secret));
    }

private:
    std::string service_;
    std::string user_;
};

class SecretServiceStore final : public CredentialStore {
public:
    // Succeeds without contacting the Secret Service; a locked or vanished one shows up later,
    // when the entry is read or written.
    Outcome<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
        using Result = Outcome<std::unique_ptr<CredentialEntry>>;
        if (const auto refused = refuse_empty(service, user); refused.failed()) return Result::failure(refused.error());
        return Result::success(std::make_unique<SecretServiceEntry>(std::string(service), std::string(user)));
    }
};

}  // namespace

// Holds a share of the map, so an entry stays usable after its store is destroyed, and two entries
// opened for the same pair see each other's writes.
class MemoryCredentialStore::Entry final : public CredentialEntry {
public:
    Entry(std::shared_ptr<Shared> shared, Key key) : shared_(std::move(shared)), key_(std::move(key)) {}

    Status set_password(std::string_view secret) override {
        const std::lock_guard lock(shared_->mutex);
        shared_->secrets[key_] = std::string(secret);
        return Status::success();
    }

    CredentialRead get_password() override {
        const std::lock_guard lock(shared_->mutex);
        const auto found = shared_->secrets.find(key_);
        if (found == shared_->secrets.end()) return CredentialRead::missing();
        // The secret is copied while the lock is still held, so a concurrent write cannot change
        // it halfway through.
        return CredentialRead::found(found->second);
    }

private:
    std::shared_ptr<Shared> shared_;
    Key key_;
};

Outcome<std::unique_ptr<CredentialEntry>> MemoryCredentialStore::open(std::string_view service,
                                                                      std::string_view user) {
    using Result = Outcome<std::unique_ptr<CredentialEntry>>;
    if (const auto refused = refuse_empty(service, user); refused.failed()) return Result::failure(refused.error());
    return Result::success(std::make_unique<Entry>(shared_, Key{std::string(service), std::string(user)}));
}

// Asks the bus itself who owns the name, since a call to the Secret Service could start it. No
// bus, a failed call and no reply within the timeout all count as not running.
bool secret_service_running() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    // The call takes over the floating argument tuple, so it needs no unref here. The timeout is
    // in milliseconds: 5'000 is five seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr,
        &error);
    // Drops this function's reference to the shared bus connection; it does not close the
    // connection for other users.
    g_object_unref(bus);
    if (!reply) {
        if (error) g_error_free(error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

CredentialStore& DesktopCredentialStore::backend() {
    // Threads that open at the same time wait here until the choice is made, so the dereference
    // below finds a backend. A Secret Service that appears later is not taken up by this object.
    std::call_once(chosen_, [this] {
        if (secret_service_running()) {
            backend_ = std::make_unique<SecretServiceStore>();
            return;
        }
        log_warn(kAccountCredentialsLog,
                 "[Sync] No Secret Service on the session bus; the sync password is kept in memory for this run only");
        backend_ = std::make_unique<MemoryCredentialStore>();
    });
    return *backend_;
}

Outcome<std::unique_ptr<CredentialEntry>> DesktopCredentialStore::open(std::string_view service,
                                                                       std::string_view user) {
    return backend().open(service, user);
}

}  // namespace larkspurnote
