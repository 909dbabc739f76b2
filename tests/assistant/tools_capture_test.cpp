// The capture's size rule and the data URL of fake screens, decoded back to check what they hold.
#include "assistant/tools_capture.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "gfx/canvas.h"
#include "platform/fake/fake_screen_capture.h"

namespace qn::assistant {
namespace {

// Only the width sets the scale: a screen wider than 960 shrinks to 960, and its height shrinks by
// the same factor, as in 768 * 960 / 1366 = 539.7. A tall 960 x 1200 screen keeps its size, and
// small screens are not enlarged.
TEST(CaptureSize, AtMost960Wide) {
  const struct {
    int32_t w, h;
    CaptureSize out;
  } cases[] = {{1920, 1080, {960, 540}}, {1366, 768, {960, 540}},  // 539.7 to the nearest pixel
               {2560, 1600, {960, 600}}, {960, 1200, {960, 1200}}, {800, 600, {800, 600}},
               {961, 1, {960, 1}},       {100000, 10, {960, 1}},  // never below one pixel
               {0, -5, {1, 1}}};
  for (const auto& c : cases) EXPECT_EQ(capture_output_size(c.w, c.h), c.out) << c.w << " x " << c.h;
}

// ASSERT needs a function returning void, so failures here are recorded with EXPECT and an empty
// image is returned.
gfx::Image decode_data_url(const std::string& url) {
  EXPECT_TRUE(url.starts_with(JPEG_DATA_URL_PREFIX));
  auto bytes = base64_decode(std::string_view(url).substr(JPEG_DATA_URL_PREFIX.size()));
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  auto image = gfx::decode_image(*bytes);
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return image ? std::move(*image) : gfx::Image{};
}

TEST(CaptureScreen, FakeScreensComeOutAsJpegDataUrls) {
  const struct {
    int32_t w, h;
    int out_w, out_h;
  } screens[] = {{1920, 1080, 960, 540}, {1366, 768, 960, 540}, {800, 600, 800, 600}};
  for (const auto& s : screens) {
    platform::FakeScreenCapture screen(s.w, s.h, 0x2060C0);
    const auto url = capture_screen_data_url(screen);
    ASSERT_TRUE(url) << s.w;
    const gfx::Image image = decode_data_url(*url);
    EXPECT_EQ(image.width, s.out_w);
    EXPECT_EQ(image.height, s.out_h);
    ASSERT_FALSE(image.pixels.empty());
    // For 960 x 540 this is index 259200, the left end of row 270. The screen has one colour, so
    // the place does not matter; the tolerance of 4 leaves room for JPEG loss.
    const uint32_t p = image.pixels[image.pixels.size() / 2];
    EXPECT_NEAR(static_cast<int>((p >> 16) & 255), 0x20, 4);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), 0x60, 4);
    EXPECT_NEAR(static_cast<int>(p & 255), 0xC0, 4);
  }
}

TEST(CaptureScreen, FineDetailIsAveragedNotDropped) {
  // One-pixel black and white columns: halving them must give grey, not one of the two.
  platform::ScreenImage stripes{1920, 1080, {}};
  stripes.pixels.resize(1920u * 1080u);
  // The width is even, so an index has the same parity as its column and the stripes run straight
  // down.
  for (size_t i = 0; i < stripes.pixels.size(); ++i) stripes.pixels[i] = (i % 2 == 0) ? 0xFF000000u : 0xFFFFFFFFu;
  platform::FakeScreenCapture screen;
  screen.show(std::move(stripes));
  const gfx::Image image = decode_data_url(*capture_screen_data_url(screen));
  // Row 270, column 480 is the centre of the 960 x 540 result. Each output pixel covers two source
  // columns, so the mean is (0 + 255) / 2 = 127.5.
  const uint32_t p = image.pixels[270u * 960u + 480u];
  EXPECT_NEAR(static_cast<int>((p >> 8) & 255), 128, 6);
}

TEST(CaptureScreen, AFailedCopyIsNoCapture) {
  platform::FakeScreenCapture screen(1920, 1080);
  screen.fail_with(platform::CaptureFailure::CopyFailed);
  EXPECT_FALSE(capture_screen_data_url(screen));
  screen.fail_with(platform::CaptureFailure::NoDisplay);
  EXPECT_FALSE(capture_screen_data_url(screen));
  platform::FakeScreenCapture empty;  // a screen of no pixels
  EXPECT_FALSE(capture_screen_data_url(empty));
  // Failed attempts count as captures too; the empty screen is an object of its own and adds
  // nothing here.
  EXPECT_EQ(screen.captures(), 2);
}

}  // namespace
}  // namespace qn::assistant
