/*
 * Checks how an executable path becomes a login entry for the desktop, and how that entry is
 * written, replaced and removed. The Exec line is tested twice: against literal text, and by
 * parsing it back with a separate reader that must return the original path and `--silent`. The
 * file tests then run enable and disable on a folder inside a temporary home, looking at content,
 * permissions and leftovers. The last tests cover a missing configuration folder and the lookup of
 * the running program's own path.
 */
#include "platform/linux/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/fake/fake_known_folders.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

// How a desktop reads an Exec value back into arguments: string escapes first, then quoting, then
// field codes. Written from the desktop-entry rules, independent of the writer.
std::optional<std::vector<std::string>> read_exec(const std::string& value) {
  // This layer has to come off first: `\\$` in the file becomes `\$` here, and only then does the
  // quoting pass turn it into `$`.
  std::string s;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      s += value[i];
      continue;
    }
    // A backslash with nothing after it is malformed, as is an unknown escape below.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's': s += ' '; break;
      case 'n': s += '\n'; break;
      case 't': s += '\t'; break;
      case 'r': s += '\r'; break;
      case '\\': s += '\\'; break;
      default: return std::nullopt;
    }
  }
  std::vector<std::string> args;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (s[i] == '"') {
      ++i;
      for (;; ++i) {
        if (i == s.size()) return std::nullopt;
        if (s[i] == '"') break;
        if (s[i] == '\\') {
          if (i + 1 == s.size()) return std::nullopt;
          char n = s[i + 1];
          // Inside quotes a backslash may precede only these four characters; the index then moves
          // on to the escaped one, which is appended as it is.
          if (n != '"' && n != '`' && n != '$' && n != '\\') return std::nullopt;
          ++i;
        } else if (s[i] == '`' || s[i] == '$') {
          return std::nullopt;  // must have been escaped
        }
        arg += s[i];
      }
      ++i;
    } else {
      for (; i < s.size() && s[i] != ' '; ++i) {
        // Unquoted text may not contain reserved characters. `--silent` has none, so it can stand
        // without quotes.
        if (std::string_view("\"'\\><~|&;$*?#()`\t\n").find(s[i]) != std::string_view::npos) return std::nullopt;
        arg += s[i];
      }
    }
    std::string out;  // field codes: only %% may appear
    for (size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] == '%') {
        // A pair such as `100%%` collapses to `100%`, while a lone percent sign, or one followed
        // by a letter as in `%f`, is refused.
        if (k + 1 == arg.size() || arg[k + 1] != '%') return std::nullopt;
        ++k;
      }
      out += arg[k];
    }
    args.push_back(out);
  }
  return args;
}

TEST(AutostartExec, QuotesAndEscapesSoThePathStaysOneArgument) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // The two layers multiply: one backslash in a path is doubled by quoting and again by string
  // escaping, giving four. A dollar sign gets one backslash from quoting, which is then doubled. A
  // newline needs only the string escape `\n`.
  const Case cases[] = {
      {"/usr/bin/quartznook", R"("/usr/bin/quartznook" --silent)"},
      {"/opt/my apps/quartznook", R"("/opt/my apps/quartznook" --silent)"},
      {R"(/x/"q")", R"("/x/\\"q\\"" --silent)"},
      {"/a/$HOME/`id`", R"("/a/\\$HOME/\\`id\\`" --silent)"},
      {"/a/100%/%f", R"("/a/100%%/%%f" --silent)"},
      {R"(/a\b)", R"("/a\\\\b" --silent)"},
      {"/a\nb\tc", R"("/a\nb\tc" --silent)"},
      {R"(/a";rm -rf ~;")", R"("/a\\";rm -rf ~;\\"" --silent)"},
      {"/home/budi/Unduhan/quartzNook ✦/qn", "\"/home/budi/Unduhan/quartzNook ✦/qn\" --silent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto exec = autostart_exec_line(c.path);
    ASSERT_TRUE(exec);
    EXPECT_EQ(*exec, c.exec);
    EXPECT_EQ(read_exec(*exec), (std::vector<std::string>{c.path, "--silent"}));
  }
}

TEST(AutostartExec, RelativeEmptyOrNonUtf8PathsAreRefused) {
  // Besides the relative and empty paths, these are bytes that never occur in UTF-8, an overlong
  // form and an encoded surrogate, so a check of lead and continuation bytes alone would not be
  // enough.
  for (std::string bad : {std::string("quartznook"), std::string(), std::string("/a/\xff\xfe"),
                          std::string("/a/\xc0\xaf"), std::string("/a/\xed\xa0\x80")}) {
    EXPECT_FALSE(autostart_exec_line(bad)) << bad;
  }
}

class AutostartFile : public ::testing::Test {
 protected:
  test::TempDir home;
  FakeKnownFolders folders;
  // Points the configuration folder into the temporary home, so the tests do not touch the real
  // user's autostart entries.
  void SetUp() override { folders.roaming = home.path() / ".config"; }
  std::filesystem::path entry() { return home.path() / ".config" / "autostart" / "quartzNook.desktop"; }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(AutostartFile, WriteRewriteAndDelete) {
  LinuxAutostart autostart(folders);
  EXPECT_FALSE(autostart.is_enabled());

  // The fixture does not create the autostart folder, so enabling has to. The space in the path
  // shows that quoting reaches the file.
  ASSERT_TRUE(autostart.enable("/opt/quartz nook/quartznook"));
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(read(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=quartzNook\n"
            "Exec=\"/opt/quartz nook/quartznook\" --silent\n");
  struct stat st {};
  ASSERT_EQ(::stat(entry().c_str(), &st), 0);
  // The mask leaves just the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(autostart.enable("/usr/bin/quartznook"));
  // The second path is shorter than the first, and the comparison runs to the end of the file, so
  // remains of the longer entry would show.
  EXPECT_EQ(read(entry()).substr(read(entry()).find("Exec=")), "Exec=\"/usr/bin/quartznook\" --silent\n");
  // Only the entry is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry().parent_path()), {}), 1);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_TRUE(autostart.disable());  // already gone
}

TEST_F(AutostartFile, NothingIsWrittenForAPathThatCannotBeAnEntry) {
  LinuxAutostart autostart(folders);
  EXPECT_FALSE(autostart.enable("relative/quartznook"));
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST(AutostartNoFolder, WithoutApplicationDataThereIsNoEntry) {
  // No roaming folder is set here. Disabling fails too, unlike the case above where the folder is
  // known and the entry is already gone.
  FakeKnownFolders none;
  LinuxAutostart autostart(none);
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_FALSE(autostart.enable("/usr/bin/quartznook"));
  EXPECT_FALSE(autostart.disable());
}

TEST(RunningExecutable, IsThisTestProgram) {
  auto exe = running_executable();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  // Tied to the name of the test binary: renaming that target means changing this too.
  EXPECT_EQ(exe->filename(), "qn_platform_tests");
}

}  // namespace
}  // namespace qn::platform
