#pragma once
// The sender's trust in a device's HTTPS certificate. Devices on the LAN serve self-signed
// certificates that no authority vouches for; what vouches for one is the fingerprint the device
// announced in discovery, the SHA-256 of its certificate. So exactly the certificate with that hash
// is accepted and nothing else is looked at (not the issuer, the names or the validity); OpenSSL
// still checks the handshake signatures against the certificate's key with the schemes below.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qn::shelf {

// The signature schemes offered and accepted, in this order: rsa_pkcs1_sha256, _sha384, _sha512,
// ecdsa_secp256r1_sha256, ecdsa_secp384r1_sha384, rsa_pss_rsae_sha256, _sha384, _sha512, ed25519.
inline constexpr std::string_view LAN_SIGNATURE_SCHEMES =
    "RSA+SHA256:RSA+SHA384:RSA+SHA512:ECDSA+SHA256:ECDSA+SHA384:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha512:ed25519";

// What a refused certificate ends the handshake with (it never reaches the user by itself).
inline constexpr std::string_view FINGERPRINT_MISMATCH = "LAN peer certificate fingerprint mismatch";

struct LanSelfSignedVerifier {
  // 64 lowercase hexadecimal digits; none when the device announced no usable fingerprint, and then
  // every certificate is refused.
  std::optional<std::string> expected_sha256;

  // The pin of an announced fingerprint: exactly 64 hexadecimal digits in any case, lowered.
  static LanSelfSignedVerifier for_fingerprint(std::string_view announced);

  // Nothing when the end-entity certificate (DER) hashes to the pin, ignoring case; the refusal
  // otherwise.
  std::optional<std::string> verify_peer_certificate(std::span<const uint8_t> leaf_der) const;

  // LanSelfSignedVerifier { expected_sha256: Some("…") } or { expected_sha256: None }.
  std::string description() const;
};

// Whether a device announcing `protocol` is reached over plain http first ("http" in any case);
// any other word means https.
bool reached_over_http(std::string_view protocol);

// A device that can only be reached pinned: a usable fingerprint and a protocol that is not http.
bool is_pinned(std::string_view fingerprint, std::string_view protocol);

}  // namespace qn::shelf
