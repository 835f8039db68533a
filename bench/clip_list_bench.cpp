// The panel's list and search calls on a large history: 100,000 clips of mixed lengths, 1,000 of them images; then
// the import of a document of 100,000 text clips into an empty history.
// Usage: clip_list_bench [folder for the database file]   (default: a fresh folder under /tmp)
#include "history/clips.hpp"
#include "history/transfer.hpp"
#include "store/schema.hpp"
#include "base/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace larkspurnote;

constexpr int kClips = 100'000;
constexpr int kImageEvery = 100;  // 1,000 images
// At this size the 1,000 images put about 250 MiB of blobs in the table, so a list or search call
// that reads image data it does not need shows up in the times.
constexpr std::size_t kImageBytes = 256 * 1024;
// Milliseconds for one call, held against the 95th percentile in measure, not the median.
constexpr double kBudgetMs = 30.0;
// Covers one whole import of kClips clips, not a single call.
constexpr double kImportBudgetSeconds = 10.0;

// The generator has a fixed seed, so every fresh database gets the same texts, image bytes and
// timestamps, and the figures of two builds can be compared.
void fill(Database& db) {
    std::mt19937 random(42);
    const std::vector<std::string> words = {"alpha", "invoice", "meeting", "https://example.org/page", "password",
                                            "lorem",  "ipsum",   "commit",  "deploy",                   "50%"};
    auto connection = db.acquire();
    // One transaction spans all the rows; without it every insert would be a commit of its own and
    // filling would take far longer.
    Transaction transaction(*connection);
    auto insert = connection->prepare(
        "INSERT INTO clips (uuid, device_id, content_type, text_content, image_data, content_hash, source_app, "
        "created_at, last_used_at, updated_at, is_pinned) VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Bytes image(kImageBytes);
    for (int i = 0; i < kClips; ++i) {
        // Timestamps start 55 years of 365 days after the epoch (mid-December 2024) and advance 7
        // seconds a row, so a higher i is a newer clip and the whole history spans about eight
        // days.
        const auto when = rfc3339_utc(std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 55) +
                                      std::chrono::seconds(i * 7));
        const bool is_image = i % kImageEvery == 0;
        std::optional<std::string> text;
        std::optional<Bytes> image_data;
        if (is_image) {
            // The bytes are noise, not a decodable picture: only their volume matters here. The
            // buffer is reused, and each row binds a copy of it.
            std::generate(image.begin(), image.end(), [&] { return static_cast<std::uint8_t>(random()); });
            image_data = image;
        } else {
            // Mostly short snippets, some paragraphs, a few long documents.
            const int length = (i % 50 == 1) ? 20'000 : (i % 7 == 0) ? 1'500 : 40;
            // The first matching length wins: i = 301 fits both tests and gets 20,000. Whole words
            // are added until the length is reached, so a text can run over by up to one word and
            // its space.
            std::string body;
            while (static_cast<int>(body.size()) < length) body += words[random() % words.size()] + " ";
            text = body;
        }
        // Exactly one of text and image_data is set. The index keeps uuid and hash distinct, and
        // the pinned rows are the multiples of 997, 101 in all.
        insert.bind_all(fmt::format("uuid-{}", i), is_image ? "image" : "text", text, image_data,
                        fmt::format("hash-{}", i), std::string("Editor"), when, when, when,
                        std::int64_t{i % 997 == 0 ? 1 : 0});
        insert.run();
        insert.reset();
    }
    transaction.commit();
}

// Median and 95th percentile (nearest rank) of 40 runs after one warm-up; the budget holds for the percentile.
void measure(const std::string& name, const std::function<std::size_t()>& call) {
    call();
    std::vector<double> runs;
    std::size_t rows = 0;
    for (int i = 0; i < 40; ++i) {
        const auto start = std::chrono::steady_clock::now();
        rows = call();
        runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    // With 40 sorted runs this is index 20, the upper of the two middle values.
    const double median = runs[runs.size() / 2];
    // Adding 99 rounds the rank up: (3800 + 99) / 100 = 38, so index 37 is taken and the two
    // slowest runs may exceed the budget.
    const double p95 = runs[(runs.size() * 95 + 99) / 100 - 1];
    fmt::print("{:<40} rows {:>5}  median {:>7.2f} ms  p95 {:>7.2f} ms  {}\n", name, rows, median, p95,
               p95 <= kBudgetMs ? "within budget" : "OVER BUDGET");
}

std::string import_document(int clips) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (int i = 0; i < clips; ++i) {
        ClipExportDto clip;
        clip.id = i + 1;
        clip.content_type = "text";
        // The index makes each text different, so no two clips of the document have the same
        // content.
        clip.text_content = fmt::format("imported clip {} with a few words of text", i);
        clip.source_app = "Editor";
        clip.created_at = clip.last_used_at = "2026-01-02T03:04:05Z";
        clip.use_count = 1;
        nlohmann::ordered_json element;
        to_json(element, clip);
        document.push_back(std::move(element));
    }
    return document.dump();
}

// Timed once without a warm-up, because an import changes the database and a second one would no
// longer start from an empty history.
void measure_import(const std::filesystem::path& folder) {
    const std::string document = import_document(kClips);
    // A folder given on the command line may still hold the database of an earlier run.
    std::filesystem::remove(folder / "import.db");
    auto db = init_database(folder / "import.db");
    const auto start = std::chrono::steady_clock::now();
    const auto imported = import_history(*db, [](std::string_view, std::optional<TrackingProperties>) {}, document);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count must match too: a fast import that stored only 99,999 clips is also reported as
    // over budget.
    fmt::print("{:<40} rows {:>6}  {:>7.2f} s  {}\n", "import_history(100,000 text clips)", imported, seconds,
               seconds <= kImportBudgetSeconds && imported == kClips ? "within budget" : "OVER BUDGET");
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() / fmt::format("lk-clip-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    const auto file = folder / "larkspurnote.db";
    // Checked before init_database opens the file, since afterwards it would exist either way. An
    // existing database is measured as it is, without filling.
    const bool fresh = !std::filesystem::exists(file);
    auto db = init_database(file);
    if (fresh) {
        const auto start = std::chrono::steady_clock::now();
        fill(*db);
        fmt::print("filled {} clips ({} images) in {:.1f} s\n", kClips, kClips / kImageEvery,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fmt::print("budget per call: {} ms (limit 1000, the panel's calls)\n", kBudgetMs);
    measure("get_clips(limit 1000)", [&] { return get_clips(*db, 1000, 0).size(); });
    // The offset lies halfway through the history, which shows what skipping 50,000 clips adds to
    // the same limit.
    measure("get_clips(limit 1000, offset 50000)", [&] { return get_clips(*db, 1000, 50'000).size(); });
    // Frequent and rare, long and one or two characters, ASCII and not, and misses of each kind.
    for (const char* query : {"invoice", "50%", "ipsum alpha", "no such text anywhere", "", "a", "%", "zq", "Q",
                              "\u20ac", "d\u00e9ploy"}) {
        // The word list in fill decides what matches: it has no z or q, so "zq" and "Q" find
        // nothing in the texts, while "ipsum alpha" needs two words side by side.
        measure(fmt::format("search_clips(\"{}\", limit 1000)", query),
                [&] { return search_clips(*db, query, 1000).size(); });
    }
    measure_import(folder);
    // Only the default folder is removed; one named by the caller stays, so the next run can skip
    // the filling.
    if (argc <= 1) std::filesystem::remove_all(folder);
    return 0;
}
