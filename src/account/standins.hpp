#pragma once
// Stand-ins for the account and sync until their modules land. Each keeps the signature its module will have and
// only says, once, that the feature is not available; none pretends to succeed. The shared objects live in the
// namespace placeholder: a stand-in can never be mistaken for the real type, and a command that still names one
// answers "state not managed" once the real object is registered. The owning module replaces its stand-in in the
// account's command rows and deletes it here.
#include "account/auth.hpp"

#include <fw/app.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace larkspurnote {

void sync_on_panel_show(fw::AppHandle& app);

}  // namespace larkspurnote
