// The history import document: any text is refused with a HistoryTransferError, or imported. Beyond not crashing:
// no more clips are inserted than the document holds, a refused document stores nothing, and the database passes SQLite's integrity check afterwards.
#include "fuzz_input.hpp"
#include "history/transfer.hpp"
#include "store/clips.hpp"
#include "store/schema.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace larkspurnote;

// One database for the process, emptied after every input: a fresh one each time would cost more than the import.
struct ImportDatabase {
    testing::TempDir dir;
    std::shared_ptr<Database> db = init_database(dir / "clips.db");
};

// A read-only query's rows, one a line.
std::string query(Database& db, std::string_view sql) {
    auto connection = db.acquire();
    auto statement = connection->prepare(sql);
    std::string answer;
    while (statement.step()) answer += statement.column_text(0) + "\n";
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ImportDatabase state;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const EnqueueTrackingEvent ignore_events = [](std::string_view, std::optional<TrackingProperties>) {};

    std::size_t elements = 0;
    try {
        elements = read_import_document(text).size();
    } catch (const HistoryTransferError&) {
        return 0;
    }
    try {
        const auto imported = import_history(*state.db, ignore_events, text);
        fuzz::require(imported <= elements, "no more clips imported than the document holds");
    } catch (const HistoryTransferError& error) {
        // An image too large for the decoder refuses the whole document, before anything is stored.
        fuzz::require(query(*state.db, "SELECT count(*) FROM clips") == "0\n", "a refused document stores nothing",
                      error.what());
    }
    const std::string answer = query(*state.db, "PRAGMA integrity_check");
    fuzz::require(answer == "ok\n", "the database passes its integrity check", answer);
    delete_all_clips(*state.db);
    return 0;
}
