/*
 * Checks how the receive folder is chosen: the trimmed setting wins, else Cubby under the
 * documents folder, else Cubby under the temporary one.
 */
#include "shelf/receive_dir.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_known_folders.h"

namespace qn::shelf {
namespace {

TEST(ReceiveDir, TheTrimmedSettingOrCubbyUnderDocumentsOrTemp) {
  platform::FakeKnownFolders folders;
  folders.docs = "/home/u/Dokumen";
  folders.tmp = "/var/tmp";
  struct Case {
    const char* setting;
    const char* want;
  };
  // Trimming covers Unicode spaces such as U+3000, but only at the ends.
  for (const Case& c : {Case{"", "/home/u/Dokumen/Cubby"}, Case{" \t\n", "/home/u/Dokumen/Cubby"},
                        Case{"  /data/masuk \u3000", "/data/masuk"}, Case{"relatif/folder", "relatif/folder"},
                        Case{"/ada/ tengah ", "/ada/ tengah"}}) {
    EXPECT_EQ(receive_dir(c.setting, folders), std::filesystem::path(c.want)) << c.setting;
  }
  // Neither created nor tested.
  EXPECT_FALSE(std::filesystem::exists("/home/u/Dokumen/Cubby"));

  folders.docs.reset();
  EXPECT_EQ(receive_dir("", folders), std::filesystem::path("/var/tmp/Cubby"));
  // The byte 0xff never occurs in UTF-8, so this documents path counts as missing.
  folders.docs = "/home/u/Dok\xff";
  EXPECT_EQ(receive_dir(" ", folders), std::filesystem::path("/var/tmp/Cubby"));
}

}  // namespace
}  // namespace qn::shelf
