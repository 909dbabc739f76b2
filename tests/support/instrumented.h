#pragma once
// Whether this build runs under AddressSanitizer. Its shadow memory and its quarantine of freed blocks
// make a resident size say nothing of the program's own, so a test that bounds memory checks all the
// rest there and leaves the bound to the plain build.
namespace qn::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZED = true;
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif

}  // namespace qn::test
