#pragma once
// A small table of fixture pages built by the same generator as the application's pages (tests/fakes/pages).
#include "pages/assets.hpp"

namespace larkspurnote::testing {

const EmbeddedAssetTable& fixture_assets();

}  // namespace larkspurnote::testing
