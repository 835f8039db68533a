/*
 * Runs upload_diagnostics against a fake service and checks everything that leaves it: the
 * requests, the broadcast stages, the result, the log lines and the crash files on disk. A full
 * run asks for an upload address, puts a zip archive there, submits a record describing it, and
 * only then files the crash reports under "sent". The Upload fixture holds the inputs and collects
 * the events. Tests set its fields and script the fake before calling run(), which builds a
 * context from their current values.
 */
#include "diagnostics/upload.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_check.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;
using Json = nlohmann::ordered_json;

// One upload against the fake service, with a log folder of its own and the stages it broadcast.
struct Upload {
    testing::FakeVendorService fake;
    testing::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path logs = dir / "logs";
    // Empty means signed out.
    std::optional<std::string> session;
    // A fixed name in place of the machine's own, so the client_id in the record can be computed
    // in advance.
    std::optional<std::string> host = "desk-7";
    std::vector<std::string> events;  // each payload's JSON text
    // Left empty unless a test sets it, so an upload has to work without one.
    std::function<void(const std::function<void()>&)> run_blocking;

    Upload() { fs::create_directories(logs / "crashes"); }

    // Makes the parent folder first. The stream is a temporary, so the file is complete and closed
    // when the statement ends.
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((logs / relative).parent_path());
        std::ofstream(logs / relative, std::ios::binary) << text;
    }
    // One log and one crash report, which is where the counts of 1 in the expected results come
    // from.
    void with_log_and_crash() {
        write("larkspurnote.log.2026-12-17", "2026-12-17T10:00:00Z INFO started\n");
        write("crashes/crash-1.json", R"({"kind":"native_panic"})");
    }

    // Uses the real sources for the log folder and replaces only the host name. The lambdas
    // capture this, so the context must not outlive the fixture. Events add up over repeated runs,
    // as nothing clears them.
    Outcome<DiagnosticsUploadResult> run(const std::optional<std::string>& message = std::nullopt) {
        DiagnosticsSources sources = system_diagnostics_sources(logs);
        sources.host_name = [this] { return host; };
        const DiagnosticsUploadContext context{fake.origin(), "0.19.74", std::move(sources), session,
                                               [this](const Json& payload) { events.push_back(payload.dump()); },
                                               run_blocking};
        return upload_diagnostics(context, message);
    }

    // Matches by prefix because a recorded target may carry a query string, and keeps the order of
    // arrival.
    std::vector<testing::RecordedRequest> requests_to(std::string_view path) const {
        std::vector<testing::RecordedRequest> found;
        for (const auto& request : fake.requests()) {
            if (request.target.starts_with(path)) found.push_back(request);
        }
        return found;
    }
};

// Gives the first header with this exact spelling, or "none" when it is absent, so a test can
// assert absence with a plain comparison. For "Content-Type: application/zip" the name has 12
// characters and the value starts at 14.
std::string header(const testing::RecordedRequest& request, std::string_view name) {
    for (const auto& line : request.header_lines) {
        if (line.starts_with(std::string(name) + ": ")) return line.substr(name.size() + 2);
    }
    return "none";
}

const std::string kPreparing = R"({"stage":"preparing"})";
const std::string kCompressing = R"({"stage":"compressing"})";
const std::string kUploading = R"({"stage":"uploading"})";
const std::string kSubmitting = R"({"stage":"submitting"})";

// Follows one complete successful run, request by request, with a session and a user message set.
TEST(DiagnosticsUpload, ASignedInUploadSendsTheArchiveAndTheRecordThenFilesTheCrashReports) {
    Upload u;
    u.session = "s-42";
    u.with_log_and_crash();
    const auto result = u.run("It froze");
    ASSERT_TRUE(result.succeeded()) << result.error();
    // ordered_json keeps insertion order, so comparing the dumps also fixes the order of the keys.
    // bytes_uploaded is copied from the result here and checked against the real body further
    // down.
    EXPECT_EQ(to_json(result.value()).dump(),
              Json({{"success", true}, {"feedback_id", "fb-1"}, {"bytes_uploaded", result.value().bytes_uploaded},
                    {"crash_count", 1}, {"log_file_count", 1}, {"dump_count", 0}})
                  .dump());
    EXPECT_EQ(u.events, (std::vector<std::string>{kPreparing, kCompressing, kUploading, kSubmitting,
                                                  R"({"stage":"done","feedback_id":"fb-1"})"}));

    const auto requests = u.fake.requests();
    // Fatal on a mismatch, because the code below indexes all three requests.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /api/chorale/feedback/get-upload-url?file_type=log");
    const std::vector<std::string> service_headers = {"Cookie: session_id=s-42",
                                                      "User-Agent: Larkspurnote/0.19.74 (linux; x86_64)",
                                                      "QV-AppId: larkspurnote", "QV-Version: 0.19.74",
                                                      "QV-Channel: linux"};
    // The address request and the record both go to the service and carry its headers. Request 1
    // goes to the blob store and is checked separately.
    for (const auto& expected : service_headers) {
        EXPECT_NE(std::ranges::find(requests[0].header_lines, expected), requests[0].header_lines.end()) << expected;
        EXPECT_NE(std::ranges::find(requests[2].header_lines, expected), requests[2].header_lines.end()) << expected;
    }
    EXPECT_EQ(requests[1].method + " " + requests[1].target,
              "PUT " + std::string(testing::kFakeBlobPath) + "?" + std::string(testing::kFakeBlobQuery));
    EXPECT_EQ(header(requests[1], "x-ms-blob-type"), "BlockBlob");
    EXPECT_EQ(header(requests[1], "Content-Type"), "application/zip");
    // The user's session must not reach the blob store, and neither do the service's own headers.
    EXPECT_EQ(header(requests[1], "Cookie"), "none");
    EXPECT_EQ(header(requests[1], "QV-AppId"), "none");
    EXPECT_EQ(u.fake.stored_blobs(), std::vector<std::string>{requests[1].body});
    EXPECT_EQ(result.value().bytes_uploaded, requests[1].body.size());
    const testing::ArchiveFile archive(requests[1].body);
    EXPECT_EQ(archive.unzip_test().status, 0);
    // The order of the entries is part of the check, not just their presence.
    EXPECT_EQ(testing::entry_names(archive.entries()),
              (std::vector<std::string>{"system-info.txt", "user-report.txt", "logs/larkspurnote.log.2026-12-17",
                                        "crashes/crash-1.json"}));

    EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /api/chorale/feedback/submit");
    EXPECT_EQ(header(requests[2], "Content-Type"), "application/json");
    Json record = Json::parse(requests[2].body);
    // A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(record.at("session_id").get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // created_at is in Unix seconds. Two minutes of age are allowed so a slow machine does not
    // fail the test.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(now - record.at("created_at").get<std::int64_t>(), 120);
    // The id and the time differ on each run and were checked above, so fixed values replace them
    // before the whole record is compared as text.
    record["session_id"] = "S";
    record["created_at"] = 0;
    // The record holds two sessions: session_id is the generated UUID, while user_session_id is
    // the signed-in one that also went out as the cookie.
    EXPECT_EQ(record.dump(), Json({{"feedback_type", "debug_log"}, {"session_id", "S"}, {"description", "It froze"},
                                   {"blob_path", "feedback/larkspurnote-diagnostics.zip"}, {"file_format", "zip"},
                                   {"app_id", "larkspurnote"}, {"client_id", diagnostics_instance_id("desk-7")},
                                   {"created_at", 0}, {"crash_count", 1}, {"log_file_count", 1},
                                   {"user_session_id", "s-42"}})
                                 .dump());

    // The report is moved, not copied, so it is no longer waiting in the crash folder.
    EXPECT_FALSE(fs::exists(u.logs / "crashes" / "crash-1.json"));
    EXPECT_TRUE(fs::exists(u.logs / "crashes" / "sent" / "crash-1.json"));
}

// Each way a run can end, with what was broadcast, what reached the service and whether the crash report moved.
TEST(DiagnosticsUpload, EveryEndingAsTheSettingsPageSeesIt) {
    // The paths are the request targets without their query, in order. They also determine which
    // stages the loop expects, so a new case needs no separate list of stages.
    struct Case {
        const char* what;
        std::function<void(Upload&)> setup;
        std::string outcome;  // "=" and the feedback id (or null), or "!" and the error
        std::vector<std::string> paths;
        bool report_filed;
    };
    // The setup lambdas capture these three by reference, so they must live as long as the cases.
    const std::string get = "/api/chorale/feedback/get-upload-url";
    const std::string put = std::string(testing::kFakeBlobPath);
    const std::string submit = "/api/chorale/feedback/submit";
    // Ordered by how far the run gets. A failing step ends the run, so the paths stop at the
    // request that failed, and the report is filed only once the record is accepted.
    const Case cases[] = {
        {"nothing to send", [](Upload& u) { std::filesystem::remove_all(u.logs); }, "!no logs to upload", {}, false},
        {"no upload address",
         [&](Upload& u) { u.fake.script("GET", get, {FakeReply::json(200, R"({"status":0,"data":null})")}); },
         "!get-upload-url: missing data", {get}, false},
        {"the address request refused",
         [&](Upload& u) { u.fake.script("GET", get, {FakeReply::json(404, "{}")}); },
         "!get-upload-url: HTTP 404 Not Found", {get}, false},
        {"an envelope with a member twice",
         [&](Upload& u) { u.fake.script("GET", get, {FakeReply::json(200, R"({"status":0,"status":0})")}); },
         "!get-upload-url: error decoding response body: ", {get}, false},
        {"the blob store refuses",
         [&](Upload& u) { u.fake.script("PUT", put, {FakeReply::json(403, "")}); },
         "!upload: HTTP 403 Forbidden", {get, put}, false},
        {"the record refused",
         [&](Upload& u) { u.fake.script("POST", submit, {FakeReply::json(200, R"({"status":3,"message":"bad"})")}); },
         "!submit: server status=3 msg=bad", {get, put, submit}, false},
        {"accepted without data",
         [&](Upload& u) { u.fake.script("POST", submit, {FakeReply::json(200, R"({"status":0})")}); }, "=null",
         {get, put, submit}, true},
        {"accepted with a null id",
         [&](Upload& u) {
             // A null id counts as success just like missing data: the upload is done and the
             // report is filed, with no id to show.
             u.fake.script("POST", submit, {FakeReply::json(200, R"({"status":0,"data":{"feedback_id":null}})")});
         },
         "=null", {get, put, submit}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service and folder for each case, so requests, events and moved files cannot leak
        // into the next one.
        Upload u;
        u.with_log_and_crash();
        c.setup(u);
        const auto result = u.run();
        std::string outcome;
        if (result.succeeded()) {
            // The id is dumped as JSON, so a string id would appear in quotes and a missing one as
            // =null.
            outcome = "=" + Json(result.value().feedback_id ? Json(*result.value().feedback_id) : Json()).dump();
        } else {
            outcome = "!" + result.error();
        }
        // An expected text ending in ": " is only a prefix, as the JSON parser's own message
        // follows it and is not fixed here.
        if (c.outcome.ends_with(": ")) {
            EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
        } else {
            EXPECT_EQ(outcome, c.outcome);
        }
        std::vector<std::string> paths;
        // Without a question mark find gives npos, and substr then keeps the whole target.
        for (const auto& request : u.fake.requests()) paths.push_back(request.target.substr(0, request.target.find('?')));
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(fs::exists(u.logs / "crashes" / "sent" / "crash-1.json"), c.report_filed);
        // After a failure the report must still be waiting for the next try. The exception is the
        // first case, which deleted the whole log folder: it has no paths, so the expectation is
        // false there.
        EXPECT_EQ(fs::exists(u.logs / "crashes" / "crash-1.json"), !c.report_filed && c.paths.size() > 0);

        // The first two stages are broadcast even when there is nothing to send. The others follow
        // from the number of requests: a refused blob has two paths, giving preparing,
        // compressing, uploading, failed.
        std::vector<std::string> stages{kPreparing, kCompressing};
        if (!c.paths.empty()) stages.push_back(kUploading);
        if (c.paths.size() == 3) stages.push_back(kSubmitting);
        // Both successful cases end without a feedback id, so the done stage carries null.
        stages.push_back(result.succeeded() ? R"({"stage":"done","feedback_id":null})"
                                            : Json({{"stage", "failed"}, {"error", result.error()}}).dump());
        EXPECT_EQ(u.events, stages);
    }
}

// The session is left unset and no message is given, so this also covers the default description.
TEST(DiagnosticsUpload, SignedOutSendsNoCookieAndANullSession) {
    Upload u;
    u.with_log_and_crash();
    ASSERT_TRUE(u.run().succeeded());
    const auto submits = u.requests_to("/api/chorale/feedback/submit");
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(header(submits[0], "Cookie"), "none");
    const auto record = Json::parse(submits[0].body);
    // The key must be present with a null value, since at() would throw if it were missing.
    EXPECT_TRUE(record.at("user_session_id").is_null());
    EXPECT_EQ(record.at("description"), "Diagnostics upload");
}

// The upload address is pre-authorised: a failure at the blob store, refused or answered, shows no part of it.
TEST(DiagnosticsUpload, TheUploadAddressIsInNoLogLineEventOrError) {
    testing::TempDir out;
    // Everything logged by both runs is captured, while results and events go to a file that is
    // read back afterwards.
    const auto lines = testing::lines_logged_by([&] {
        // Closed when the lambda ends, so the text is fully written before it is read below.
        std::ofstream said(out / "said.txt");
        for (const bool refused : {true, false}) {
            Upload u;
            // Runs the job at once on the calling thread.
            u.run_blocking = [](const std::function<void()>& job) { job(); };
            u.with_log_and_crash();
            // The first pass points the upload at an origin that refuses connections, and the
            // second is left to succeed, so both outcomes are searched for the address.
            if (refused) u.fake.set_blob_origin(u.fake.refused_origin());
            const auto result = u.run();
            said << (result.failed() ? result.error() : "ok") << "\n";
            for (const auto& event : u.events) said << event << "\n";
        }
    });
    const std::string said = testing::read_bytes(out / "said.txt");
    // The expected messages are checked first. Without them the searches below would also pass on
    // empty text.
    EXPECT_NE(said.find("upload: connection refused\n"), std::string::npos) << said;
    std::string logged;
    for (const auto& line : lines) logged += line + "\n";
    EXPECT_NE(logged.find("WARN larkspurnote_lib::diagnostics: [Diagnostics] upload failed: upload: connection refused"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("[Diagnostics] upload ok bytes="), std::string::npos) << logged;
    EXPECT_NE(logged.find("feedback_id=Some(\"fb-1\")"), std::string::npos) << logged;
    // Each fragment is looked for in both texts, the one shown to the user and the log.
    for (const std::string secret : {"sig=", "/blob/", "fAkE"}) {
        EXPECT_EQ(said.find(secret), std::string::npos) << secret;
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
}

TEST(DiagnosticsUpload, TheInstanceIdIsAStableSaltedHashOfTheHostName) {
    // Python computes the hash independently: SHA-256 over the salt followed by the host name, of
    // which the first 8 bytes become 16 hex digits after "inst-".
    const auto python = testing::run_command(
        "python3 -c 'import hashlib; print(\"inst-\" + hashlib.sha256(b\"mosswick-tally-r3q8z\" + "
        "b\"desk-7\").digest()[:8].hex())'");
    EXPECT_EQ(python.output, diagnostics_instance_id("desk-7") + "\n");
    const std::regex anonymous("anon-[0-9a-f]{32}");
    // No name, an empty name and one that is not valid UTF-8 are all unusable, so the id falls
    // back to the anonymous form.
    for (const auto& host : {std::optional<std::string>(), std::optional<std::string>(""),
                             std::optional<std::string>("\xFF")}) {
        const auto first = diagnostics_instance_id(host);
        EXPECT_TRUE(std::regex_match(first, anonymous)) << first;
        // The fallback is new on each call, so it cannot link two uploads the way the hashed form
        // does.
        EXPECT_NE(first, diagnostics_instance_id(host));
    }
}

}  // namespace
}  // namespace larkspurnote
