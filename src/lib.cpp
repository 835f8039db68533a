#include "lib.hpp"

#include <cstdio>

namespace larkspurnote {

int run() {
    std::fputs("larkspurnote: the application core is not built yet\n", stderr);
    return 1;
}

}  // namespace larkspurnote
