#pragma once
// A canvas that draws nothing and remembers every call, for testing painters: which operations,
// in which order, with which colours, rectangles, points and texts. Failures of creation calls
// and of begin/end draw can be injected, so the error paths of the painters can be driven.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/canvas.h"

namespace qn::gfx {

enum class OpKind {
  BeginDraw,
  EndDraw,
  Clear,
  FillPath,
  StrokePath,
  FillRect,
  FillRoundedRect,
  StrokeRoundedRect,
  FillEllipse,
  StrokeEllipse,
  DrawLine,
  DrawBitmap,
  DrawText,
  PushClip,
  PopClip,
  PushLayer,
  PopLayer,
};

const char* op_name(OpKind kind);

struct RecordedOp {
  OpKind kind = OpKind::Clear;
  std::optional<Brush> brush;   // every fill, stroke, line and text
  Color color;                  // Clear's colour; else the brush's colour()
  Rect rect;                    // rectangles, clip, layer bounds, bitmap destination,
                                // ellipse bounds (centre ± radii)
  Point center;                 // ellipses
  Point from, to;               // lines
  Point origin;                 // texts
  float radius_x = 0, radius_y = 0;  // rounded rectangles and ellipses
  float stroke_width = 0;
  float opacity = 1;            // layers and bitmaps
  std::optional<Path> path;     // paths and layer masks
  std::string text;             // texts (the layout's repaired text)
  float text_max_width = 0, text_max_height = 0;
  int text_first_line = 0, text_line_count = 1 << 30;  // a piece of a text: the lines drawn
  int clip_depth = 0;           // clips pushed when the op ran
  int layer_depth = 0;          // layers pushed when the op ran
};

enum class FailPoint {
  BeginDraw,
  EndDraw,
  SolidBrush,
  Gradient,  // linear and radial
  Path,
  Bitmap,
  Layer,
};

// Records a present() for the frame composer's tests.
class RecordingPresenter final : public Presenter {
 public:
  struct Call {
    int x = 0, y = 0, width = 0, height = 0;
  };
  void present(const FrameView& frame, int x, int y) override;
  const std::vector<Call>& calls() const { return calls_; }
  void reset() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
};

class RecordingCanvas final : public Canvas {
 public:
  explicit RecordingCanvas(int width = 560, int height = 264);

  // The nth next call (1 = the next one) at that point fails with ErrorCode::Injected. Several
  // injections may be pending at once.
  void inject_failure(FailPoint point, int nth = 1);
  // How often a creation point was called (failed calls included).
  int calls(FailPoint point) const;

  const std::vector<RecordedOp>& ops() const { return ops_; }
  std::vector<RecordedOp> ops_of(OpKind kind) const;
  int count(OpKind kind) const;
  std::vector<std::string> texts() const;  // every DrawText, in order
  const RecordedOp* find_text(std::string_view text) const;  // first DrawText of exactly it
  int clip_depth() const { return clip_depth_; }
  int layer_depth() const { return layer_depth_; }
  void reset();  // forgets the ops (not the pending injections)

  int width() const override { return width_; }
  int height() const override { return height_; }
  [[nodiscard]] Status begin_draw() override;
  [[nodiscard]] Status end_draw() override;
  [[nodiscard]] std::expected<Brush, Error> create_solid_brush(Color color) override;
  [[nodiscard]] std::expected<Brush, Error> create_linear_gradient(LinearGradient gradient) override;
  [[nodiscard]] std::expected<Brush, Error> create_radial_gradient(RadialGradient gradient) override;
  [[nodiscard]] std::expected<Path, Error> create_path() override;
  [[nodiscard]] std::expected<Bitmap, Error> create_bitmap(std::shared_ptr<const Image> image) override;
  void clear(Color color) override;
  void fill_path(const Path& path, const Brush& brush) override;
  void stroke_path(const Path& path, const Brush& brush, float width) override;
  void fill_rect(Rect rect, const Brush& brush) override;
  void fill_rounded_rect(Rect rect, float radius_x, float radius_y, const Brush& brush) override;
  void stroke_rounded_rect(Rect rect, float radius_x, float radius_y, const Brush& brush,
                           float width) override;
  void fill_ellipse(Point center, float radius_x, float radius_y, const Brush& brush) override;
  void stroke_ellipse(Point center, float radius_x, float radius_y, const Brush& brush,
                      float width) override;
  void draw_line(Point from, Point to, const Brush& brush, float width) override;
  void draw_bitmap(const Bitmap& bitmap, Rect dest, float opacity) override;
  void draw_text(const TextLayout& layout, Point origin, const Brush& brush) override;
  // One text op per piece with lines, at its place (origin moved down by the piece's dy).
  void draw_text_pieces(std::span<const TextPiece> pieces, Point origin, const Brush& brush) override;
  void push_clip(Rect rect) override;
  void pop_clip() override;
  [[nodiscard]] Status push_layer(const Path& mask, Rect bounds, float opacity) override;
  void pop_layer() override;
  FrameView frame() const override;

 private:
  bool should_fail(FailPoint point);
  RecordedOp& record(OpKind kind);

  int width_, height_;
  std::vector<RecordedOp> ops_;
  struct Pending {
    FailPoint point;
    int remaining;
  };
  std::vector<Pending> pending_;
  int calls_[7] = {};
  int clip_depth_ = 0;
  int layer_depth_ = 0;
  bool drawing_ = false;
  std::vector<OpKind> stack_;  // PushClip / PushLayer, innermost last
  std::optional<Error> frame_error_;
};

// Makes RecordingCanvas instances and keeps a pointer to the last one for inspection (valid while
// its owner, usually the render surface, keeps it), and can fail the making itself.
class RecordingCanvasFactory final : public CanvasFactory {
 public:
  [[nodiscard]] std::expected<std::unique_ptr<Canvas>, Error> create_canvas(int width, int height) override;
  RecordingCanvas* last() const { return last_; }
  int created() const { return created_; }
  void fail_next_create() { fail_next_ = true; }

 private:
  RecordingCanvas* last_ = nullptr;
  int created_ = 0;
  bool fail_next_ = false;
};

}  // namespace qn::gfx
