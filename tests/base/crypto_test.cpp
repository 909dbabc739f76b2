/*
 * Checks hashing, signature verification, random text and token comparison against published
 * vectors or against properties that must hold. Signatures come from a test signer, whose own
 * output is first tied to the published vector, so later tests can rely on it for fresh keys.
 * Random results are judged by length, alphabet and lack of repeats, as their values cannot be
 * known.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/base64.h"
#include "base/crypto.h"
#include "support/ed25519_signer.h"

namespace qn::crypto {
namespace {

// Reads two digits per byte. A trailing odd digit is dropped, so "abc" gives the single byte 0xAB.
std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Sha256, KnownDigestsInLowercaseHex) {
  EXPECT_EQ(to_hex(sha256(std::string_view(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256(std::string_view("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, StreamingEqualsOneShot) {
  std::string data(200'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  Sha256 h;
  // Feeds three pieces of 65536 bytes and a last one of 3392, as substr shortens the final piece.
  // Where the input is split must not affect the digest.
  for (size_t i = 0; i < data.size(); i += 65'536) h.update(std::string_view(data).substr(i, 65'536));
  EXPECT_EQ(h.finish(), sha256(data));
}

// RFC 8032, section 7.1, TEST 1: the empty message.
TEST(Ed25519, Rfc8032TestOneVerifies) {
  auto seed = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  auto pub = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto sig = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(pub, {}, sig));
  // The signer derives the same key and the same (deterministic) signature.
  test::Ed25519Signer signer(seed);
  EXPECT_EQ(signer.public_key(), pub);
  EXPECT_EQ(signer.sign(std::span<const uint8_t>()), sig);
  // One flipped bit anywhere fails.
  auto bad = sig;
  // Byte 10 lies in the first half of the 64-byte signature, the encoded point R.
  bad[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(pub, {}, bad));
  // One zero byte is a different message from the empty one, so the signature no longer fits.
  std::vector<uint8_t> msg{0};
  EXPECT_FALSE(ed25519_verify(pub, msg, sig));
}

TEST(Ed25519, WrongKeyOrWrongSizesNeverVerify) {
  // Each signer made without a seed must have its own key, or the check against b's key would
  // succeed.
  test::Ed25519Signer a, b;
  std::string_view text = "{\"version\":\"1.0.0\"}";
  // The span views the literal's bytes without copying them.
  std::span<const uint8_t> msg(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  auto sig = a.sign(msg);
  EXPECT_TRUE(ed25519_verify(a.public_key(), msg, sig));
  EXPECT_FALSE(ed25519_verify(b.public_key(), msg, sig));
  auto short_sig = sig;
  // Signatures of 63 and 65 bytes and keys of 31 and 0 bytes must be refused by size, even though
  // the remaining bytes are genuine.
  short_sig.pop_back();
  EXPECT_FALSE(ed25519_verify(a.public_key(), msg, short_sig));
  auto long_sig = sig;
  long_sig.push_back(0);
  EXPECT_FALSE(ed25519_verify(a.public_key(), msg, long_sig));
  auto short_key = a.public_key();
  short_key.pop_back();
  EXPECT_FALSE(ed25519_verify(short_key, msg, sig));
  EXPECT_FALSE(ed25519_verify({}, msg, sig));
}

TEST(Random, TextUsesOnlyTheAlphabetAndVaries) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto t = random_text(alphabet, 6);
    // Generation can fail, so the result is checked before it is read.
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 6u);
    EXPECT_EQ(t->find_first_not_of(alphabet), std::string::npos);
    seen.insert(*t);
  }
  // At least 46 different texts are required, which leaves room for four repeats.
  EXPECT_GT(seen.size(), 45u);  // 62^6 names: repeats in 50 draws would mean a broken source
}

}  // namespace
}  // namespace qn::crypto

namespace qn::crypto {
namespace {

TEST(Crypto, RandomHexIsLongLowercaseAndFresh) {
  auto a = random_hex(16), b = random_hex(16);
  ASSERT_TRUE(a && b);
  // The argument counts random bytes, and each becomes two hex digits.
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(Crypto, ConstantTimeEquality) {
  EXPECT_TRUE(equal_constant_time("token", "token"));
  EXPECT_TRUE(equal_constant_time("", ""));
  // The pairs differ in the last character, then in length with a shared prefix. These check the
  // answer, not the time taken.
  EXPECT_FALSE(equal_constant_time("token", "tokem"));
  EXPECT_FALSE(equal_constant_time("token", "token2"));
  EXPECT_FALSE(equal_constant_time("", "x"));
}

}  // namespace
}  // namespace qn::crypto
