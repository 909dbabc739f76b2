#pragma once
// SHA-256, Ed25519 verification and the system's random source, on OpenSSL 3.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qn::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

// A streaming SHA-256: feed the bytes as they come, finish once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  Sha256Digest finish();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

Sha256Digest sha256(std::span<const uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Two lowercase hexadecimal digits per byte.
std::string to_hex(std::span<const uint8_t> bytes);

// The SHA-256 of the bytes as 64 lowercase hexadecimal digits (a certificate's fingerprint).
std::string sha256_hex(std::span<const uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// Pure Ed25519 (RFC 8032, no prehash) over the message. A key that is not 32 bytes or a signature that
// is not 64 bytes never verifies.
bool ed25519_verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> signature);

// Fills `out` from the operating system's cryptographic random source; the error is its description.
[[nodiscard]] std::expected<void, std::string> random_bytes(std::span<uint8_t> out);

// Random characters drawn evenly from `alphabet` (at most 256 characters).
[[nodiscard]] std::expected<std::string, std::string> random_text(std::string_view alphabet, size_t length);

// `bytes` random bytes as lowercase hexadecimal: an identifier nobody can guess.
std::expected<std::string, std::string> random_hex(size_t bytes);

// Whether the two texts are equal, taking the same time wherever they differ (their lengths are not
// hidden): for comparing secrets that a peer guesses at.
bool equal_constant_time(std::string_view a, std::string_view b) noexcept;

}  // namespace qn::crypto
