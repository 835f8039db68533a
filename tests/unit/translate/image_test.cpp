/*
 * Tests the translation of text blocks found in an image. parse_block_reply is checked alone on
 * raw model replies; the fixture then sends blocks through translate_image_blocks to a fake
 * service, with a signed-in account and settings in a temporary directory. The blocks travel as
 * one JSON array and must come back as an array of the same length, so much of the testing
 * concerns replies that break this rule and the limits that stop a request before it is sent.
 */
#include "translate/image.hpp"

#include "account/auth.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeVendorService;
using Texts = std::vector<std::string>;

// A non-streamed reply whose text is `text`.
FakeReply model_reply(const std::string& text) {
    // The extra pair of braces makes "content" an array holding one object. dump escapes the text,
    // so a JSON array can be carried inside it as a string.
    return FakeReply::json(200, nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump());
}

TEST(ImageBlockReplyTest, ArrayBetweenFirstOpenAndLastCloseBracketIsTaken) {
    const struct {
        std::string reply;
        std::size_t expected;
        std::string result;  // the array as JSON, or "!" + reason
    } cases[] = {
        {"```json\n[\"Hallo\", \"Welt\"]\n```", 2, R"(["Hallo","Welt"])"},
        {"Here you go: [\"a\"] hope it helps", 1, R"(["a"])"},
        {R"(["x]y", "z"])", 2, R"(["x]y","z"])"},
        {R"(["a"])", 2, "!reply has 1 elements, expected 2"},
        {"no array here", 1, "!reply contains no JSON array"},
        {"[\"a\"", 1, "!reply contains no closing bracket"},
        {"] then [", 1, "!reply brackets are malformed"},
        {R"(["a", 1])", 2, "!reply is not a string array: "},
        {R"(["a", null])", 2, "!reply is not a string array: "},
        {R"([["a"]])", 1, "!reply is not a string array: "},
        {R"(["a" "b"])", 2, "!reply is not a string array: "},
    };
    for (const auto& c : cases) {
        // The text from the first "[" to the last "]" is parsed, so a fence or a sentence around
        // the array is dropped, and the bracket inside "x]y" does not end it early. In "] then ["
        // the last close precedes the first open, hence the separate error. The element count is
        // compared with the expected one too.
        const auto result = parse_block_reply(c.reply, c.expected);
        if (c.result.starts_with('!')) {
            // Only the start is compared, because the string-array reason is followed by a detail
            // that varies.
            ASSERT_TRUE(result.failed()) << c.reply;
            EXPECT_TRUE(result.error().starts_with(c.result.substr(1))) << result.error();
        } else {
            ASSERT_TRUE(result.succeeded()) << c.reply << ": " << result.error();
            EXPECT_EQ(nlohmann::json(result.value()).dump(), c.result);
        }
    }
}

class ImageBlocksTest : public ::testing::Test {
protected:
    // Settings are changed before SettingsState is built from them, so it is made here instead of
    // in its declaration. The expected prompt shows how the codes resolve: "de-DE" to German, and
    // "auto" as second language to English.
    ImageBlocksTest() {
        Settings values = default_settings();
        values.translate_model = "model-img";
        values.translate_first_language = "de-DE";
        values.translate_second_language = "auto";
        settings = std::make_unique<SettingsState>(values, dir.path());
    }

    Outcome<Texts> translate(const Texts& texts) {
        return translate_image_blocks({service.origin(), "0.19.74", {{1ms, 1ms}, 10s, 10s}}, auth, *settings,
                                      texts);
    }

    // Must stay the first member: auth and settings are both built from its path.
    testing::TempDir dir;
    FakeVendorService service;
    AuthManager auth{dir.path(), AuthSession{"s1", "m1", "a@b.c", "Ann", ""}};
    std::unique_ptr<SettingsState> settings;
};

TEST_F(ImageBlocksTest, BlocksGoAsOneJsonArrayUnderTheImagePrompt) {
    service.script("POST", "/api/larkspurnote/translate", {model_reply("[\"Hallo\", \"Welt \\\"!\\\"\"]")});
    const auto result = translate({"Hello", "World \"!\""});
    ASSERT_TRUE(result.succeeded()) << result.error();
    EXPECT_EQ(result.value(), (Texts{"Hallo", "Welt \"!\""}));
    const auto body = nlohmann::json::parse(service.requests().at(0).body);
    EXPECT_EQ(body["model"], "model-img");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["system"], image_prompt("German", "English"));
    // The message content is itself a JSON text, so the quotes in a block are escaped once in the
    // array and again in the request body.
    EXPECT_EQ(body["messages"][0]["content"], R"(["Hello","World \"!\""])");
    EXPECT_NE(image_prompt("German", "English").find("Translate every element into German. If an element is already "
                                                     "in German, translate it into English instead."),
              std::string::npos);
}

TEST_F(ImageBlocksTest, AnUnusableReplyIsAskedForOnceMore) {
    const struct {
        std::string name;
        std::vector<FakeReply> replies;
        std::string result;  // "=" + first translation, or "!" + error
        // A reply of the wrong length is asked for again, but just once. When both are short, the
        // error describes the second, hence 0 elements and not 1. A failed request is not asked
        // again at this level.
        std::size_t requests;
    } cases[] = {
        {"short, then right", {model_reply(R"(["a"])"), model_reply(R"(["x","y"])")}, "=x", 2},
        {"short twice",
         {model_reply(R"(["a"])"), model_reply("[]")},
         "!Model reply could not be parsed: reply has 0 elements, expected 2",
         2},
        {"request error", {FakeReply::json(401, "expired")}, "!API error 401 Unauthorized: expired", 1},
    };
    for (const auto& c : cases) {
        // Each case gets its own service, so its count starts at zero and replies left over from
        // another case cannot be used.
        FakeVendorService fresh;
        fresh.script("POST", "/api/larkspurnote/translate", c.replies);
        const auto result = translate_image_blocks({fresh.origin(), "0.19.74", {{1ms, 1ms}, 10s, 10s}}, auth,
                                                   *settings, {"a", "b"});
        EXPECT_EQ(result.succeeded() ? "=" + result.value().at(0) : "!" + result.error(), c.result) << c.name;
        EXPECT_EQ(fresh.requests().size(), c.requests) << c.name;
    }
}

TEST_F(ImageBlocksTest, LimitsAndLoginAreCheckedBeforeAnyRequest) {
    // 200 blocks is the highest allowed count; 201 is refused below.
    Texts many(200, "a");
    service.script("POST", "/api/larkspurnote/translate", {model_reply(nlohmann::json(many).dump())});
    EXPECT_TRUE(translate(many).succeeded());
    // Exactly 32,768 bytes pass the limit and reach the model (whose 200 elements do not fit two blocks).
    const auto at_limit = translate({std::string(16384, 'a'), std::string(16384, 'b')});
    ASSERT_TRUE(at_limit.failed());
    EXPECT_EQ(at_limit.error(), "Model reply could not be parsed: reply has 200 elements, expected 2");
    // Taken after the calls that are meant to reach the service. Everything below must leave the
    // count unchanged, which shows that it was settled before sending.
    const auto requests = service.requests().size();

    const struct {
        Texts texts;
        std::string error;
    } refused[] = {
        {Texts(201, "a"), "Too many text blocks: 201 (max 200)"},
        {{std::string(16384, 'a'), std::string(16385, 'b')}, "Image text too long for translation: 32 KiB (max 32 KiB)"},
    };
    for (const auto& c : refused) {
        const auto result = translate(c.texts);
        ASSERT_TRUE(result.failed());
        // The second case holds 16,384 + 16,385 = 32,769 bytes, one over the limit. Shown in whole
        // KiB it still reads 32, the same as the maximum.
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(translate({}).succeeded());
    auth.replace_session(std::nullopt);
    // An empty list succeeds even when signed out, so it is answered before the login is looked
    // at; one block is enough to get the login error.
    EXPECT_TRUE(translate({}).value().empty());
    const auto signed_out = translate({"a"});
    ASSERT_TRUE(signed_out.failed());
    EXPECT_EQ(signed_out.error(), "Not logged in. Please login in Settings first.");
    EXPECT_EQ(service.requests().size(), requests);
}

}  // namespace
}  // namespace larkspurnote
