#pragma once

namespace larkspurnote {

// The whole life of the process: builds the application and runs its event loop.
int run();

}  // namespace larkspurnote
