// The include rules of src/: every quoted include is root-relative, and an area includes only the areas below it.
// Read from the source tree at run time, so a new include is checked without rebuilding this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;

// An area may include only the areas listed after it.
constexpr std::string_view kAreaOrder[] = {
    "app", "capture", "translate", "updates", "diagnostics", "account", "history", "clipboard", "ui", "hotkeys",
    "tracking", "net", "store", "settings", "commands", "pages", "config", "desktop", "crash", "logging", "base",
};

// The process entry sits above every area: it starts the application.
constexpr std::string_view kEntry = "main.cpp";

// The rank is the position in kAreaOrder, so a smaller number means a higher area: app is 0 and
// base, the last, is 20. A name that is not listed has no rank, which callers report as a problem
// of its own.
std::optional<std::size_t> rank_of(std::string_view area) {
    const auto found = std::ranges::find(kAreaOrder, area);
    if (found == std::ranges::end(kAreaOrder)) return std::nullopt;
    return static_cast<std::size_t>(found - std::ranges::begin(kAreaOrder));
}

struct QuotedInclude {
    int line = 0;
    std::string target;
};

std::vector<QuotedInclude> quoted_includes(std::string_view text) {
    // The anchor at the line start skips includes that are commented out with //, and the required
    // quote skips those in angle brackets. The backslash before the last quote is needed: without
    // it, the closing parenthesis and the quote would end the raw string early.
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
    std::vector<QuotedInclude> found;
    std::istringstream lines{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // The match points into line, which the next getline overwrites, so the target is copied
        // out here.
        if (std::smatch match; std::regex_search(line, match, include)) found.push_back({number, match[1].str()});
    }
    return found;
}

// "store/clips.hpp" -> "store"; none for a bare file name.
std::optional<std::string> first_folder(std::string_view path) {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, slash));
}

std::string where(std::string_view file, const QuotedInclude& include) {
    return "src/" + std::string(file) + ":" + std::to_string(include.line) + ": ";
}

// `file` is the path under src/ ("store/clips.cpp").
std::vector<std::string> bare_include_problems(std::string_view file, std::string_view text) {
    std::vector<std::string> problems;
    for (const auto& include : quoted_includes(text)) {
        // A target with a folder passes here even if that folder is no known area;
        // layering_problems reports that case.
        if (first_folder(include.target)) continue;
        problems.push_back(where(file, include) + "bare #include \"" + include.target +
                           "\"; name it from src/ (\"<area>/" + include.target + "\")");
    }
    return problems;
}

std::vector<std::string> layering_problems(std::string_view file, std::string_view text) {
    // main.cpp is exempt from the layering rule alone; bare_include_problems still checks it.
    if (file == kEntry) return {};
    const auto area = first_folder(file);
    const auto rank = area ? rank_of(*area) : std::nullopt;
    // Without a rank there is nothing to compare the includes with, so the file gets this one
    // message. It also covers a file other than main.cpp that lies directly in src/.
    if (!rank) return {"src/" + std::string(file) + ": not in a folder of the area order; add its area to the order"};
    std::vector<std::string> problems;
    for (const auto& include : quoted_includes(text)) {
        const auto included = first_folder(include.target);
        if (!included) continue;  // the bare-include check reports it
        // An include is allowed when its rank is equal or greater. For store (12), base (20) is
        // fine; for base, app (0) is smaller and is reported. A quoted fw/app.hpp has no rank and
        // is reported too, so library headers have to use angle brackets.
        const auto included_rank = rank_of(*included);
        if (!included_rank) {
            problems.push_back(where(file, include) + *area + " includes \"" + include.target +
                               "\", which is in no area of the order");
        } else if (*included_rank < *rank) {
            problems.push_back(where(file, include) + *area + " includes " + *included + " (\"" + include.target +
                               "\"), an area above it; move what it needs down, or have " + *included +
                               " implement a hook that " + *area + " declares");
        }
    }
    return problems;
}

using Check = std::vector<std::string> (*)(std::string_view file, std::string_view text);

// Every problem of every source file under src/, in path order.
std::vector<std::string> problems_in_tree(Check check) {
    const fs::path root = fs::path(LK_SOURCE_DIR) / "src";
    std::vector<fs::path> files;
    // Throws if src/ does not exist, so a wrong source path fails the test instead of passing with
    // no files read.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp" || extension == ".h")) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting keeps the messages the same from run to
    // run.
    std::ranges::sort(files);
    std::vector<std::string> problems;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The checks compare with main.cpp and split at a forward slash, so they need the path
        // relative to src/ with forward slashes on every platform, which generic_string() gives.
        for (auto& problem : check(path.lexically_relative(root).generic_string(), text)) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

std::string listed(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& problem : problems) out += "\n  " + problem;
    return out;
}

TEST(IncludeRules, ReadsQuotedIncludesWithTheirLines) {
    const auto found = quoted_includes("#pragma once\n#include \"a/b.hpp\"\n  #  include \"c.hpp\" // why\n"
                                       "#include <net/if.h>\n// #include \"d/e.hpp\"\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 2);
    EXPECT_EQ(found[0].target, "a/b.hpp");
    EXPECT_EQ(found[1].line, 3);
    EXPECT_EQ(found[1].target, "c.hpp");
}

// Each text runs through both checks, so a row also shows that a problem is reported by one of
// them and not twice: the bare tray_icons.hpp has no folder, and the layering check passes over
// it. Its line number is 3 because the blank line counts.
TEST(IncludeRules, TellsEachBrokenRuleWithFileLineAndAreas) {
    const struct {
        const char* file;
        const char* text;
        std::vector<std::string> bare;
        std::vector<std::string> layering;
    } cases[] = {
        {"store/clips.cpp", "#include \"store/clips.hpp\"\n#include \"base/digest.hpp\"\n", {}, {}},
        {"main.cpp", "#include \"app/startup.hpp\"\n", {}, {}},
        {"net/client.cpp", "#include <net/if.h>\n#include <fw/app.hpp>\n", {}, {}},
        {"ui/tray.cpp",
         "#include \"ui/tray.hpp\"\n\n#include \"tray_icons.hpp\"\n",
         {"src/ui/tray.cpp:3: bare #include \"tray_icons.hpp\"; name it from src/ (\"<area>/tray_icons.hpp\")"},
         {}},
        {"base/image_codec.hpp",
         "#pragma once\n#include \"base/digest.hpp\"\n#include \"app/app_context.hpp\"\n",
         {},
         {"src/base/image_codec.hpp:3: base includes app (\"app/app_context.hpp\"), an area above it; move what it "
          "needs down, or have app implement a hook that base declares"}},
        {"clipboard/paste.hpp",
         "#include \"fw/app.hpp\"\n",
         {},
         {"src/clipboard/paste.hpp:1: clipboard includes \"fw/app.hpp\", which is in no area of the order"}},
        {"widgets/knob.cpp",
         "#include \"base/text.hpp\"\n",
         {},
         {"src/widgets/knob.cpp: not in a folder of the area order; add its area to the order"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bare_include_problems(c.file, c.text), c.bare) << c.file;
        EXPECT_EQ(layering_problems(c.file, c.text), c.layering) << c.file;
    }
}

TEST(IncludeRules, NoBareIncludeUnderSrc) {
    // Runs on the real source tree. The problems are collected over all files first, so one
    // failure lists every place to change.
    const auto problems = problems_in_tree(bare_include_problems);
    EXPECT_TRUE(problems.empty()) << listed(problems);
}

TEST(IncludeRules, NoAreaIncludesOneAboveIt) {
    // A new folder under src/ fails here until its name is added to kAreaOrder, at the position
    // that fits what it includes and what includes it.
    const auto problems = problems_in_tree(layering_problems);
    EXPECT_TRUE(problems.empty()) << listed(problems);
}

}  // namespace
}  // namespace larkspurnote
