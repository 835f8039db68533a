#pragma once
// Sets the process's file-creation mask for one test and puts the old one back afterwards.
#include <sys/stat.h>

namespace larkspurnote::testing {

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t previous_;
};

}  // namespace larkspurnote::testing
