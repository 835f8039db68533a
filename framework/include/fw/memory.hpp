#pragma once
// How the process gives memory back to the system.
#include <cstddef>

namespace fw {

inline constexpr std::size_t kOwnMappingBytes = std::size_t{1} << 20;

// From `bytes` on, every block the allocator hands out is a mapping of its own, returned to the system when it is
// freed. Left to itself the allocator raises that bar to the size of the largest block freed so far (up to 32 MiB),
// after which large buffers (pictures, long texts, page calls) stay in the arena of whichever thread freed them and the
// process keeps its peak size for good. Call once, before the process allocates anything large.
void give_back_large_blocks(std::size_t bytes = kOwnMappingBytes);

}  // namespace fw
