#include "fw/memory.hpp"

#include <malloc.h>

namespace fw {

void give_back_large_blocks(std::size_t bytes) {
    // A fixed threshold also keeps the trim threshold at its default, so a freed arena top goes back as well.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

}  // namespace fw
