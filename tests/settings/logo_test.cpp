// The logo compiled into the program: its format, and that it is the committed asset, which its
// generator draws again byte for byte.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/logo.h"
#include "support/temp_dir.h"

extern char** environ;

namespace qn::settings {
namespace {

const char* const ASSET = QN_SOURCE_DIR "/assets/images/logo_white_64.rgba";

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Logo, IsA64By64WhiteShapeOnTransparency) {
  const RgbaImage logo = logo_image();
  EXPECT_EQ(logo.width, 64);
  EXPECT_EQ(logo.height, 64);
  ASSERT_EQ(logo.pixels.size(), 16384u);
  int transparent = 0;
  int opaque = 0;
  int edge = 0;
  for (size_t i = 0; i < logo.pixels.size(); i += 4) {
    const auto a = logo.pixels[i + 3];
    // Every pixel is white, the transparent ones too: linear filtering mixes neighbours' colours
    // before the alpha, and a dark invisible pixel would leave a grey seam around the shape.
    ASSERT_EQ(logo.pixels[i], 255) << "pixel " << i / 4;
    ASSERT_EQ(logo.pixels[i + 1], 255) << "pixel " << i / 4;
    ASSERT_EQ(logo.pixels[i + 2], 255) << "pixel " << i / 4;
    if (a == 0) {
      ++transparent;
    } else if (a == 255) {
      ++opaque;
    } else {
      ++edge;
    }
  }
  EXPECT_GT(transparent, 0);
  EXPECT_GT(opaque, 0);
  // Anti-aliased: the outline has partly covered pixels.
  EXPECT_GT(edge, 0);
  // Nothing touches the border, so clamped edges repeat transparency.
  for (int k = 0; k < 64; ++k) {
    for (size_t px : {static_cast<size_t>(k), static_cast<size_t>(63 * 64 + k), static_cast<size_t>(k * 64),
                      static_cast<size_t>(k * 64 + 63)}) {
      EXPECT_EQ(logo.pixels[px * 4 + 3], 0) << "border pixel " << px;
    }
  }
}

TEST(Logo, TheProgramCarriesTheCommittedAsset) {
  const auto file = read_file(ASSET);
  const RgbaImage logo = logo_image();
  ASSERT_EQ(file.size(), 16384u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), logo.pixels.begin(), logo.pixels.end()));
}

TEST(Logo, TheGeneratorDrawsTheCommittedAssetAgain) {
  qn::test::TempDir dir;
  const std::string out = (dir.path() / "logo.rgba").string();
  std::vector<std::string> argv{"python3", QN_SOURCE_DIR "/scripts/make_logo.py", out};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, args.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(out), read_file(ASSET));
}

}  // namespace
}  // namespace qn::settings
