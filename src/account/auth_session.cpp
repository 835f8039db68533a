/*
 * Turns a login into JSON text and back, with one place for each direction. Saving builds the
 * whole text first and hands it to the private-file writer, while loading reads the whole file
 * before it parses anything.
 */
#include "account/auth_session.hpp"

#include "base/json_read.hpp"
#include "desktop/private_fs.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace larkspurnote {

std::string auth_session_text(const AuthSession& session) {
    // The ordered type keeps the keys as listed here; the plain json type would sort them by name.
    const nlohmann::ordered_json record = {
        {"session_id", session.session_id}, {"mirel_id", session.mirel_id}, {"email", session.email},
        {"user_name", session.user_name},   {"provider", session.provider},
    };
    return record.dump(2);
}

std::optional<AuthSession> read_saved_session(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / kAuthSessionFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // An empty file passes this test, since inserting nothing marks `text` and not `in`; the
    // parser then has to refuse the empty text.
    if (in.bad()) return std::nullopt;
    try {
        const auto value = parse_strict_json(text.str());
        const JsonRecordReader record(value);
        // An absent provider becomes an empty text, while each of the other four keys is required.
        return AuthSession{record.text("session_id"), record.text("mirel_id"), record.text("email"),
                           record.text("user_name"), record.optional_text("provider").value_or("")};
    } catch (const JsonReadError&) {
        return std::nullopt;  // not a saved session: the start-up goes on signed out
    }
}

Status save_auth_session(const std::filesystem::path& data_dir, const AuthSession& session) {
    if (auto error = write_private_file(data_dir / kAuthSessionFile, auth_session_text(session))) {
        return Status::failure(os_error_text(error));
    }
    return Status::success();
}

}  // namespace larkspurnote
