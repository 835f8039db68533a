#pragma once
// Whether this build runs under AddressSanitizer: GCC says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define LK_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LK_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
