#pragma once
// The clip database's layout: its tables, indexes, triggers and the text index, and the start-up steps that bring a
// file of any earlier layout up to date in place.
#include "store/sqlite.hpp"

#include <filesystem>
#include <memory>

namespace larkspurnote {

// Opens (creating when missing) the clip database file and brings its schema up to date. Called once at start-up.
std::shared_ptr<Database> init_database(const std::filesystem::path& file);

}  // namespace larkspurnote
