/*
 * Wraps OpenSSL for hashing, signature checks, random values and the comparison of secrets. Sha256
 * holds a digest context that update() feeds and finish() closes, and the one-shot sha256() and
 * sha256_hex() run through it. random_text() and random_hex() both draw from random_bytes() and
 * pass its error on unchanged. Signature checks and failed random draws clear OpenSSL's error
 * queue, which the calls on a thread share.
 */
#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace qn::crypto {

struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr);
}
// Defaulted here, where Ctx is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out.data(), &len);
  return out;
}

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half goes first: 0xAF gives "af".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::string sha256_hex(std::span<const uint8_t> bytes) { return to_hex(sha256(bytes)); }
std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

bool ed25519_verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (key == nullptr) {
    ERR_clear_error();
    return false;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so the digest argument must stay null and the message goes
  // through in one call.
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // A rejected signature can leave entries in the thread's error queue. random_bytes() reports the
  // oldest entry, so a leftover from here would show up as its error.
  ERR_clear_error();
  return ok;
}

[[nodiscard]] std::expected<void, std::string> random_bytes(std::span<uint8_t> out) {
  if (out.empty()) return {};
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    unsigned long code = ERR_get_error();
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return std::unexpected(std::string(text));
  }
  return {};
}

[[nodiscard]] std::expected<std::string, std::string> random_text(std::string_view alphabet, size_t length) {
  if (alphabet.empty() || alphabet.size() > 256) return std::unexpected(std::string("invalid alphabet"));
  // Bytes at or above the largest multiple of the alphabet's size are drawn again, so that every
  // character is equally likely.
  const unsigned n = static_cast<unsigned>(alphabet.size());
  // With 62 characters, 256 % 62 is 8 and limit is 248: bytes 248 to 255 are skipped, and the
  // other 248 values map four to a character.
  const unsigned limit = 256 - 256 % n;
  std::string out;
  out.reserve(length);
  uint8_t pool[64];
  while (out.size() < length) {
    if (auto r = random_bytes(pool); !r) return std::unexpected(r.error());
    for (uint8_t b : pool) {
      if (b >= limit) continue;
      out.push_back(alphabet[b % n]);
      if (out.size() == length) break;
    }
  }
  return out;
}

std::expected<std::string, std::string> random_hex(size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  if (auto ok = random_bytes(raw); !ok) return std::unexpected(ok.error());
  return to_hex(raw);
}

bool equal_constant_time(std::string_view a, std::string_view b) noexcept {
  // CRYPTO_memcmp takes one length for both sides, so texts of different lengths have to end here.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qn::crypto
