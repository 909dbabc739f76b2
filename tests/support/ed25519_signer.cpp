/*
 * Wraps an OpenSSL Ed25519 key that is generated or built from a seed in a constructor and freed
 * in the destructor. Both constructors throw on failure, so public_key() and sign() can rely on a
 * key being there.
 */
#include "ed25519_signer.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qn::test {

Ed25519Signer::Ed25519Signer() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* key = nullptr;
  // OpenSSL may report failure as 0 or as a negative number, hence the comparison with 1. Freeing
  // a null context is allowed, so one path covers every failure.
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
  key_ = key;
}

Ed25519Signer::Ed25519Signer(std::span<const uint8_t> seed32) {
  // OpenSSL checks the length, so a seed that is not 32 bytes gives a null key and the exception
  // below.
  key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed32.data(), seed32.size());
  if (key_ == nullptr) throw std::runtime_error("bad Ed25519 seed");
}

Ed25519Signer::~Ed25519Signer() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::vector<uint8_t> Ed25519Signer::public_key() const {
  std::vector<uint8_t> out(32);
  size_t len = out.size();
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), out.data(), &len);
  out.resize(len);
  return out;
}

std::vector<uint8_t> Ed25519Signer::sign(std::span<const uint8_t> message) const {
  std::vector<uint8_t> sig(64);
  size_t len = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest stays null because Ed25519 hashes internally, and the message goes in through a
  // single EVP_DigestSign call, as the algorithm has no update steps. `len` enters as the buffer's
  // capacity and returns as the signature's size.
  if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
      EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size()) != 1) {
    EVP_MD_CTX_free(ctx);
    throw std::runtime_error("Ed25519 signing failed");
  }
  EVP_MD_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

std::vector<uint8_t> Ed25519Signer::sign(std::string_view message) const {
  return sign(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
}

}  // namespace qn::test
