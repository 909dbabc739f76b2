/*
 * Holds standard base64 to exact results in both directions: encoded text is compared and decoded
 * again, and a table of inputs goes through the decoder. Decoding is strict, so a refused input
 * must give its exact error text, including the symbol code and offset.
 */
#include <gtest/gtest.h>

#include "base/base64.h"

namespace qn {
namespace {

std::string as_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, RoundTripsEveryTailLength) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    auto enc = base64_encode(s);
    auto dec = base64_decode(enc);
    ASSERT_TRUE(dec) << enc;
    EXPECT_EQ(as_text(*dec), s);
  }
  EXPECT_EQ(base64_encode(std::string_view("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
  // The bits regroup as 111110 111111 111100, that is 62, 63 and 60, so both symbols special to
  // this alphabet appear.
  std::vector<uint8_t> high{0xFB, 0xFF};
  EXPECT_EQ(base64_encode(high), "+/8=");
}

struct DecodeCase {
  const char* text;
  const char* error;  // nullptr: accepted
};

// Symbol codes are decimal character codes and offsets count from 0. The last symbol of "Zh==" is
// 33, binary 100001, but after one byte just its top two bits may be set; 32 in "Zg==" passes.
TEST(Base64, StrictDecodingErrors) {
  const DecodeCase cases[] = {
      {"Zm9v", nullptr},
      {"Zm8=", nullptr},
      {"Zg==", nullptr},
      {"Zm9v*mFy", "Invalid symbol 42, offset 4."},
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v-_==", "Invalid symbol 45, offset 4."},  // the URL-safe alphabet is not this one
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},  // padding in the middle
      {"Z=g=", "Invalid symbol 61, offset 1."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 8"},
      {"Zm8", "Invalid padding"},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // 'h' leaves bits set past the one byte
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace qn
