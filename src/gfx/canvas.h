#pragma once
// The drawing surface of the notch: exactly the 2D operations the painters use, behind one
// interface, so the frame can be drawn into a Cairo image for the screen or into a recording for
// the tests.
//
// The model follows the drawing API the notch was designed on:
// - Creation calls (brushes, paths, layers, bitmaps) can fail and return an Error; a painter stops
//   at the first failing creation and hands the error up, which fails the frame.
// - Drawing calls return nothing; a backend keeps the first problem and reports it from end_draw().
// - Colours are the four numbers the painter passes, used unchanged as the brush colour (straight
//   red, green, blue and an alpha that the backend applies once while compositing). The painters
//   already multiply red, green and blue by the alpha before they hand a colour over, so a white
//   at alpha a lands as a·a on black; the look of the notch depends on that, so no backend may
//   correct it.
// - Gradient stops are interpolated in premultiplied space, the clamp extension holds the end
//   colours, and all geometry is antialiased.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/try.h"

namespace qn::gfx {

class TextLayout;

// Lines of a laid-out text, drawn by Canvas::draw_text_pieces: the layout's lines [first_line,
// first_line + line_count) where the layout puts them, moved down by dy (layout units, see
// gfx/text.h TEXT_UNITS).
struct TextPiece {
  const TextLayout* layout = nullptr;
  int first_line = 0;
  int line_count = 1 << 30;  // to the last line
  int dy = 0;
};

// ---------------------------------------------------------------------------------------------
// Errors

enum class ErrorCode {
  OutOfMemory,
  InvalidArgument,
  WrongState,      // unbalanced begin/end, clips or layers
  SurfaceFailed,   // the image surface could not be made or went bad
  DrawFailed,      // a drawing call failed; reported by end_draw
  FontFailed,      // font loading or a text format
  LayoutFailed,    // a text layout
  DecodeFailed,    // image bytes that are not a decodable JPEG/PNG
  ImageTooLarge,   // over the decoder's size cap
  Injected,        // a failure a test asked for
};

struct Error {
  ErrorCode code = ErrorCode::DrawFailed;
  std::string message;
};

// "end draw failed: <message>"-style text for the one standard-error line.
std::string to_string(const Error& e);
const char* code_name(ErrorCode code);

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}


// ---------------------------------------------------------------------------------------------
// Values

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Left, top, right, bottom in surface pixels.
struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  // No area: a rectangle of an element not drawn (zeroed), or one that is only a line or a point.
  bool empty() const { return !(left < right && top < bottom); }
  // Edges included; a NaN coordinate hits nothing.
  bool contains(float x, float y) const { return left <= x && x <= right && top <= y && y <= bottom; }
  bool contains(Point p) const { return contains(p.x, p.y); }
  // The hover test: a pointer that is known (none: off the window) and inside, edges included.
  bool hovered_by(const std::optional<Point>& pointer) const { return pointer && contains(*pointer); }
  bool operator==(const Rect&) const = default;
};

struct GradientStop {
  float position = 0;  // 0..1 along the gradient
  Color color;         // as the painter passes it, like a brush colour
  bool operator==(const GradientStop&) const = default;
};

// From `start` (position 0) to `end` (position 1); beyond them the end colours hold (clamp).
struct LinearGradient {
  Point start, end;
  std::vector<GradientStop> stops;
  bool operator==(const LinearGradient&) const = default;
};

// Elliptical: position 1 is the ellipse of radii (radius_x, radius_y) around `center`; the
// gradient origin is the centre (no offset); outside the ellipse the last colour holds (clamp).
struct RadialGradient {
  Point center;
  float radius_x = 0, radius_y = 0;
  std::vector<GradientStop> stops;
  bool operator==(const RadialGradient&) const = default;
};

// A brush made by a Canvas for this frame: a solid colour or a gradient.
struct Brush {
  std::variant<Color, LinearGradient, RadialGradient> paint;
  // The colour of a solid brush (and the first stop of a gradient), for painter tests.
  Color color() const;
  bool operator==(const Brush&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Paths

enum class FigureBegin { Filled, Hollow };  // a hollow figure is only stroked, never filled
enum class FigureEnd { Open, Closed };      // an open figure's stroke has no closing edge
enum class FillRule { Winding, EvenOdd };
enum class Sweep { CounterClockwise, Clockwise };  // on screen, y pointing down
enum class ArcSize { Small, Large };

struct PathSegment {
  enum class Kind { Begin, Line, Cubic, Arc, End };
  Kind kind = Kind::Line;
  Point p;              // Begin: start; Line/Cubic/Arc: end point
  Point c1, c2;         // Cubic control points
  float radius_x = 0, radius_y = 0, rotation_deg = 0;  // Arc
  Sweep sweep = Sweep::Clockwise;                      // Arc
  ArcSize arc_size = ArcSize::Small;                   // Arc
  FigureBegin begin = FigureBegin::Filled;             // Begin
  FigureEnd end = FigureEnd::Closed;                   // End
  bool operator==(const PathSegment&) const = default;
};

// A geometry of figures. Made by Canvas::create_path (which can fail, like any creation), then
// built with the calls below; a figure runs from begin_figure to end_figure. It fills even-odd
// unless told otherwise, as paths did in the drawing API the painters were designed on (the
// artwork's "default fill mode"). Arcs are endpoint
// arcs: from the current point to `end` on an ellipse of the given radii (scaled up when too
// small to reach), the sweep direction and the small or large of the two candidate arcs.
class Path {
 public:
  void begin_figure(Point start, FigureBegin begin = FigureBegin::Filled);
  void line_to(Point end);
  void cubic_to(Point c1, Point c2, Point end);
  void arc_to(Point end, float radius_x, float radius_y, float rotation_deg, Sweep sweep,
              ArcSize size);
  void end_figure(FigureEnd end);
  void set_fill_rule(FillRule rule) { fill_rule_ = rule; }

  FillRule fill_rule() const { return fill_rule_; }
  const std::vector<PathSegment>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }
  bool operator==(const Path&) const = default;

 private:
  std::vector<PathSegment> segments_;
  FillRule fill_rule_ = FillRule::EvenOdd;
};

// ---------------------------------------------------------------------------------------------
// Images

// Premultiplied 32-bit pixels, one uint32 per pixel as 0xAARRGGBB (Cairo's ARGB32 in native
// byte order), rows top to bottom, no padding between rows.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// A bitmap that a canvas can draw; shares its pixels, so it is cheap to keep between frames.
struct Bitmap {
  std::shared_ptr<const Image> image;
  int width() const { return image ? image->width : 0; }
  int height() const { return image ? image->height : 0; }
};

// ---------------------------------------------------------------------------------------------
// The canvas

// Whole pixels of a frame; right and bottom are exclusive.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelRect&) const = default;
};

// A read-only view of a finished frame, handed to a presenter.
struct FrameView {
  const std::uint32_t* pixels = nullptr;  // premultiplied 0xAARRGGBB, `stride` pixels per row
  int width = 0;
  int height = 0;
  int stride = 0;
  // Where the frame may differ from the one handed to the same presenter before it: outside these
  // rectangles its pixels are that frame's (none at all: the same frame again). Absent: anywhere.
  std::optional<std::span<const PixelRect>> damage;
  // Every pixel outside it is transparent (all zeros). Absent: not known.
  std::optional<PixelRect> drawn;
};

// What changed between the frames handed to one presenter: a copy of the last one, compared with
// each new frame and brought up to date where they differ. The first frame, a frame of another
// size and the first one after forget() are damaged everywhere.
class FrameDamage {
 public:
  // A gap of this many unchanged rows or more ends one damaged rectangle; at most this many
  // rectangles (the last takes in whatever follows), so that a frame costs the window a few
  // requests at most.
  static constexpr int ROW_GAP = 4;
  static constexpr size_t MAX_RECTS = 8;

  // The rectangles where `frame` differs from the last frame given here, top to bottom; each
  // spans the rows from its first changed row to its last and the columns of every change in
  // them. Valid until the next call.
  // Where the frame tells what it drew (FrameView::drawn), only that and what the last one drew
  // are compared: everywhere else both are transparent.
  std::span<const PixelRect> update(const FrameView& frame);
  void forget() { width_ = height_ = 0; }

 private:
  std::vector<std::uint32_t> shown_;
  int width_ = 0, height_ = 0;
  std::optional<PixelRect> shown_drawn_;  // what the last frame drew, when it told
  std::vector<PixelRect> rects_;
};

// Receives finished frames: the notch window on screen, a recording in tests, a PNG file.
// Presenting never fails as far as the painter is concerned.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the frame with its top-left corner at screen position (x, y).
  virtual void present(const FrameView& frame, int x, int y) = 0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;

  // A frame is drawn between begin_draw and end_draw. end_draw reports the first problem of the
  // frame (including clips or layers left pushed, which it unwinds); after a failed end_draw the
  // surface is not to be presented.
  [[nodiscard]] virtual Status begin_draw() = 0;
  [[nodiscard]] virtual Status end_draw() = 0;

  // Creation calls.
  [[nodiscard]] virtual std::expected<Brush, Error> create_solid_brush(Color color) = 0;
  [[nodiscard]] virtual std::expected<Brush, Error> create_linear_gradient(LinearGradient gradient) = 0;
  [[nodiscard]] virtual std::expected<Brush, Error> create_radial_gradient(RadialGradient gradient) = 0;
  [[nodiscard]] virtual std::expected<Path, Error> create_path() = 0;
  [[nodiscard]] virtual std::expected<Bitmap, Error> create_bitmap(std::shared_ptr<const Image> image) = 0;

  // Replaces every pixel (no blending).
  virtual void clear(Color color) = 0;

  virtual void fill_path(const Path& path, const Brush& brush) = 0;
  // Strokes of the given width with flat caps and miter joins; hollow and filled figures alike.
  virtual void stroke_path(const Path& path, const Brush& brush, float width) = 0;
  virtual void fill_rect(Rect rect, const Brush& brush) = 0;
  virtual void fill_rounded_rect(Rect rect, float radius_x, float radius_y,
                                 const Brush& brush) = 0;
  virtual void stroke_rounded_rect(Rect rect, float radius_x, float radius_y, const Brush& brush,
                                   float width) = 0;
  virtual void fill_ellipse(Point center, float radius_x, float radius_y, const Brush& brush) = 0;
  virtual void stroke_ellipse(Point center, float radius_x, float radius_y, const Brush& brush,
                              float width) = 0;
  virtual void draw_line(Point from, Point to, const Brush& brush, float width) = 0;
  // The whole bitmap stretched into `dest`, bilinear, edge pixels repeated past the border.
  virtual void draw_bitmap(const Bitmap& bitmap, Rect dest, float opacity) = 0;
  // The layout with its top-left corner at `origin`.
  virtual void draw_text(const TextLayout& layout, Point origin, const Brush& brush) = 0;
  // The pieces' lines as one text with its top-left corner at `origin`: filled as one shape, so the
  // pixels are those of one layout whose lines these are. Only the lines that reach into the clip
  // are drawn, so a long text costs what its visible lines cost.
  virtual void draw_text_pieces(std::span<const TextPiece> pieces, Point origin, const Brush& brush) = 0;

  // Axis-aligned clip (antialiased edges), until the matching pop_clip.
  virtual void push_clip(Rect rect) = 0;
  virtual void pop_clip() = 0;
  // Everything until pop_layer is clipped to `mask` (its filled area) and to `bounds`, and then
  // composited with `opacity`. Can fail like a creation call.
  [[nodiscard]] virtual Status push_layer(const Path& mask, Rect bounds, float opacity) = 0;
  virtual void pop_layer() = 0;

  // The finished pixels of the last frame (empty for a canvas without pixels).
  virtual FrameView frame() const = 0;
};

// Hands the finished frame to the presenter at (x, y).
inline void present(const Canvas& canvas, Presenter& presenter, int x, int y) {
  presenter.present(canvas.frame(), x, y);
}

// Makes canvases: the Cairo one for the program, a recording one in tests. The frame composer
// asks for a fresh canvas after a failed frame.
class CanvasFactory {
 public:
  virtual ~CanvasFactory() = default;
  [[nodiscard]] virtual std::expected<std::unique_ptr<Canvas>, Error> create_canvas(int width, int height) = 0;
};

// Pops on scope exit, so clips and layers are unwound on every early error return.
class ScopedClip {
 public:
  ScopedClip(Canvas& canvas, Rect rect) : canvas_(&canvas) { canvas.push_clip(rect); }
  ~ScopedClip() { canvas_->pop_clip(); }
  ScopedClip(const ScopedClip&) = delete;
  ScopedClip& operator=(const ScopedClip&) = delete;

 private:
  Canvas* canvas_;
};

class ScopedLayer {
 public:
  // Check ok() (or status()) before drawing: a layer that could not be pushed is not popped.
  ScopedLayer(Canvas& canvas, const Path& mask, Rect bounds, float opacity)
      : canvas_(&canvas), status_(canvas.push_layer(mask, bounds, opacity)) {}
  ~ScopedLayer() {
    if (status_) canvas_->pop_layer();
  }
  ScopedLayer(const ScopedLayer&) = delete;
  ScopedLayer& operator=(const ScopedLayer&) = delete;
  bool ok() const { return status_.has_value(); }
  const Status& status() const { return status_; }

 private:
  Canvas* canvas_;
  Status status_;
};

// ---------------------------------------------------------------------------------------------
// Backends

// The screen's surface: a premultiplied ARGB32 Cairo image (560 x 264 for the notch).
[[nodiscard]] std::expected<std::unique_ptr<Canvas>, Error> create_cairo_canvas(int width, int height);
std::shared_ptr<CanvasFactory> cairo_canvas_factory();

// Writes a frame as a PNG file (for people to look at; tests write them into the build tree).
[[nodiscard]] Status write_png(const FrameView& frame, const std::string& path);

// A presenter that writes each frame it is given to one PNG file, for running without a screen.
class PngPresenter final : public Presenter {
 public:
  explicit PngPresenter(std::string path) : path_(std::move(path)) {}
  void present(const FrameView& frame, int x, int y) override;
  int frames() const { return frames_; }          // frames written
  const Status& last_result() const { return last_; }

 private:
  std::string path_;
  int frames_ = 0;
  Status last_;
};

// Image decoding (JPEG, PNG) into premultiplied pixels, refusing more than `max_side` pixels on
// a side or `max_pixels` in all before decoding the pixels.
struct DecodeLimits {
  int max_side = 4096;
  std::int64_t max_pixels = 16 * 1024 * 1024;
};
[[nodiscard]] std::expected<Image, Error> decode_image(std::span<const std::uint8_t> bytes, DecodeLimits limits = {});

}  // namespace qn::gfx
