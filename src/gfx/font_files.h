#pragma once
// Font files of the system, found through fontconfig by family name, for users that load fonts
// themselves (the settings window's atlas) rather than through the text engine.
#include <filesystem>
#include <optional>
#include <string_view>

namespace qn::gfx {

struct FontFile {
  std::filesystem::path path;
  int index = 0;  // the face within a collection (.ttc)
};

// The regular upright face of `family`, or nothing when no installed font has that family name:
// fontconfig's nearest match of another family does not count, so a caller never merges glyphs of a
// font it did not ask for.
std::optional<FontFile> find_system_font(std::string_view family);

}  // namespace qn::gfx
