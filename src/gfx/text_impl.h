#pragma once
// Private to the gfx layer: what a TextLayout holds, so the Cairo canvas can draw it.

#include <pango/pango.h>

#include <memory>
#include <string>

#include "gfx/text.h"

namespace qn::gfx {

struct TextFaults;

struct TextLayout::Impl {
  PangoLayout* layout = nullptr;  // owned
  std::string text;
  float max_width = 1, max_height = 1;
  TextFormat format;
  WordWrapping wrapping = WordWrapping::NoWrap;
  Trimming trimming = Trimming::None;
  std::shared_ptr<TextFaults> faults;
  std::uint64_t serial = 0;  // renewed by apply()

  Impl(TextFormat f) : format(std::move(f)) {}
  ~Impl();
  // Applies wrapping and trimming to the Pango layout.
  void apply();
};

}  // namespace qn::gfx
