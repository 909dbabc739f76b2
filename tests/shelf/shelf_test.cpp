/*
 * Checks format_size on both sides of each unit boundary: the unit is picked from the bytes before
 * rounding, so 1048575 reads 1024 KB, not 1.0 MB.
 */
#include "shelf/shelf.h"

#include <gtest/gtest.h>

namespace qn::shelf {
namespace {

TEST(FormatSize, BinaryUnitsWithTheirPrecision) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},         {1024, "1 KB"},          {1048575, "1024 KB"},
      {1048576, "1.0 MB"},  {3400000, "3.2 MB"},      {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
      {5368709120, "5.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace qn::shelf
