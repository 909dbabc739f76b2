/*
 * Turns errors into text, brushes into one representative colour, and path calls into data. Each
 * Path call appends one tagged PathSegment, so the list keeps call order and callers must bracket
 * a figure's edges with begin_figure and end_figure. Nothing is drawn here.
 */
#include "gfx/canvas.h"

namespace qn::gfx {

const char* code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::OutOfMemory: return "out of memory";
    case ErrorCode::InvalidArgument: return "invalid argument";
    case ErrorCode::WrongState: return "wrong state";
    case ErrorCode::SurfaceFailed: return "surface failed";
    case ErrorCode::DrawFailed: return "draw failed";
    case ErrorCode::FontFailed: return "font failed";
    case ErrorCode::LayoutFailed: return "layout failed";
    case ErrorCode::DecodeFailed: return "decode failed";
    case ErrorCode::ImageTooLarge: return "image too large";
    case ErrorCode::Injected: return "injected failure";
  }
  // Reached only by a value that matches no enumerator, such as a cast integer.
  return "unknown error";
}

std::string to_string(const Error& e) {
  std::string out = code_name(e.code);
  // DrawFailed with "no surface" gives "draw failed: no surface"; an empty message adds no colon.
  if (!e.message.empty()) {
    out += ": ";
    out += e.message;
  }
  return out;
}

Color Brush::color() const {
  if (const auto* c = std::get_if<Color>(&paint)) return *c;
  // First in list order, not lowest position: stops at 1 then 0 yield the colour at 1. Without
  // stops the result is all zeros.
  if (const auto* l = std::get_if<LinearGradient>(&paint)) return l->stops.empty() ? Color{} : l->stops.front().color;
  const auto& r = std::get<RadialGradient>(paint);
  return r.stops.empty() ? Color{} : r.stops.front().color;
}

void Path::begin_figure(Point start, FigureBegin begin) {
  // Fields this kind doesn't use keep their defaults, so Path equality stays meaningful.
  PathSegment s;
  s.kind = PathSegment::Kind::Begin;
  s.p = start;
  s.begin = begin;
  segments_.push_back(s);
}

void Path::line_to(Point end) {
  PathSegment s;
  s.kind = PathSegment::Kind::Line;
  s.p = end;
  segments_.push_back(s);
}

void Path::cubic_to(Point c1, Point c2, Point end) {
  PathSegment s;
  s.kind = PathSegment::Kind::Cubic;
  s.c1 = c1;
  s.c2 = c2;
  s.p = end;
  segments_.push_back(s);
}

void Path::arc_to(Point end, float radius_x, float radius_y, float rotation_deg, Sweep sweep, ArcSize size) {
  PathSegment s;
  s.kind = PathSegment::Kind::Arc;
  // The arc's start isn't stored; it is the preceding segment's p.
  s.p = end;
  s.radius_x = radius_x;
  s.radius_y = radius_y;
  s.rotation_deg = rotation_deg;
  s.sweep = sweep;
  s.arc_size = size;
  segments_.push_back(s);
}

void Path::end_figure(FigureEnd end) {
  PathSegment s;
  s.kind = PathSegment::Kind::End;
  s.end = end;
  segments_.push_back(s);
}

}  // namespace qn::gfx
