/*
 * Exercises the whole life of an update against a local fake service with scripted replies:
 * signature and version rules first, then check, download, install and restart. The harness turns
 * its fields into an updater, serves a release description and a signed package, and returns the
 * offered update, on which the tests call the later steps. Its fields have to be set before the
 * offer is made, because they are read when the updater is built. Failures are mostly compared by
 * their full text, so rewording a message breaks these tests.
 */
#include "fw/updater.hpp"

#include "base/base64.hpp"
#include "minisign.hpp"
#include "support/child_process.hpp"
#include "support/env_override.hpp"
#include "support/signing_keys.hpp"
#include "support/temp_dir.hpp"
#include "support/thrown_text.hpp"
#include "updates/updater_plugin.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace fw {
namespace {

using larkspurnote::testing::EnvOverride;
using larkspurnote::testing::error_of;
using larkspurnote::testing::FakeBodyPiece;
using larkspurnote::testing::FakeReply;
using larkspurnote::testing::FakeVendorService;
using larkspurnote::testing::mode_of;
using larkspurnote::testing::read_bytes;
using larkspurnote::testing::TempDir;
using larkspurnote::testing::write_bytes;

// Replies are scripted under this bare path, while the endpoint built by the harness adds a query
// to it.
constexpr const char* kCheckPath = "/api/clipboard/checkupdate/linux-x64/feed.yml";
constexpr const char* kPackagePath = "/packages/app-2.0.0";

const larkspurnote::testing::SigningKeys& keys() { return larkspurnote::testing::SigningKeys::shared(); }

std::string b64(std::string_view text) { return larkspurnote::base64_encode(text); }

// A key file whose key id is `id_from`'s and whose key is `key_from`'s.
std::string mixed_key(const std::string& id_from, const std::string& key_from) {
    // Takes the second line of a key file. Its 56 base64 characters hold 42 bytes: 2 for the
    // algorithm, 8 for the key id and 32 for the key.
    const auto line = [](const std::string& file) { return file.substr(file.find('\n') + 1, 56); };
    const auto id_raw = *decode_base64(line(id_from));
    const auto key_raw = *decode_base64(line(key_from));
    // The cut after byte 10 falls between id and key, so the result claims one key's id while
    // holding the other's key.
    return "untrusted comment: mixed\n" + b64(id_raw.substr(0, 10) + key_raw.substr(10)) + "\n";
}

TEST(Minisign, RealSignaturesVerifyAndEveryAlterationFails) {
    const std::string package = "package bytes \x01\x02\x03";
    const auto key_a = keys().public_key("a");
    const auto key_b = keys().public_key("b");
    // Minisign signs either the data itself (legacy) or a hash of it (prehashed), and both forms
    // must pass and fail alike.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto signature = keys().sign(package, "a", legacy);
        EXPECT_EQ(minisign_mismatch(key_a, signature, package), std::nullopt);

        std::string flipped = package;
        // Changes one bit, turning the k of "package" into K, so the length stays the same.
        flipped[3] ^= 0x20;
        auto edited_comment = signature;
        // The replaced text is 13 characters long, and replace() throws if find() misses it, so
        // the signing helper has to keep writing "release 2.0.0" into the trusted comment.
        edited_comment.replace(edited_comment.find("release 2.0.0"), 13, "release 9.9.9");
        // Each entry breaks one thing and expects the message for exactly that. A signature by b
        // is told apart by its key id alone, while the mixed key carries the matching id, so only
        // the signature calculation can expose it. The edited comment leaves the package signature
        // intact and is caught by the second signature, which covers the comment.
        const struct {
            const char* what;
            std::string key, signature, data, expected;
        } failures[] = {
            {"flipped byte", key_a, signature, flipped, "the signature does not match the package"},
            {"another key id", key_a, keys().sign(package, "b", legacy), package,
             "the signature was made with another key"},
            {"edited trusted comment", key_a, edited_comment, package,
             "the trusted comment does not match its signature"},
            {"another public key", mixed_key(key_a, key_b), signature, package,
             "the signature does not match the package"},
            {"no signature", key_a, "untrusted comment: x\n", package, "the signature is no minisign signature"},
        };
        for (const auto& failure : failures) {
            EXPECT_EQ(minisign_mismatch(failure.key, failure.signature, failure.data), failure.expected)
                << failure.what;
        }
    }
}

TEST(Minisign, Base64IsStrict) {
    // Two bytes take three characters and one padding sign; three bytes fill four characters and
    // need none.
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64("aGlh"), "hia");
    // Among these are a missing padding sign, padding in the middle, a character outside the
    // alphabet and two padded texts joined together.
    for (const char* bad : {"", "aGk", "a=Gk", "aG!=", "aGk=aGk="}) {
        EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
    }
}

TEST(UpdaterVersions, SemanticVersionPrecedence) {
    const struct {
        const char *a, *b;
        // Compared exactly, so compare_versions has to return -1, 0 or 1 and not just a number of
        // the right sign.
        int order;
    } cases[] = {
        {"1.0.0", "1.0.0", 0},        {"1.10.0", "1.9.9", 1},        {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.0.0+build.5", "1.0.0", 0},
    };
    // The pairs cover the rules one by one: number parts compare as numbers (1.10.0 is above
    // 1.9.9, beta.2 below beta.11), a pre-release is below its release, a longer pre-release list
    // is above its own prefix, a number is below a word, and build metadata does not count.
    for (const auto& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
    // In order: a missing patch number, a prefix letter, a leading zero, an empty pre-release, a
    // leading zero in a numeric pre-release part, and empty build metadata.
    for (const char* bad : {"1.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+"}) {
        EXPECT_THROW(compare_versions(bad, "1.0.0"), UpdaterError) << bad;
    }
}

// An updater on the fake service, running as an AppImage in `folder` unless told otherwise.
struct Harness {
    FakeVendorService service;
    // The updater takes the whole key file in base64, not just the key line inside it. Signatures
    // in the release description are wrapped the same way.
    std::string pubkey = b64(keys().public_key("a"));
    // Left default, this is enough for check(), but download() and install() answer "unsupported
    // installation kind". Tests that go further assign it before calling offer().
    Installation installation;
    std::string version = "1.5.0";

    // The origin is a parameter so that a test can aim at an address that refuses connections.
    // endpoints() replaces the list given to the constructor, so requests go to that origin and
    // not to the configured address. The client id stands in both the query and a header, which
    // lets the check test look for it in error texts.
    UpdaterBuilder builder(const std::string& origin) const {
        return UpdaterBuilder({{"https://config.example/feed.yml"}, pubkey}, larkspurnote::make_updater_transport(),
                              installation, version)
            .endpoints({origin + kCheckPath + std::string("?version=1.5.0&client_id=secret-id")})
            .header("QV-Client-Id", "secret-id")
            .header("User-Agent", "App/1.5.0");
    }
    // Builds anew on each call, so a field changed between two calls takes effect in the next one.
    Updater updater() const { return builder(service.origin()).build(); }

    static std::string description(const std::string& version, const std::string& signature,
                                   const std::string& package_url) {
        // Both package kinds carry the same address and signature, so one description serves the
        // AppImage and the Debian tests.
        return nlohmann::json{{"version", version},
                              {"notes", "Better things"},
                              {"packages",
                               {{"appimage", {{"url", package_url}, {"signature", signature}}},
                                {"deb", {{"url", package_url}, {"signature", signature}}}}}}
            .dump();
    }
    // Offers 2.0.0 with `package` signed by key a, served as the fake replies given.
    Update offer(const std::string& package, std::vector<FakeReply> package_replies) {
        // The signature always covers `package`, whatever the replies deliver. A test gets a
        // mismatch by passing replies with other bytes.
        service.script("GET", kCheckPath,
                       {FakeReply::json(200, description("2.0.0", b64(keys().sign(package, "a")),
                                                         service.origin() + kPackagePath))});
        service.script("GET", kPackagePath, std::move(package_replies));
        auto update = updater().check();
        // Throws because gtest's fatal assertions work only in functions returning void.
        if (!update) throw std::runtime_error("no update offered");
        return *update;
    }
};

TEST(UpdaterCheck, AnswersByStatusBodyAndVersion) {
    Harness h;
    // Nothing is scripted for this package address, and 1.10.0 is still offered, so a check does
    // not fetch the package.
    const auto offered = [](const char* version) { return Harness::description(version, "c2ln", "https://x/p"); };
    // The running version is 1.5.0. An offer must rank above it: 1.10.0 does, since 10 is more
    // than 5, whereas 1.5.0-rc.1 ranks below its own release and counts as no update.
    const struct {
        const char* what;
        FakeReply reply;
        std::string expected;  // "none", the offered version, or the error
    } cases[] = {
        {"204", FakeReply::json(204, ""), "none"},
        {"empty 200", FakeReply::json(200, ""), "none"},
        {"malformed JSON", FakeReply::json(200, "{\"version\": 204"), "update check failed: the release description is not valid JSON"},
        {"equal version", FakeReply::json(200, offered("1.5.0")), "none"},
        {"older version", FakeReply::json(200, offered("1.4.9")), "none"},
        {"release of a pre-release", FakeReply::json(200, offered("1.5.0-rc.1")), "none"},
        {"no version", FakeReply::json(200, R"({"packages":{}})"), "update check failed: the release description has no version"},
        {"502", FakeReply::json(502, "{}"), "update check failed: HTTP 502 Bad Gateway"},
        {"newer", FakeReply::json(200, offered("1.10.0")), "1.10.0"},
    };
    for (const auto& c : cases) {
        h.service.script("GET", kCheckPath, {c.reply});
        std::string outcome;
        // Folds the three possible outcomes into one string, so a failing case prints what
        // happened instead. An exception of another type is not caught here and fails the test.
        try {
            const auto update = h.updater().check();
            outcome = update ? update->version() : "none";
            if (update) {
                EXPECT_EQ(update->notes(), "Better things");
            }
        } catch (const UpdaterError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.expected) << c.what;
        EXPECT_THAT(outcome, ::testing::Not(::testing::HasSubstr("secret-id"))) << c.what;
    }
    EXPECT_EQ(error_of([&] { h.builder(h.service.refused_origin()).build().check(); }),
              "error sending request: connection refused");

    // The check's headers in their order, then nothing but what the client itself must send.
    const auto request = h.service.requests().back();
    EXPECT_THAT(request.target, ::testing::EndsWith("?version=1.5.0&client_id=secret-id"));
    ASSERT_GE(request.header_lines.size(), 2u);
    EXPECT_THAT(request.header_lines, ::testing::IsSupersetOf({"QV-Client-Id: secret-id", "User-Agent: App/1.5.0"}));
    const auto client_id = std::find(request.header_lines.begin(), request.header_lines.end(), "QV-Client-Id: secret-id");
    EXPECT_EQ(*std::next(client_id), "User-Agent: App/1.5.0");
}

TEST(UpdaterBuild, RefusesABadConfiguration) {
    Harness h;
    const auto origin = h.service.origin();
    const struct {
        const char* what;
        // A function rather than a finished builder, so that an error is caught by error_of below
        // whether a builder call or build() throws it.
        std::function<UpdaterBuilder()> make;
        const char* expected;
    } cases[] = {
        {"no endpoint", [&] { return h.builder(origin).endpoints({}); }, "the updater has no endpoint"},
        {"not http", [&] { return h.builder(origin).endpoints({"file:///etc/passwd"}); },
         "an updater endpoint is no http(s) address"},
        {"header value", [&] { return h.builder(origin).header("X-Bad", "a\nb"); },
         "the updater header X-Bad has an invalid value"},
        {"header name", [&] { return h.builder(origin).header("X Bad", "v"); }, "an updater header has an invalid name"},
        {"public key", [&] { return UpdaterBuilder({{origin}, b64("nonsense")}, nullptr, {}, "1.0.0"); },
         "the updater's public key is no minisign public key"},
        {"version", [&] { return UpdaterBuilder({{origin}, h.pubkey}, nullptr, {}, "1.0"); },
         "the running version is no semantic version"},
    };
    // A line break inside a header value would begin another header line in the request, which is
    // why that value is refused. The key and version cases pass no transport, so their errors must
    // come before one is needed.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { c.make().build(); }), c.expected) << c.what;
    }
}

struct Chunk {
    // Bytes in this chunk alone, not a running sum; the test adds them up itself.
    std::size_t length;
    // Empty when the service announced no length.
    std::optional<std::uint64_t> total;
    bool operator==(const Chunk&) const = default;
};

TEST(UpdaterDownload, ReportsEveryChunkThenVerifies) {
    // Makes 210,000 bytes, sent as 70,000 and, 20 ms later, 140,000. How many chunks that yields
    // is left open, and only their sum is checked.
    const std::string package(3 * 70'000, 'p');
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with length" : "without length");
        Harness h;
        // The path need not exist: downloading returns the bytes and leaves the installed program
        // alone.
        h.installation = {InstallKind::AppImage, "/nonexistent", {}};
        const std::vector<FakeBodyPiece> pieces = {{std::chrono::milliseconds(0), package.substr(0, 70'000)},
                                                   {std::chrono::milliseconds(20), package.substr(70'000)}};
        const auto update = h.offer(package, {FakeReply::package(pieces, announced)});
        std::vector<Chunk> chunks;
        int finished = 0;
        const auto bytes = update.download([&](std::size_t n, auto total) { chunks.push_back({n, total}); },
                                           [&] { ++finished; });
        EXPECT_EQ(bytes, package);
        EXPECT_EQ(finished, 1);
        std::size_t sum = 0;
        for (const auto& chunk : chunks) {
            sum += chunk.length;
            EXPECT_EQ(chunk.total, announced ? std::optional<std::uint64_t>(package.size()) : std::nullopt);
        }
        EXPECT_EQ(sum, package.size());
        // Only what the package asks for: none of the check's headers.
        const auto request = h.service.requests().back();
        EXPECT_THAT(request.header_lines, ::testing::Contains("Accept: application/octet-stream"));
        for (const auto& line : request.header_lines) {
            EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("QV-")));
        }
    }
}

TEST(UpdaterDownload, FailuresNameTheirCause) {
    const std::string package = "the real package";
    const auto whole = [](std::string bytes) {
        return std::vector<FakeBodyPiece>{{std::chrono::milliseconds(0), std::move(bytes)}};
    };
    // Both shortened bodies must be reported as interrupted, not as badly signed, even when there
    // was no announced length to compare with. The fake package is as long as the real one, 16
    // bytes, so only the signature can tell them apart.
    const struct {
        const char* what;
        FakeReply reply;
        const char* expected;
    } cases[] = {
        {"status", FakeReply::json(404, "{}"), "Download request failed with status: 404 Not Found"},
        {"cut short", FakeReply::package(whole(package), true, 5), "download interrupted"},
        {"cut short without length", FakeReply::package(whole(package), false, 5), "download interrupted"},
        {"another package", FakeReply::package(whole("the fake package")),
         "signature verification failed: the signature does not match the package"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.installation = {InstallKind::AppImage, "/nonexistent", {}};
        const auto update = h.offer(package, {c.reply});
        EXPECT_EQ(error_of([&] { update.download({}, {}); }), c.expected) << c.what;
    }
    Harness other_key;
    other_key.installation = {InstallKind::AppImage, "/nonexistent", {}};
    // The package is signed by a while the updater trusts b. The offer still succeeds, because the
    // signature is judged at download and not at the check.
    other_key.pubkey = b64(keys().public_key("b"));
    const auto update = other_key.offer(package, {FakeReply::package(whole(package))});
    EXPECT_EQ(error_of([&] { update.download({}, {}); }),
              "signature verification failed: the signature was made with another key");
    Harness unsupported;
    // Uses the default installation; even the right package bytes are then refused by install().
    const auto nowhere = unsupported.offer(package, {FakeReply::package(whole(package))});
    EXPECT_EQ(error_of([&] { nowhere.download({}, {}); }), "unsupported installation kind");
    EXPECT_EQ(error_of([&] { nowhere.install(package); }), "unsupported installation kind");
}

TEST(UpdaterInstall, AppImageIsReplacedWholeByTheVerifiedPackage) {
    TempDir dir;
    const auto appimage = dir / "App.AppImage";
    // The two programs differ in size and in every byte, so a read that catches a half-written
    // file equals neither of them.
    const std::string old_program(1 << 20, 'o');
    const std::string package(4 << 20, 'n');
    write_bytes(appimage, old_program);
    // Starts without any execute bit, so the 0755 checked at the end must come from the install.
    std::filesystem::permissions(appimage, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Harness h;
    h.installation = {InstallKind::AppImage, appimage, {}};
    const auto update =
        h.offer(package, {FakeReply::package({{std::chrono::milliseconds(0), package}})});

    // install() verifies the bytes it is handed and does not rely on an earlier download having
    // done so. One extra byte is refused before the old program is touched.
    EXPECT_THAT(error_of([&] { update.install(package + "x"); }), ::testing::StartsWith("signature verification failed"));
    EXPECT_EQ(read_bytes(appimage), old_program);

    // Whoever opens the path while the install runs finds one whole program, the old or the new.
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!done) {
            const auto seen = read_bytes(appimage);
            if (seen != old_program && seen != package) ++torn;
        }
    });
    update.install(update.download({}, {}));
    // Must come before join(), since the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(read_bytes(appimage), package);
    EXPECT_EQ(mode_of(appimage), 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a staged file was left";
}

TEST(UpdaterInstall, DebianPackageGoesToPkexecDpkgFromAPrivateFolder) {
    TempDir dir;
    const auto bin = dir / "bin";
    const auto runtime = dir / "runtime";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(runtime);
    // Records its arguments, the folder's mode and the package it was given; fails when told to.
    write_bytes(bin / "pkexec", "#!/bin/sh\n"
                                "echo \"$@\" > \"" + (dir / "args").string() + "\"\n"
                                "stat -c %a \"$(dirname \"$3\")\" > \"" + (dir / "mode").string() + "\"\n"
                                "cp \"$3\" \"" + (dir / "seen.deb").string() + "\"\n"
                                "exit $(cat \"" + (dir / "status").string() + "\" 2>/dev/null || echo 0)\n");
    // The stub is found through PATH only if it is executable.
    std::filesystem::permissions(bin / "pkexec", std::filesystem::perms::owner_all);
    // The stub's folder goes in front so that it is found before a real pkexec. The old PATH stays
    // behind it because the script itself calls stat, dirname and cp.
    const EnvOverride path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
    const EnvOverride runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());

    const std::string package = "debian package bytes";
    Harness h;
    h.installation = {InstallKind::DebianPackage, "/usr/bin/app", {}};
    const auto update = h.offer(package, {FakeReply::package({{std::chrono::milliseconds(0), package}})});
    update.install(update.download({}, {}));
    // The arguments are "dpkg -i <package>", so the package path is the stub's $3. The stub had to
    // copy the package because its folder is gone once install() returns.
    const auto args = read_bytes(dir / "args");
    EXPECT_THAT(args, ::testing::MatchesRegex("dpkg -i " + runtime.string() + "/update-....../package.deb\n"));
    // Only the owner may enter the folder, so no other ordinary user can exchange the package
    // between its verification and the moment dpkg reads it.
    EXPECT_EQ(read_bytes(dir / "mode"), "700\n");
    EXPECT_EQ(read_bytes(dir / "seen.deb"), package);
    EXPECT_TRUE(std::filesystem::is_empty(runtime)) << "the private folder was left";

    // Until now this file was missing and the stub ended with 0. From here it ends with 126, which
    // must appear in the error, and the folder must be removed on this path too.
    write_bytes(dir / "status", "126");
    EXPECT_EQ(error_of([&] { update.install(package); }), "install failed: the package installer ended with status 126");
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

TEST(UpdaterRestart, RunsTheHookThenExecsTheProgramWithItsArguments) {
    TempDir dir;
    const auto hook_mark = dir / "hook";
    const auto out = dir / "out";
    Harness h;
    // The "installed program" writes its arguments and whether the hook had run before it.
    h.installation = {InstallKind::AppImage, "/bin/sh",
                      {"sh", "-c", "test -e \"$0\" && echo \"$@\" > \"$1\"", hook_mark.string(), out.string(), "--x"}};
    // The hook leaves a file behind, because memory written before the exec does not survive it.
    auto builder = h.builder(h.service.origin()).on_before_exit([&] { write_bytes(hook_mark, "ran"); });
    h.service.script("GET", kCheckPath, {FakeReply::json(200, Harness::description("2.0.0", "c2ln", "https://x/p"))});
    const auto update = *builder.build().check();
    // A successful restart replaces the calling process, so it runs in a child to keep the test
    // program alive.
    larkspurnote::testing::run_in_child([&] { update.restart(); });
    // For sh -c, the first argument after the script is $0 (the hook's mark) and the next is $1
    // (the output path). "$@" begins at $1, hence the output path followed by --x. The file is
    // written only if the mark already existed.
    EXPECT_EQ(read_bytes(out), out.string() + " --x\n");
}

}  // namespace
}  // namespace fw
