// The folder dialog and the desktop opener, run against stand-in programs on a PATH of the test's
// own: what arguments they get, and what is made of what they print.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include "platform/linux/folder_picker.h"
#include "platform/linux/launcher.h"
#include "platform/linux/shell.h"
#include "support/desktop.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

// A folder on PATH with shell scripts standing in for the desktop's programs.
class StandIns : public ::testing::Test {
 protected:
  void program(const std::string& name, const std::string& body) {
    const auto path = bin_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // A stand-in that writes each argument on its own line to `name`.args and prints `answer`.
  void recording(const std::string& name, const std::string& answer, int exit_code = 0) {
    program(name, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file(name).string() + "'\nprintf '" +
                      answer + "'\necho 'chatter' >&2\nexit " + std::to_string(exit_code) + "\n");
  }
  std::filesystem::path args_file(const std::string& name) const { return bin_.path() / (name + ".args"); }
  EnvLookup env() const {
    return [this](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "PATH") return "relative/bin::" + bin_.path().string() + ":/usr/bin:/bin";
      return std::nullopt;
    };
  }

  test::TempDir bin_;
};

TEST_F(StandIns, ZenityIsPreferredAndOnlyItsLineEndIsStripped) {
  recording("kdialog", "/kdialog/answer\\n");
  recording("zenity", "  /home/a b/Unduhan \\n");
  auto picker = find_folder_picker(env());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->pick_folder("Pilih Folder Penyimpanan Cubby"), "  /home/a b/Unduhan ");
  EXPECT_EQ(test::file_text(args_file("zenity")),
            "--file-selection\n--directory\n--title=Pilih Folder Penyimpanan Cubby\n");
  EXPECT_FALSE(std::filesystem::exists(args_file("kdialog")));
}

TEST_F(StandIns, KDialogStandsInWithoutZenity) {
  recording("kdialog", "/srv/masuk\\n");
  auto picker = find_folder_picker(env());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->pick_folder("Pilih Folder Penyimpanan Cubby"), "/srv/masuk");
  EXPECT_EQ(test::file_text(args_file("kdialog")),
            "--title\nPilih Folder Penyimpanan Cubby\n--getexistingdirectory\n");
}

TEST_F(StandIns, NoDialogProgramIsNoPicker) {
  // Not executable, a folder of that name, and a relative PATH entry do not count.
  std::ofstream(bin_.path() / "zenity") << "#!/bin/sh\n";
  std::filesystem::create_directory(bin_.path() / "kdialog");
  EnvLookup only_ours = [this](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "PATH") return bin_.path().string() + ":.";
    return std::nullopt;
  };
  EXPECT_EQ(find_folder_picker(only_ours), nullptr);
  EXPECT_EQ(find_program("zenity", only_ours), std::nullopt);
  EXPECT_EQ(find_program("sh", [](const char*) { return std::nullopt; }), std::nullopt);
}

TEST_F(StandIns, ACancelledOrFailedDialogGivesNothing) {
  recording("zenity", "/chosen\\n", 1);
  EXPECT_EQ(find_folder_picker(env())->pick_folder("t"), std::nullopt);
  // A dialog that is gone before it answers.
  LinuxFolderPicker missing(bin_.path() / "absent", FolderDialog::Zenity);
  EXPECT_EQ(missing.pick_folder("t"), std::nullopt);
}

TEST(FolderAnswer, OneTrailingLineEndGoesAndAnythingNotUtf8IsNothing) {
  EXPECT_EQ(LinuxFolderPicker::read_answer("/a\n"), "/a");
  EXPECT_EQ(LinuxFolderPicker::read_answer("/a\n\n"), "/a\n");
  EXPECT_EQ(LinuxFolderPicker::read_answer("/a \t"), "/a \t");
  EXPECT_EQ(LinuxFolderPicker::read_answer(""), "");
  EXPECT_EQ(LinuxFolderPicker::read_answer("/Dok\xff\n"), std::nullopt);
}

TEST_F(StandIns, TheOpenerGetsTheFolderOrLinkAsItsOneArgument) {
  // Each run of the opener writes its argument count and arguments to a file of its own: the runs
  // go on side by side, in no set order.
  const auto calls = bin_.path() / "calls";
  std::filesystem::create_directory(calls);
  program("xdg-open", "printf '%s\\n' \"$#\" \"$@\" > \"$(mktemp -p '" + calls.string() +
                          "' run.XXXXXX)\"\necho noise >&2\n");
  LinuxShell shell(env());
  EXPECT_TRUE(shell.open("/home/a b/Dokumen/Cubby; rm -rf ~"));
  EXPECT_TRUE(shell.open_uri("mailto:halo@quartznook.example?subject=quartzNook%20Feedback"));
  // A relative path or a text that is no link never reaches the opener, so nothing it gets can
  // read as an option.
  EXPECT_FALSE(shell.open("-rf"));
  EXPECT_FALSE(shell.open("Dokumen/Cubby"));
  EXPECT_FALSE(shell.open_uri("--help"));
  EXPECT_FALSE(shell.open_uri("/home/x"));
  const std::multiset<std::string> want = {"1\n/home/a b/Dokumen/Cubby; rm -rf ~\n",
                                           "1\nmailto:halo@quartznook.example?subject=quartzNook%20Feedback\n"};
  // The opener runs on its own; wait for both runs to have written what they got.
  std::multiset<std::string> got;
  const bool both = test::eventually([&] {
    got.clear();
    for (const auto& f : std::filesystem::directory_iterator(calls)) got.insert(test::file_text(f.path()));
    return got == want;
  });
  std::string seen;
  for (const auto& g : got) seen += "[" + g + "]";
  EXPECT_TRUE(both) << seen;
}

TEST(LinuxShellUri, TheSchemeRule) {
  EXPECT_TRUE(LinuxShell::is_uri("mailto:a@b"));
  EXPECT_TRUE(LinuxShell::is_uri("https://example.org"));
  EXPECT_TRUE(LinuxShell::is_uri("x-scheme+1.a:rest"));
  EXPECT_FALSE(LinuxShell::is_uri(":nothing"));
  EXPECT_FALSE(LinuxShell::is_uri("1abc:x"));
  EXPECT_FALSE(LinuxShell::is_uri("-x:y"));
  EXPECT_FALSE(LinuxShell::is_uri("no scheme"));
}

TEST(LinuxShellMissing, NoOpenerIsAFailure) {
  LinuxShell shell([](const char*) -> std::optional<std::string> { return "/nonexistent"; });
  EXPECT_FALSE(shell.open("/tmp"));
}

}  // namespace
}  // namespace qn::platform
