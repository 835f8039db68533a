#pragma once
// Test helpers for the database modules: a private temporary folder, and the sqlite3 command run on a file so
// fixtures are written and results read by a program other than the one under test.
#include "support/command_test_support.hpp"
#include "app/command_table.hpp"
#include "store/schema.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <sys/wait.h>

namespace larkspurnote::testing {

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line built only from our own temporary paths and constants.
inline CommandResult run_command(const std::string& command_line) {
    CommandResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command_line + " 2>&1").c_str(), "r"), &pclose);
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        result.output.append(buffer, read);
    }
    const int status = pclose(pipe.release());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The sqlite3 command with the SQL text on standard input; stops at the first error. Answers its output.
inline std::string sqlite3_cli(const std::filesystem::path& database, std::string_view sql) {
    const auto script = std::filesystem::path(database).concat(".script.sql");
    std::ofstream(script) << sql;
    const CommandResult result = run_command("sqlite3 -batch -bail '" + database.string() + "' < '" +
                                             script.string() + "'");
    std::filesystem::remove(script);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// The application's command table over a registry that holds only the database; answers as AnswerLog writes them.
class DatabaseCommands {
public:
    explicit DatabaseCommands(std::shared_ptr<Database> db) {
        registry_->manage(std::move(db));
        handler_ = make_invoke_handler(registry_, pool_.spawner());
    }
    std::string call(const std::string& name, const char* payload) {
        AnswerLog log;
        handler_(fw::InvokeCall{name, nlohmann::ordered_json::parse(payload), "main", "main"}, log.responder());
        pool_.run_all();
        return log.only();
    }

private:
    std::shared_ptr<fw::StateRegistry> registry_ = std::make_shared<fw::StateRegistry>();
    ManualPool pool_;
    fw::InvokeHandler handler_;
};

}  // namespace larkspurnote::testing
