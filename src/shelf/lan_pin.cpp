/*
 * Turns a fingerprint announced by a device into a pin and checks certificates against it; without
 * a pin the check refuses everything.
 */
#include "shelf/lan_pin.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/crypto.h"

namespace qn::shelf {

LanSelfSignedVerifier LanSelfSignedVerifier::for_fingerprint(std::string_view announced) {
  // 64 digits spell the 32 bytes of a SHA-256. The same hash written with colons between its bytes
  // has 95 characters and so gives no pin.
  const bool hex = announced.size() == 64 && std::all_of(announced.begin(), announced.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                   });
  if (!hex) return {};
  return {ascii_lowercase(announced)};
}

std::optional<std::string> LanSelfSignedVerifier::verify_peer_certificate(std::span<const uint8_t> leaf_der) const {
  if (expected_sha256 && ascii_iequal(crypto::sha256_hex(leaf_der), *expected_sha256)) return std::nullopt;
  return std::string(FINGERPRINT_MISMATCH);
}

std::string LanSelfSignedVerifier::description() const {
  if (!expected_sha256) return "LanSelfSignedVerifier { expected_sha256: None }";
  return "LanSelfSignedVerifier { expected_sha256: Some(\"" + *expected_sha256 + "\") }";
}

bool reached_over_http(std::string_view protocol) { return ascii_iequal(protocol, "http"); }

bool is_pinned(std::string_view fingerprint, std::string_view protocol) {
  // Goes through for_fingerprint so that this answer and the pin itself agree on what a usable
  // fingerprint is.
  return !reached_over_http(protocol) && LanSelfSignedVerifier::for_fingerprint(fingerprint).expected_sha256;
}

}  // namespace qn::shelf
