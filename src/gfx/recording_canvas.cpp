/*
 * Keeps a log of canvas calls instead of drawing, and checks that they are used in a valid order.
 * Each drawing call goes through record(), which appends an op stamped with the current clip and
 * layer depth, and the caller then fills in its arguments. Pushes and pops share one stack, so
 * clips and layers must nest properly. Drawing calls return nothing, so the first misuse is held
 * in frame_error_ until end_draw() reports it. Ops pile up across frames until reset().
 */
#include "gfx/recording_canvas.h"

#include <algorithm>

#include "gfx/text.h"

namespace qn::gfx {

// There is no default case, so compilers that check enum switches can warn when a new kind lacks a
// name.
const char* op_name(OpKind kind) {
  switch (kind) {
    case OpKind::BeginDraw: return "BeginDraw";
    case OpKind::EndDraw: return "EndDraw";
    case OpKind::Clear: return "Clear";
    case OpKind::FillPath: return "FillPath";
    case OpKind::StrokePath: return "StrokePath";
    case OpKind::FillRect: return "FillRect";
    case OpKind::FillRoundedRect: return "FillRoundedRect";
    case OpKind::StrokeRoundedRect: return "StrokeRoundedRect";
    case OpKind::FillEllipse: return "FillEllipse";
    case OpKind::StrokeEllipse: return "StrokeEllipse";
    case OpKind::DrawLine: return "DrawLine";
    case OpKind::DrawBitmap: return "DrawBitmap";
    case OpKind::DrawText: return "DrawText";
    case OpKind::PushClip: return "PushClip";
    case OpKind::PopClip: return "PopClip";
    case OpKind::PushLayer: return "PushLayer";
    case OpKind::PopLayer: return "PopLayer";
  }
  return "?";
}

// Only the position and size are kept; the frame's pixels are not looked at.
void RecordingPresenter::present(const FrameView& frame, int x, int y) {
  calls_.push_back({x, y, frame.width, frame.height});
}

RecordingCanvas::RecordingCanvas(int width, int height) : width_(width), height_(height) {}

// The count starts from this injection, not from the canvas's creation, and an nth below 1 is
// treated as 1.
void RecordingCanvas::inject_failure(FailPoint point, int nth) {
  pending_.push_back({point, std::max(nth, 1)});
}

int RecordingCanvas::calls(FailPoint point) const { return calls_[static_cast<int>(point)]; }

// Counts the call and runs down each pending injection for that point. With injections at nth 1
// and 3, the first call fails, the second passes and the third fails. Two that fall due on the
// same call are both used up by that one failure. The FailPoint value indexes calls_, so a new
// enumerator needs a larger array.
bool RecordingCanvas::should_fail(FailPoint point) {
  ++calls_[static_cast<int>(point)];
  bool failed = false;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->point == point && --it->remaining == 0) {
      failed = true;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return failed;
}

// The reference points into ops_ and holds only until the next op is recorded, so callers fill it
// in at once. Depths are taken before a push or pop changes them: an outermost PushClip records
// clip depth 0, its PopClip records 1.
RecordedOp& RecordingCanvas::record(OpKind kind) {
  RecordedOp& op = ops_.emplace_back();
  op.kind = kind;
  op.clip_depth = clip_depth_;
  op.layer_depth = layer_depth_;
  // A call outside a frame is still logged; only the first error is kept, as later ones often
  // follow from it.
  if (!drawing_ && kind != OpKind::BeginDraw && kind != OpKind::EndDraw && !frame_error_)
    frame_error_ = Error{ErrorCode::WrongState, std::string(op_name(kind)) + " outside begin/end draw"};
  return op;
}

std::vector<RecordedOp> RecordingCanvas::ops_of(OpKind kind) const {
  std::vector<RecordedOp> out;
  for (const auto& op : ops_)
    if (op.kind == kind) out.push_back(op);
  return out;
}

int RecordingCanvas::count(OpKind kind) const {
  return static_cast<int>(std::count_if(ops_.begin(), ops_.end(), [&](const RecordedOp& op) { return op.kind == kind; }));
}

std::vector<std::string> RecordingCanvas::texts() const {
  std::vector<std::string> out;
  for (const auto& op : ops_)
    if (op.kind == OpKind::DrawText) out.push_back(op.text);
  return out;
}

// The pointer is into ops_, so recording another op or calling reset() may invalidate it.
const RecordedOp* RecordingCanvas::find_text(std::string_view text) const {
  for (const auto& op : ops_)
    if (op.kind == OpKind::DrawText && op.text == text) return &op;
  return nullptr;
}

// The counts behind calls() survive as well as the pending injections.
void RecordingCanvas::reset() {
  ops_.clear();
  clip_depth_ = 0;
  layer_depth_ = 0;
  stack_.clear();
  drawing_ = false;
  frame_error_.reset();
}

// The op is logged before the checks, so failed attempts show up in ops() too. Both failures
// return before any state changes: a nested begin leaves the open frame's stack and error intact.
// A successful begin drops any error left from calls made between frames.
Status RecordingCanvas::begin_draw() {
  record(OpKind::BeginDraw);
  if (should_fail(FailPoint::BeginDraw)) return fail(ErrorCode::Injected, "begin draw");
  if (drawing_) return fail(ErrorCode::WrongState, "begin draw while drawing");
  drawing_ = true;
  frame_error_.reset();
  stack_.clear();
  clip_depth_ = layer_depth_ = 0;
  return {};
}

// Frame state is cleared before the checks, so the canvas can begin again even when this fails.
// When several failures apply, the order is: injected, no begin, first error of the frame, then
// unbalanced pushes.
Status RecordingCanvas::end_draw() {
  record(OpKind::EndDraw);
  const bool was_drawing = drawing_;
  drawing_ = false;
  // Must be read before the stack is cleared.
  const bool unbalanced = !stack_.empty();
  stack_.clear();
  clip_depth_ = layer_depth_ = 0;
  if (should_fail(FailPoint::EndDraw)) return fail(ErrorCode::Injected, "end draw");
  if (!was_drawing) return fail(ErrorCode::WrongState, "end draw without begin draw");
  if (frame_error_) {
    Error e = *frame_error_;
    frame_error_.reset();
    return std::unexpected(std::move(e));
  }
  if (unbalanced) return fail(ErrorCode::WrongState, "clips or layers left pushed at end draw");
  return {};
}

// Creation calls are counted through should_fail() but leave no op, so ops() holds only frame and
// drawing calls.
std::expected<Brush, Error> RecordingCanvas::create_solid_brush(Color color) {
  if (should_fail(FailPoint::SolidBrush)) return fail(ErrorCode::Injected, "solid brush");
  return Brush{color};
}

std::expected<Brush, Error> RecordingCanvas::create_linear_gradient(LinearGradient gradient) {
  if (should_fail(FailPoint::Gradient)) return fail(ErrorCode::Injected, "linear gradient");
  return Brush{std::move(gradient)};
}

std::expected<Brush, Error> RecordingCanvas::create_radial_gradient(RadialGradient gradient) {
  if (should_fail(FailPoint::Gradient)) return fail(ErrorCode::Injected, "radial gradient");
  return Brush{std::move(gradient)};
}

std::expected<Path, Error> RecordingCanvas::create_path() {
  if (should_fail(FailPoint::Path)) return fail(ErrorCode::Injected, "path");
  return Path{};
}

std::expected<Bitmap, Error> RecordingCanvas::create_bitmap(std::shared_ptr<const Image> image) {
  // Checked before the image, so a call with an empty image still counts and an injected failure
  // wins over InvalidArgument.
  if (should_fail(FailPoint::Bitmap)) return fail(ErrorCode::Injected, "bitmap");
  if (!image || image->width <= 0 || image->height <= 0) return fail(ErrorCode::InvalidArgument, "empty image");
  return Bitmap{std::move(image)};
}

void RecordingCanvas::clear(Color color) { record(OpKind::Clear).color = color; }

namespace {
void set_brush(RecordedOp& op, const Brush& brush) {
  op.brush = brush;
  op.color = brush.color();
}
}  // namespace

void RecordingCanvas::fill_path(const Path& path, const Brush& brush) {
  auto& op = record(OpKind::FillPath);
  op.path = path;
  set_brush(op, brush);
}

void RecordingCanvas::stroke_path(const Path& path, const Brush& brush, float width) {
  auto& op = record(OpKind::StrokePath);
  op.path = path;
  op.stroke_width = width;
  set_brush(op, brush);
}

void RecordingCanvas::fill_rect(Rect rect, const Brush& brush) {
  auto& op = record(OpKind::FillRect);
  op.rect = rect;
  set_brush(op, brush);
}

void RecordingCanvas::fill_rounded_rect(Rect rect, float radius_x, float radius_y, const Brush& brush) {
  auto& op = record(OpKind::FillRoundedRect);
  op.rect = rect;
  op.radius_x = radius_x;
  op.radius_y = radius_y;
  set_brush(op, brush);
}

void RecordingCanvas::stroke_rounded_rect(Rect rect, float radius_x, float radius_y, const Brush& brush,
                                          float width) {
  auto& op = record(OpKind::StrokeRoundedRect);
  op.rect = rect;
  op.radius_x = radius_x;
  op.radius_y = radius_y;
  op.stroke_width = width;
  set_brush(op, brush);
}

void RecordingCanvas::fill_ellipse(Point center, float radius_x, float radius_y, const Brush& brush) {
  auto& op = record(OpKind::FillEllipse);
  op.center = center;
  op.radius_x = radius_x;
  op.radius_y = radius_y;
  // Centre (50, 40) with radii 10 and 5 gives the bounds 40, 35, 60, 45.
  op.rect = {center.x - radius_x, center.y - radius_y, center.x + radius_x, center.y + radius_y};
  set_brush(op, brush);
}

void RecordingCanvas::stroke_ellipse(Point center, float radius_x, float radius_y, const Brush& brush,
                                     float width) {
  auto& op = record(OpKind::StrokeEllipse);
  op.center = center;
  op.radius_x = radius_x;
  op.radius_y = radius_y;
  // The bounds follow the radii alone; the stroke's width is not added.
  op.rect = {center.x - radius_x, center.y - radius_y, center.x + radius_x, center.y + radius_y};
  op.stroke_width = width;
  set_brush(op, brush);
}

void RecordingCanvas::draw_line(Point from, Point to, const Brush& brush, float width) {
  auto& op = record(OpKind::DrawLine);
  op.from = from;
  op.to = to;
  op.stroke_width = width;
  set_brush(op, brush);
}

void RecordingCanvas::draw_bitmap(const Bitmap& bitmap, Rect dest, float opacity) {
  auto& op = record(OpKind::DrawBitmap);
  op.rect = dest;
  op.opacity = opacity;
  (void)bitmap;
}

void RecordingCanvas::draw_text(const TextLayout& layout, Point origin, const Brush& brush) {
  auto& op = record(OpKind::DrawText);
  op.origin = origin;
  op.text = layout.text();
  op.text_max_width = layout.max_width();
  op.text_max_height = layout.max_height();
  set_brush(op, brush);
}

void RecordingCanvas::draw_text_pieces(std::span<const TextPiece> pieces, Point origin, const Brush& brush) {
  for (const TextPiece& piece : pieces) {
    // A skipped piece leaves no op, so count(OpKind::DrawText) can be lower than the number of
    // pieces.
    if (piece.layout == nullptr || piece.line_count <= 0) continue;
    auto& op = record(OpKind::DrawText);
    op.origin = {origin.x, origin.y + static_cast<float>(piece.dy) / TEXT_UNITS};
    // This is the layout's whole text, not just the piece's lines, so texts() repeats it when
    // several pieces share a layout; the line range below tells them apart.
    op.text = piece.layout->text();
    op.text_max_width = piece.layout->max_width();
    op.text_max_height = piece.layout->max_height();
    op.text_first_line = piece.first_line;
    op.text_line_count = piece.line_count;
    set_brush(op, brush);
  }
}

void RecordingCanvas::push_clip(Rect rect) {
  record(OpKind::PushClip).rect = rect;
  stack_.push_back(OpKind::PushClip);
  ++clip_depth_;
}

void RecordingCanvas::pop_clip() {
  record(OpKind::PopClip);
  // The innermost push must be a clip: after push_clip then push_layer, a pop_clip is an error.
  // The stack and depth then stay as they were, though the PopClip op is already logged.
  if (stack_.empty() || stack_.back() != OpKind::PushClip) {
    if (!frame_error_) frame_error_ = Error{ErrorCode::WrongState, "pop clip without a matching push"};
    return;
  }
  stack_.pop_back();
  --clip_depth_;
}

Status RecordingCanvas::push_layer(const Path& mask, Rect bounds, float opacity) {
  // Unlike begin_draw(), a failed push is not logged and adds nothing to the stack, so the caller
  // must not pop it.
  if (should_fail(FailPoint::Layer)) return fail(ErrorCode::Injected, "layer");
  auto& op = record(OpKind::PushLayer);
  op.path = mask;
  op.rect = bounds;
  op.opacity = opacity;
  stack_.push_back(OpKind::PushLayer);
  ++layer_depth_;
  return {};
}

void RecordingCanvas::pop_layer() {
  record(OpKind::PopLayer);
  if (stack_.empty() || stack_.back() != OpKind::PushLayer) {
    if (!frame_error_) frame_error_ = Error{ErrorCode::WrongState, "pop layer without a matching push"};
    return;
  }
  stack_.pop_back();
  --layer_depth_;
}

// The null pixels mark the view as having no content; encode_jpeg(), for one, answers it with
// InvalidArgument.
FrameView RecordingCanvas::frame() const { return FrameView{nullptr, width_, height_, width_}; }

std::expected<std::unique_ptr<Canvas>, Error> RecordingCanvasFactory::create_canvas(int width, int height) {
  // Counted before the failure check, so created() includes refused attempts.
  ++created_;
  if (fail_next_) {
    fail_next_ = false;
    return fail(ErrorCode::Injected, "create canvas");
  }
  auto canvas = std::make_unique<RecordingCanvas>(width, height);
  // A non-owning pointer, taken before ownership moves to the caller; a failed create leaves the
  // previous one in place.
  last_ = canvas.get();
  return std::unique_ptr<Canvas>(std::move(canvas));
}

}  // namespace qn::gfx
