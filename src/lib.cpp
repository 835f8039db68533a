/*
 * Reports on stderr that the core is not built and returns 1.
 */
#include "lib.hpp"

#include "process.hpp"

#include <cstdio>

namespace larkspurnote {

int run() {
    ignore_broken_pipe_signal();
    std::fputs("larkspurnote: the application core is not built yet\n", stderr);
    return 1;
}

}  // namespace larkspurnote
