#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/linux/launcher.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program that writes each argument it got on its own line; the path has a blank and a quote in it,
// so a shell in between would split or choke on it.
TEST(LinuxLauncher, ProgramGetsExactlyItsArgumentsWithoutAShell) {
  test::TempDir dir;
  auto program = dir.path() / "my installer's.sh";
  auto out = dir.path() / "args.txt";
  {
    std::ofstream s(program);
    s << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::vector<std::string> args{"/SILENT", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS", "a b;$(x)"};
  auto pid = LinuxLauncher::spawn(program, args);
  ASSERT_TRUE(pid) << pid.error();
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(out), program.string() + "\n/SILENT\n/CLOSEAPPLICATIONS\n/RESTARTAPPLICATIONS\na b;$(x)\n");
}

TEST(LinuxLauncher, MissingOrNonExecutableProgramGivesTheSystemsText) {
  test::TempDir dir;
  LinuxLauncher launcher;
  std::vector<std::string> none;
  auto missing = launcher.start(dir.path() / "absent.exe", none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto plain = dir.path() / "plain.exe";
  std::ofstream(plain) << "MZ";
  auto denied = launcher.start(plain, none);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Permission denied");
}

}  // namespace
}  // namespace qn::platform
