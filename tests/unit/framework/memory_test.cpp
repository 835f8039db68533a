#include <fw/memory.hpp>

#include "support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fw {
namespace {

double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A block written through, so every page of it is resident, then freed while a small block made after it still
// lives: the large one is then not the end of its arena, which the allocator would shorten anyway.
void use_and_free(std::size_t bytes) {
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");  // the compiler may not drop the block as never read
    const std::unique_ptr<char[]> later(new char[64]);
    std::free(block);
}

TEST(GiveBackLargeBlocks, ALargeBlockFreedOnAnyThreadLeavesTheProcess) {
#if defined(LK_UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own policy";
#endif
    give_back_large_blocks();
    use_and_free(24u << 20);  // left alone, the allocator would raise its bar to this size now
    const double before = resident_mib();
    std::thread([] { use_and_free(12u << 20); }).join();
    EXPECT_LT(resident_mib() - before, 4.0) << "a 12 MiB block stayed in the worker thread's arena";
}

}  // namespace
}  // namespace fw
