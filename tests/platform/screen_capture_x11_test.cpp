// The screen capture on an Xvfb of its own: the whole screen's pixels in place and in colour, at 24
// and at 16 bits a pixel, and no display at all.
#include <gtest/gtest.h>

#include "platform/linux/screen_capture.h"
#include "platform/linux/x11_threads.h"
#include "support/child_process.h"

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qn::platform {
namespace {

// The comma operator runs the preparation while this constant is initialised, ahead of the first
// XOpenDisplay made here.
const bool threads_ready = (prepare_x11_for_threads(), true);

// A pixel value of the display's visual for 0xRRGGBB.
unsigned long pixel_for(Display* dpy, uint32_t rgb) {
  const Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
  auto place = [](unsigned long mask, uint32_t value8) {
    const auto c = linux_impl::channel_mask(mask);
    // A negative shift means the channel is narrower or lower than eight bits. With shift 8 and
    // mask 0xF800, 0xF0 becomes 0xF000; with shift -3 and mask 0x1F, 0x10 becomes 2.
    const unsigned long value =
        c.shift >= 0 ? static_cast<unsigned long>(value8) << c.shift : static_cast<unsigned long>(value8) >> -c.shift;
    // Masking drops bits the channel has no room for, which would otherwise spill into the
    // neighbouring channel when the three parts are combined.
    return value & mask;
  };
  return place(v->red_mask, rgb >> 16 & 255) | place(v->green_mask, rgb >> 8 & 255) | place(v->blue_mask, rgb & 255);
}

// The root in one colour and a window of another at (100, 50), 200 x 100.
class PaintedScreen {
 public:
  explicit PaintedScreen(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_ == nullptr) return;
    const Window root = DefaultRootWindow(dpy_);
    XSetWindowBackground(dpy_, root, pixel_for(dpy_, 0x204080));
    XClearWindow(dpy_, root);
    XSetWindowAttributes a{};
    // Override-redirect keeps a window manager from moving or framing the window, so the
    // coordinates hold exactly.
    a.override_redirect = True;
    a.background_pixel = pixel_for(dpy_, 0xF0C010);
    const Window w = XCreateWindow(dpy_, root, 100, 50, 200, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy_, w);
    // Waits until the server has carried out the requests; the capture uses a connection of its
    // own and could otherwise read the screen before it is painted.
    XSync(dpy_, False);
  }
  // Closing the connection also destroys the window, so the object has to outlive the capture.
  ~PaintedScreen() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

 private:
  Display* dpy_;
};

uint32_t at(const ScreenImage& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

// The top byte has to be exactly 255; the tolerance covers the three colour channels alone.
void expect_colour(uint32_t pixel, uint32_t rgb, int tolerance) {
  EXPECT_EQ(pixel >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>(pixel >> 16 & 255), static_cast<int>(rgb >> 16 & 255), tolerance);
  EXPECT_NEAR(static_cast<int>(pixel >> 8 & 255), static_cast<int>(rgb >> 8 & 255), tolerance);
  EXPECT_NEAR(static_cast<int>(pixel & 255), static_cast<int>(rgb & 255), tolerance);
}

TEST(ScreenCaptureX11, TheWholeScreenInPlaceAtBothDepths) {
  ASSERT_TRUE(threads_ready);
  // Five bits cannot hold a colour exactly, hence the tolerance at depth 16: 0xF0 is stored as 30
  // of 31 and scales back to 247, seven above 240.
  const struct {
    const char* screen;
    int width, height, tolerance;
  } cases[] = {{"1366x768x24", 1366, 768, 0}, {"800x600x16", 800, 600, 8}};
  for (const auto& c : cases) {
    auto xvfb = test::start_xvfb(c.screen);
    ASSERT_TRUE(xvfb) << c.screen;
    PaintedScreen painted(xvfb->display);
    ASSERT_TRUE(painted.ok());
    auto capture = make_x11_screen_capture({xvfb->display});
    const auto image = capture->capture_primary_screen();
    ASSERT_TRUE(image) << c.screen;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    ASSERT_EQ(image->pixels.size(), static_cast<size_t>(c.width * c.height));
    expect_colour(at(*image, 10, 10), 0x204080, c.tolerance);
    expect_colour(at(*image, 100, 50), 0xF0C010, c.tolerance);
    // The window covers x 100 to 299 and y 50 to 149, so this is its last pixel and the next check
    // is the first one diagonally outside.
    expect_colour(at(*image, 299, 149), 0xF0C010, c.tolerance);
    expect_colour(at(*image, 300, 150), 0x204080, c.tolerance);
    expect_colour(at(*image, c.width - 1, c.height - 1), 0x204080, c.tolerance);
  }
}

TEST(ScreenCaptureX11, NoDisplayIsAFailure) {
  // Making the capture object succeeds even here; the failure is reported by the capture call.
  auto capture = make_x11_screen_capture({":987654"});
  const auto image = capture->capture_primary_screen();
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), CaptureFailure::NoDisplay);
}

TEST(ScreenCaptureX11, ChannelMasksScaleToEightBits) {
  const auto r5 = linux_impl::channel_mask(0xF800), g6 = linux_impl::channel_mask(0x07E0);
  EXPECT_EQ(linux_impl::channel_value(0xF800, r5), 255u);
  EXPECT_EQ(linux_impl::channel_value(0x07E0, g6), 255u);
  EXPECT_EQ(linux_impl::channel_value(0x0000, r5), 0u);
  EXPECT_EQ(linux_impl::channel_value(0x8000, r5), 132u);  // 16 of 31
  const auto r10 = linux_impl::channel_mask(0x3FF00000);
  EXPECT_EQ(linux_impl::channel_value(0x3FF00000, r10), 255u);
  // 512 of 1023 is 127.6 on the eight-bit scale, and 128 is expected.
  EXPECT_EQ(linux_impl::channel_value(0x20000000, r10), 128u);
  EXPECT_EQ(linux_impl::channel_value(0x00FF0000, linux_impl::channel_mask(0x00FF0000)), 255u);
}

}  // namespace
}  // namespace qn::platform
