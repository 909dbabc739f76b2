/*
 * Asks fontconfig for its best regular match to a family name, then accepts it only if the matched
 * face carries that name, compared without ASCII case.
 */
#include "gfx/font_files.h"

#include <fontconfig/fontconfig.h>

#include <string>

#include "base/ascii.h"

namespace qn::gfx {

std::optional<FontFile> find_system_font(std::string_view family) {
  // The view need not end in a zero byte, which the C string calls rely on.
  const std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  // Both substitutions must precede FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return std::nullopt;

  std::optional<FontFile> found;
  bool same_family = false;
  FcChar8* value = nullptr;
  // A face lists every name of its family (localised ones too); any of them may be the one asked for.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    if (ascii_iequal(reinterpret_cast<const char*>(value), family)) same_family = true;
  }
  FcChar8* file = nullptr;
  int index = 0;
  if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    (void)FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // The path must be built before the match is destroyed, as `file` points into that pattern.
    found = FontFile{reinterpret_cast<const char*>(file), index};
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace qn::gfx
