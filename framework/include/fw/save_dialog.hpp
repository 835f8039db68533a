#pragma once
// The "dialog" module: the desktop's file-save chooser, shown without blocking and answered on the main loop.
// Pages have no commands of this module; the application opens choosers through SaveDialogs, a shared object of
// the application (app.state().try_get<SaveDialogs>()) once the module has started.
#include <fw/app.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fw {

struct SaveFileOptions {
    std::string parent_label;                // transient for this window when it exists
    std::string proposed_name;
    std::optional<std::string> start_folder;
    std::string filter_label;                // one filter: "<filter_label>" matching *.<filter_extension>
    std::string filter_extension;
};

// The chosen path, or none when the chooser was cancelled or closed.
using SaveFileDone = std::function<void(std::optional<std::string>)>;

class SaveDialogs {
public:
    virtual ~SaveDialogs() = default;
    // Any thread. Returns at once; `done` runs once on the main thread when the chooser closes.
    virtual void save_file(SaveFileOptions options, SaveFileDone done) = 0;
};

class SaveDialogService final : public Service {
public:
    std::string name() const override { return "dialog"; }
    void start(AppHandle& app) override;
};

}  // namespace fw
