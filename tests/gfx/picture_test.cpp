// The area-averaged reduction and the JPEG encoder (read back through the decoder).
#include "gfx/picture.h"

#include <gtest/gtest.h>

namespace qn::gfx {
namespace {

TEST(ScaleArea, EachOutputPixelIsTheMeanOfTheAreaItCovers) {
  // 3 x 1 to 2 x 1: the middle source pixel is split evenly between the two outputs.
  const std::vector<uint32_t> row = {0xFF000000u, 0xFF969696u, 0xFFFFFFFFu};
  const Image two = scale_area({row.data(), 3, 1, 3}, 2, 1);
  ASSERT_EQ(two.pixels.size(), 2u);
  // (2/3·0 + 1/3·150) = 50; (1/3·150 + 2/3·255) = 220.
  EXPECT_EQ(two.pixels[0], 0xFF323232u);
  EXPECT_EQ(two.pixels[1], 0xFFDCDCDCu);

  // 2 x 2 to 1 x 1 averages all four, channel by channel, alpha included; a stride wider than the
  // row is honoured.
  const std::vector<uint32_t> square = {0xFFFF0000u, 0xFF00FF00u, 0xDEAD, 0xFF0000FFu, 0x00000000u, 0xBEEF};
  const Image one = scale_area({square.data(), 2, 2, 3}, 1, 1);
  EXPECT_EQ(one.pixels, (std::vector<uint32_t>{0xBF404040u}));

  // The same size is the identity.
  EXPECT_EQ(scale_area({row.data(), 3, 1, 3}, 3, 1).pixels, row);
}

TEST(ScaleArea, SizesAndEmptySources) {
  std::vector<uint32_t> big(1366u * 768u, 0xFF112233u);
  const Image out = scale_area({big.data(), 1366, 768, 1366}, 960, 540);
  EXPECT_EQ(out.width, 960);
  EXPECT_EQ(out.height, 540);
  for (const uint32_t p : {out.pixels.front(), out.pixels[270u * 960u + 480u], out.pixels.back()}) {
    EXPECT_EQ(p, 0xFF112233u) << std::hex << p;  // a plain picture stays plain to the edges
  }
  const Image none = scale_area({nullptr, 0, 0, 0}, 0, 0);
  EXPECT_EQ(none.width, 1);
  EXPECT_EQ(none.pixels, (std::vector<uint32_t>{0}));
}

TEST(EncodeJpeg, DecodesBackToThePicture) {
  Image image{64, 32, std::vector<uint32_t>(64u * 32u)};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) image.pixels[static_cast<size_t>(y * 64 + x)] = x < 32 ? 0xFFE02010u : 0xFF1040F0u;
  const auto jpeg = encode_jpeg(view_of(image));
  ASSERT_TRUE(jpeg);
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);  // start of image
  const auto back = decode_image(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 64);
  EXPECT_EQ(back->height, 32);
  const uint32_t left = back->pixels[16u * 64u + 8u], right = back->pixels[16u * 64u + 56u];
  EXPECT_NEAR(static_cast<int>((left >> 16) & 255), 0xE0, 6);
  EXPECT_NEAR(static_cast<int>(right & 255), 0xF0, 6);
}

TEST(EncodeJpeg, NothingToEncodeFails) {
  EXPECT_FALSE(encode_jpeg({nullptr, 0, 0, 0}));
  const uint32_t p = 0;
  EXPECT_FALSE(encode_jpeg({&p, 70000, 1, 70000}));
}

}  // namespace
}  // namespace qn::gfx
