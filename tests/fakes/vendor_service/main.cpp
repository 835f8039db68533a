// The fake vendor service as a program for the desktop tests: prints its origin on the first line of its output,
// then serves until SIGTERM or SIGINT. Its arguments:
//   --script FILE   replies as JSON: [{"method", "path", "replies": [{"status", "headers": [[name, value]],
//                   "body", "pieces": [{"pause_ms", "bytes"}], "silent"}]}]
//   --record FILE   each request appended as one JSON line {"method", "target", "header_lines", "body"}
//   --account SESSION_ID,MIREL_ID,EMAIL,NAME   a user the session check knows
//   --sign-in-code CODE,SESSION_ID             a code the browser sign-in ends with, exchanged for that session
#include "vendor_service/fake_vendor_service.hpp"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

using larkspurnote::testing::FakeAccount;
using larkspurnote::testing::FakeBodyPiece;
using larkspurnote::testing::FakeReply;
using larkspurnote::testing::FakeVendorService;
using Json = nlohmann::json;

FakeReply reply_from(const Json& item) {
    FakeReply reply;
    reply.status = item.value("status", 200);
    reply.silent = item.value("silent", false);
    for (const auto& header : item.value("headers", Json::array())) {
        reply.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    if (item.contains("body")) reply.body.push_back({std::chrono::milliseconds(0), item["body"].get<std::string>()});
    for (const auto& piece : item.value("pieces", Json::array())) {
        reply.body.push_back({std::chrono::milliseconds(piece.value("pause_ms", 0)), piece.at("bytes").get<std::string>()});
    }
    return reply;
}

void load_script(FakeVendorService& service, const std::string& file) {
    std::ifstream in(file);
    for (const auto& route : Json::parse(in)) {
        std::vector<FakeReply> replies;
        for (const auto& item : route.at("replies")) replies.push_back(reply_from(item));
        service.script(route.at("method").get<std::string>(), route.at("path").get<std::string>(), std::move(replies));
    }
}

FakeAccount account_from(const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream parts(text);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    fields.resize(4);
    return {fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the serving threads inherit it; the main thread waits

    FakeVendorService service;
    std::string record_file;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--script") load_script(service, argv[i + 1]);
        else if (flag == "--record") record_file = argv[i + 1];
        else if (flag == "--account") service.add_account(account_from(argv[i + 1]));
        else if (flag == "--sign-in-code") {
            const std::string pair = argv[i + 1];
            const auto comma = pair.find(',');
            service.add_sign_in_code(pair.substr(0, comma), comma == std::string::npos ? "" : pair.substr(comma + 1));
        }
        else {
            std::cerr << "fake vendor service: unknown argument " << flag << "\n";
            return 2;
        }
    }
    if (!record_file.empty()) {
        service.on_request([record_file](const larkspurnote::testing::RecordedRequest& request) {
            std::ofstream out(record_file, std::ios::app);
            out << Json{{"method", request.method},
                        {"target", request.target},
                        {"header_lines", request.header_lines},
                        {"body", request.body}}
                       .dump(-1, ' ', false, Json::error_handler_t::replace)
                << "\n";
        });
    }
    std::cout << service.origin() << std::endl;
    int signal = 0;
    sigwait(&stop_signals, &signal);
    return 0;
}
