#include "gfx/font_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qn::gfx {
namespace {

// scripts/setup installs both families.
TEST(FontFiles, FindsTheInstalledFallbackFamiliesByName) {
  const auto dejavu = find_system_font("DejaVu Sans");
  ASSERT_TRUE(dejavu.has_value());
  EXPECT_TRUE(std::filesystem::exists(dejavu->path)) << dejavu->path;
  // The regular face, not the bold, oblique or condensed one.
  EXPECT_EQ(dejavu->path.filename(), "DejaVuSans.ttf");

  // Found by any of its names, in any case; the collection's first face is the proportional one.
  const auto cjk = find_system_font("wenquanyi micro hei");
  ASSERT_TRUE(cjk.has_value());
  EXPECT_EQ(cjk->index, 0);
  EXPECT_TRUE(std::filesystem::exists(cjk->path)) << cjk->path;
}

TEST(FontFiles, ANearestMatchOfAnotherFamilyIsNotTaken) {
  EXPECT_FALSE(find_system_font("No Such Family Anywhere").has_value());
  EXPECT_FALSE(find_system_font("").has_value());
}

}  // namespace
}  // namespace qn::gfx
