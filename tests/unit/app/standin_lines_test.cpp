#include "support/fakes/fake_app_handle.hpp"
#include "support/logged_lines.hpp"
#include "translate/standins.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspurnote {
namespace {

// A user reads these lines at every start and on each hotkey press: each names what is missing in a sentence. The
// stand-ins live in their own areas; the application, which wires them all, is where they are read together.
TEST(StandInsDeathTest, EachSaysInASentenceWhatIsNotAvailable) {
    const auto lines = testing::lines_logged_by([] {
        testing::FakeAppHandle app;
        on_silent_translate_hotkey(app);
    });
    const std::string suffix = " is not available in this build yet";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " INFO larkspurnote_lib::translate::handler: [Translate] Silent translation" + suffix,
                     }));
}

}  // namespace
}  // namespace larkspurnote
