#pragma once
// The "autostart" module for pages: plugin:autostart|enable, |disable and |is_enabled over an XDG autostart entry.
#include "fw/app.hpp"
#include "fw/autostart.hpp"

namespace fw {

class AutostartService : public Service {
public:
    explicit AutostartService(Autostart autostart) : autostart_(std::move(autostart)) {}

    std::string name() const override { return "autostart"; }
    bool handle_command(AppHandle& app, const InvokeCall& call, const Responder& responder) override;

private:
    Autostart autostart_;
};

}  // namespace fw
