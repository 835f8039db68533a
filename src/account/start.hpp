#pragma once
// The account's part of the start-up: the saved login and the sync service's address, the sign-in a deep link
// completes, and a sync pass on each panel show.
#include "account/standins.hpp"

#include <fw/app.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace larkspurnote {

// Registers the account with the saved login (also as the session-token reader of the clients below the account),
// then the sync manager with the service's base address.
std::shared_ptr<AuthManager> start_account(fw::AppHandle& app, const std::filesystem::path& data_dir,
                                                        std::string api_base);

// Completes a browser sign-in with the link's URL, as a task; nothing before the account is registered.
void complete_sign_in(fw::AppHandle& app, std::string url);

// Each panel show starts one sync pass, as a task.
void sync_on_each_panel_show(fw::AppHandle& app);

}  // namespace larkspurnote
