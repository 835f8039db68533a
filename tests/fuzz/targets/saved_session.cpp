// The saved session file read at start-up: any text is a session or none. Beyond not crashing: an accepted
// session saved again reads back as itself, and the file that was read is left as it was.
#include "account/auth_session.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <iterator>

namespace {

using namespace larkspurnote;

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two folders for the process: the file as it came, and the one saved again from what was read.
    static const testing::TempDir given;
    static const testing::TempDir saved;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto file = given.path() / kAuthSessionFile;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    const auto session = read_saved_session(given.path());
    fuzz::require(file_text(file) == text, "reading leaves the file as it was");
    if (!session) return 0;

    fuzz::require(save_auth_session(saved.path(), *session).succeeded(), "an accepted session can be saved");
    const auto again = read_saved_session(saved.path());
    fuzz::require(again && *again == *session, "a saved session reads back as itself",
                  file_text(saved.path() / kAuthSessionFile));
    return 0;
}
