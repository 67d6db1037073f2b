#pragma once
// For tests: whether this program runs under AddressSanitizer, which keeps freed memory in
// quarantine and reserves terabytes of address space, so that resident memory, peaks and limits
// on the address space say nothing about the code under it; and how much longer it runs there.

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

// How many times longer a program takes under the sanitizers than optimised. Real-time caps on
// tests' waits are multiplied by it: a cap is a safety net against a hang, sized at least ten
// times what the wait takes on a quiet machine, never a deadline the code is held to.
inline constexpr double kSlowdown = kAddressSanitizer ? 4.0 : 1.0;

} // namespace core::testing
