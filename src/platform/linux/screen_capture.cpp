/*
 * Copies the primary monitor's pixels from the X server into an image of opaque 32-bit pixels. A
 * capture opens its connection, asks for the monitor's rectangle, fetches that part of the root
 * window and converts it, by whole rows when the layout already matches and pixel by pixel
 * otherwise. The result owns its pixels, so nothing in it depends on the connection once that is
 * closed. NoDisplay means the connection could not be opened; the later failures are reported as
 * CopyFailed.
 */
#include "platform/linux/screen_capture.h"

#include <bit>
#include <cstring>

#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_monitors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qn::platform {
namespace {

bool host_is_little_endian() { return std::endian::native == std::endian::little; }

// One connection for one capture, closed on every way out.
class CaptureConnection {
 public:
  explicit CaptureConnection(const std::optional<std::string>& name)
      : dpy_(XOpenDisplay(name ? name->c_str() : nullptr)) {
    // Set up before the capture sends its own requests, since Xlib's default error handler ends
    // the process.
    if (dpy_ != nullptr) linux_impl::watch_x11_errors(dpy_);
  }
  ~CaptureConnection() {
    if (dpy_ == nullptr) return;
    // Must come before the close, while the Display pointer is still valid.
    linux_impl::forget_x11_errors(dpy_);
    XCloseDisplay(dpy_);
  }
  // A copy would close the same Display a second time.
  CaptureConnection(const CaptureConnection&) = delete;
  CaptureConnection& operator=(const CaptureConnection&) = delete;
  Display* get() const { return dpy_; }

 private:
  Display* dpy_;
};

struct ImageDeleter {
  // XDestroyImage frees the pixel data together with the structure, so convert has to copy what it
  // keeps.
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// The image's pixels as 0xFFRRGGBB. Colour-mapped visuals (8 bits and fewer) are not read.
std::expected<ScreenImage, CaptureFailure> convert(const XImage& image) {
  using linux_impl::channel_mask;
  if (image.red_mask == 0 || image.green_mask == 0 || image.blue_mask == 0) {
    return std::unexpected(CaptureFailure::CopyFailed);
  }
  ScreenImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  // The byte order has to match the host's because the rows are copied straight into uint32_t
  // values. Packed 24-bit pixels or swapped channels take the slower path below.
  const bool native_rgb = image.bits_per_pixel == 32 && image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                          image.blue_mask == 0xFF &&
                          image.byte_order == (host_is_little_endian() ? LSBFirst : MSBFirst);
  if (native_rgb) {
    // The usual 24-bit depth: rows copied as they are, the unused top byte made opaque.
    for (int y = 0; y < image.height; ++y) {
      // Source rows are bytes_per_line apart, which may include padding, while the output rows are
      // packed, so one copy of the whole block could shift the rows.
      uint32_t* row = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
      std::memcpy(row, image.data + static_cast<ptrdiff_t>(y) * image.bytes_per_line,
                  static_cast<size_t>(image.width) * 4);
      for (int x = 0; x < image.width; ++x) row[x] |= 0xFF000000u;
    }
    return out;
  }
  const auto r = channel_mask(image.red_mask), g = channel_mask(image.green_mask), b = channel_mask(image.blue_mask);
  auto& any = const_cast<XImage&>(image);  // XGetPixel takes no const image
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long p = XGetPixel(&any, x, y);
      // A 5-6-5 pixel of 0xF800 has red 31 of 31 and no green or blue, which gives 0xFFFF0000.
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] =
          0xFF000000u | linux_impl::channel_value(p, r) << 16 | linux_impl::channel_value(p, g) << 8 |
          linux_impl::channel_value(p, b);
    }
  }
  return out;
}

class X11ScreenCapture final : public ScreenCapture {
 public:
  explicit X11ScreenCapture(X11ScreenCaptureOptions options) : options_(std::move(options)) {}

  std::expected<ScreenImage, CaptureFailure> capture_primary_screen() override {
    // Declared before the image, so the image is freed first and the connection closed last.
    CaptureConnection connection(options_.display_name);
    Display* dpy = connection.get();
    if (dpy == nullptr) return std::unexpected(CaptureFailure::NoDisplay);
    const Window root = DefaultRootWindow(dpy);
    const ScreenRect r = linux_impl::primary_monitor_rect(dpy, linux_impl::query_randr(dpy));
    if (r.empty()) return std::unexpected(CaptureFailure::CopyFailed);
    // A monitor reaching past the root window (a panning set-up) is a BadMatch: null, counted.
    std::unique_ptr<XImage, ImageDeleter> image(XGetImage(dpy, root, r.left, r.top, static_cast<unsigned>(r.width()),
                                                          static_cast<unsigned>(r.height()), AllPlanes, ZPixmap));
    if (!image) return std::unexpected(CaptureFailure::CopyFailed);
    return convert(*image);
  }

 private:
  X11ScreenCaptureOptions options_;
};

}  // namespace

namespace linux_impl {

ChannelMask channel_mask(unsigned long mask) {
  ChannelMask c;
  c.mask = mask;
  // An empty mask has no lowest bit to count from; bits stays 0, which channel_value answers with
  // 0.
  if (mask == 0) return c;
  // The set bits are taken to be adjacent. Mask 0xFF0000 gives low 16, bits 8 and shift 16; a
  // ten-bit 0x3FF gives low 0, bits 10 and shift 2.
  const int low = std::countr_zero(mask);
  c.bits = std::popcount(mask);
  // The channel's top bit is at low + bits - 1; bring it to bit 7.
  c.shift = low + c.bits - 8;
  return c;
}

uint32_t channel_value(unsigned long pixel, const ChannelMask& c) {
  if (c.bits == 0) return 0;
  const unsigned long v = pixel & c.mask;
  // Wider channels lose their low bits: ten-bit 0x3FF shifted right by 2 is 255.
  if (c.bits >= 8) return static_cast<uint32_t>((c.shift >= 0 ? v >> c.shift : v << -c.shift) & 0xFF);
  // Fewer than 8 bits: the value scaled so that the largest maps to 255 (5 bits: 31 -> 255).
  const unsigned long raw = v >> std::countr_zero(c.mask);
  // Adding half of top rounds to the nearest value: for 5 bits, raw 16 gives (4080 + 15) / 31 =
  // 132.
  const unsigned long top = (1ul << c.bits) - 1;
  return static_cast<uint32_t>((raw * 255 + top / 2) / top);
}

}  // namespace linux_impl

std::shared_ptr<ScreenCapture> make_x11_screen_capture(X11ScreenCaptureOptions options) {
  return std::make_shared<X11ScreenCapture>(std::move(options));
}

std::shared_ptr<ScreenCapture> make_screen_capture() { return make_x11_screen_capture(); }

}  // namespace qn::platform
