#pragma once
// Ed25519 signing for tests (the program itself only verifies): a fresh key pair made at run time, or
// one from a known 32-byte seed such as the RFC 8032 test vectors.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qn::test {

class Ed25519Signer {
 public:
  Ed25519Signer();  // a new random key pair
  explicit Ed25519Signer(std::span<const uint8_t> seed32);
  ~Ed25519Signer();
  Ed25519Signer(const Ed25519Signer&) = delete;
  Ed25519Signer& operator=(const Ed25519Signer&) = delete;

  std::vector<uint8_t> public_key() const;  // 32 bytes
  std::vector<uint8_t> sign(std::span<const uint8_t> message) const;  // 64 bytes
  std::vector<uint8_t> sign(std::string_view message) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
};

}  // namespace qn::test
