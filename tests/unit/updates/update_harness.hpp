#pragma once
// The updater's objects on a fake application: the vendor's service faked, the tray a recording stand-in, the
// clock turned by hand, and packages signed with a real minisign key.
#include "base/base64.hpp"
#include "net/service.hpp"
#include "settings/settings.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/signing_keys.hpp"
#include "support/temp_dir.hpp"
#include "ui/tray.hpp"
#include "ui/tray_icons.hpp"
#include "updates/clock.hpp"
#include "updates/status.hpp"
#include "updates/updater_plugin.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <fw/tray.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace larkspurnote::testing {

inline constexpr const char* kCheckPath = "/api/clipboard/checkupdate/linux-x64/Larkspurnote-linux-x64.yml";
inline constexpr const char* kPackagePath = "/packages/larkspurnote.AppImage";

// Records what the updater asks of the tray.
class FakeTrayIcon final : public fw::TrayIcon {
public:
    const std::string& id() const override { return id_; }
    void set_icon(const std::string& icon_name) override {
        std::lock_guard lock(mutex_);
        icon_ = icon_name;
    }
    void set_menu(const fw::TrayMenu& menu) override {
        std::lock_guard lock(mutex_);
        menu_ = menu;
    }
    // "" while untouched, else the icon's name; then the first menu entry's id and text.
    std::string icon() const {
        std::lock_guard lock(mutex_);
        return icon_;
    }
    fw::TrayMenuEntry first_entry() const {
        std::lock_guard lock(mutex_);
        return menu_.empty() ? fw::TrayMenuEntry{} : menu_.front();
    }
    bool badge() const { return icon() == tray_icon_name(true); }

private:
    std::string id_{kTrayId};
    mutable std::mutex mutex_;
    std::string icon_;
    fw::TrayMenu menu_;
};

// A clock that moves only when told; sleepers wake once it passes their deadline, and end when it stops.
class ManualClock final : public UpdateClock {
public:
    explicit ManualClock(std::int64_t unix_start) : unix_start_(unix_start) {}
    ~ManualClock() override { stop(); }

    std::int64_t unix_seconds() const override {
        std::lock_guard lock(mutex_);
        return unix_start_ + std::chrono::duration_cast<std::chrono::seconds>(now_).count();
    }
    Ticks now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool sleep_until(Ticks deadline) override {
        std::unique_lock lock(mutex_);
        deadlines_.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline));
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopped_ || now_ >= deadline; });
        return !stopped_;
    }

    // Waits until a sleeper has asked for its `count`-th deadline (from the start), which it answers.
    std::chrono::seconds wait_for_sleep(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return deadlines_.size() >= count; });
        return deadlines_[count - 1];
    }
    void advance_to(std::chrono::seconds since_start) {
        std::lock_guard lock(mutex_);
        now_ = since_start;
        changed_.notify_all();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    std::int64_t unix_start_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Ticks now_{0};
    std::vector<std::chrono::seconds> deadlines_;
    bool stopped_ = false;
};

// The release description the fake service offers, with one package for AppImages.
inline std::string release_description(const std::string& version, const std::string& notes,
                                       const std::string& signature, const std::string& package_url) {
    return nlohmann::json{{"version", version},
                          {"notes", notes},
                          {"packages", {{"appimage", {{"url", package_url}, {"signature", signature}}}}}}
        .dump();
}

// Scripts the fake to offer `version` with its package, which it serves as `package_replies` (whole by default).
inline void offer_update(FakeVendorService& fake, const std::string& version, const std::string& package,
                         const std::string& notes, std::vector<FakeReply> package_replies = {}) {
    fake.script("GET", kCheckPath,
                {FakeReply::json(200, release_description(version, notes,
                                                          base64_encode(SigningKeys::shared().sign(package, "a")),
                                                          fake.origin() + kPackagePath))});
    if (package_replies.empty()) package_replies = {FakeReply::package({{std::chrono::milliseconds(0), package}})};
    fake.script("GET", kPackagePath, std::move(package_replies));
}

struct UpdateObjects {
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<UpdateService> service;
    std::shared_ptr<PendingUpdate> pending;
    std::shared_ptr<FakeTrayIcon> tray;
};

// Registers the updater's objects on `app` as the start-up does, its service at `origin`, its clock at `unix_start`
// and the tray a stand-in. The updater runs as an AppImage in a folder that does not exist under `dir` and compares
// with `updater_version` (the application's version when empty).
inline UpdateObjects add_update_objects(fw::AppHandle& app, const std::string& origin,
                                        const std::filesystem::path& dir, std::int64_t unix_start,
                                        std::string updater_version = "",
                                        std::shared_ptr<fw::UpdaterTransport> transport = make_updater_transport()) {
    const std::string running = app.package().version;
    UpdateObjects objects{std::make_shared<ManualClock>(unix_start), nullptr, std::make_shared<PendingUpdate>(),
                          std::make_shared<FakeTrayIcon>()};
    objects.service = std::make_shared<UpdateService>(UpdateService{{}, objects.clock, [] {}});
    app.state().manage<UpdateService>(objects.service);
    app.state().manage<PendingUpdate>(objects.pending);
    app.state().manage<VendorService>(std::make_shared<VendorService>(VendorService{origin, origin, running}));
    app.state().manage<fw::UpdaterBuilder>(std::make_shared<fw::UpdaterBuilder>(
        fw::UpdaterConfig{{"https://config.example/feed.yml"}, base64_encode(SigningKeys::shared().public_key("a"))},
        std::move(transport), fw::Installation{fw::InstallKind::AppImage, dir / "no" / "app", {}},
        updater_version.empty() ? running : updater_version));
    fw::keep_tray_icon(app, objects.tray);
    return objects;
}

struct UpdateHarness {
    // `running` is the application's version; the updater compares with `updater_version`, which a test may set
    // lower to have an older release offered.
    explicit UpdateHarness(std::string running = "0.19.74", std::string updater_version = "",
                           std::shared_ptr<fw::UpdaterTransport> transport = make_updater_transport())
        : app(std::move(running)) {
        auto settings = default_settings();
        settings.client_id = "a0e8f1d2-3c4b-4a5d-9e6f-7a8b9c0d1e2f";
        app.state().manage<SettingsState>(std::make_shared<SettingsState>(settings, dir.path()));
        auto objects = add_update_objects(app, fake.origin(), dir.path(), 1797499970, std::move(updater_version),
                                          std::move(transport));
        clock = objects.clock;
        service = objects.service;
        pending = objects.pending;
        tray = objects.tray;
    }

    void offer(const std::string& version, const std::string& package, std::vector<FakeReply> package_replies = {}) {
        offer_update(fake, version, package, "Notes of " + version, std::move(package_replies));
    }

    // As a finished download leaves it: the package in memory and the status saying so.
    void hold_downloaded_package(std::string package) {
        const auto size = package.size();
        pending->package_bytes.with([&](auto& bytes) { bytes = std::move(package); });
        service->status.change([&](auto& cell) {
            cell.status.downloaded = true;
            cell.status.progress = 100.0;
            cell.status.downloaded_bytes = size;
            cell.status.total_bytes = size;
        });
    }
    bool holds_package() {
        return pending->package_bytes.with([](const auto& bytes) { return bytes.has_value(); });
    }
    bool holds_update() {
        return pending->update.with([](const auto& update) { return update.has_value(); });
    }

    std::vector<nlohmann::ordered_json> status_events() {
        std::vector<nlohmann::ordered_json> found;
        for (const auto& event : app.emitted) {
            if (event.name == "update-status") found.push_back(event.payload);
        }
        return found;
    }

    FakeVendorService fake;
    TempDir dir;
    FakeAppHandle app;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<UpdateService> service;
    std::shared_ptr<PendingUpdate> pending;
    std::shared_ptr<FakeTrayIcon> tray;
};

}  // namespace larkspurnote::testing
