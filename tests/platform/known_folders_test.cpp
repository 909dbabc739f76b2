/*
 * Checks how the roaming data, documents and temp folders are derived from environment variables.
 * Each test supplies its variables through a FakeEnv, so the user's own settings do not decide the
 * answers. The documents test also rewrites a user-dirs.dirs file and changes variables under one
 * live object, so neither source may be cached between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/known_folders.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

using test::FakeEnv;

TEST(KnownFolders, RoamingDataPrefersXdgConfigHomeThenHome) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}}, "/x/conf"},
      {{{"HOME", "/home/u"}}, "/home/u/.config"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config"},
      // A relative value is not a usable base folder.
      {{{"XDG_CONFIG_HOME", "rel/conf"}, {"HOME", "/home/u"}}, "/home/u/.config"},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeEnv env{c.vars};
    LinuxKnownFolders folders(env.lookup());
    EXPECT_EQ(folders.roaming_app_data(), c.expected);
  }
}

TEST(KnownFolders, DocumentsFromEnvironmentUserDirsOrHome) {
  // The process id keeps test processes running side by side out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("qn-kf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The block closes the stream, so the text is written out before documents() reads it.
    std::ofstream f(dir / "user-dirs.dirs");
    f << "# written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumen\"\n";
  }
  FakeEnv env{{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", dir.string()}}};
  LinuxKnownFolders folders(env.lookup());
  EXPECT_EQ(folders.documents(), std::filesystem::path("/home/u/Dokumen"));

  {
    std::ofstream f(dir / "user-dirs.dirs");
    f << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  }
  EXPECT_EQ(folders.documents(), std::filesystem::path("/srv/docs"));

  // The file still says /srv/docs, so this shows the variable winning over it.
  env.vars["XDG_DOCUMENTS_DIR"] = "/env/docs";
  EXPECT_EQ(folders.documents(), std::filesystem::path("/env/docs"));

  std::filesystem::remove_all(dir);
  // With the file deleted too, only HOME is left to build on: /home/u gives /home/u/Documents.
  env.vars.erase("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(folders.documents(), std::filesystem::path("/home/u/Documents"));

  FakeEnv empty;
  LinuxKnownFolders none(empty.lookup());
  EXPECT_EQ(none.documents(), std::nullopt);
}

TEST(KnownFolders, TempFromTmpdirElseTmp) {
  FakeEnv env{{{"TMPDIR", "/var/tmp/x"}}};
  EXPECT_EQ(LinuxKnownFolders(env.lookup()).temp(), std::filesystem::path("/var/tmp/x"));
  // A relative TMPDIR counts as unset, so the answer does not depend on the working directory.
  FakeEnv relative{{{"TMPDIR", "tmp"}}};
  EXPECT_EQ(LinuxKnownFolders(relative.lookup()).temp(), std::filesystem::path("/tmp"));
  FakeEnv none;
  EXPECT_EQ(LinuxKnownFolders(none.lookup()).temp(), std::filesystem::path("/tmp"));
}

}  // namespace
}  // namespace qn::platform
