#pragma once
// For tests: whether this program runs under AddressSanitizer, which keeps freed memory in
// quarantine and reserves terabytes of address space, so that resident memory, peaks and limits
// on the address space say nothing about the code under it.

namespace core::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace core::testing
