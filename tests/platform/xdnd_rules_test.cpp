// The parts of XDND that need no X server: file lists both ways and the drag source's answers.
#include "platform/linux/xdnd_rules.h"

#include <gtest/gtest.h>

namespace qn::platform {
namespace {

using Entries = std::vector<std::optional<std::filesystem::path>>;

// The input mixes CRLF, a bare LF and a last line with no ending, and the lines still split the
// same way.
TEST(ParseUriList, FileUrisOfThisMachineInOrderAndEverythingElseEmptyInItsPlace) {
  const std::string list =
      "file:///home/u/A%20b.txt\r\n"
      "# a comment\r\n"
      "http://example.com/x\r\n"
      "file://localhost/tmp/caf%C3%A9\r\n"
      "\r\n"
      "file://desk/srv/share\n"
      "file://elsewhere/etc/passwd\r\n"
      "FILE:/var/log\r\n"
      "file:///bad%2\r\n"
      "file:///nul%00here\r\n"
      "file:///q?x=1\r\n"
      "file:relative\r\n"
      "file:///last";
  // Thirteen lines give eleven entries: the comment and the blank line take no place, while each
  // refused URI keeps one as nullopt. The four nullopts in a row are the cut-off escape, the
  // encoded NUL, the query and the relative path.
  EXPECT_EQ(parse_uri_list(list, "desk"),
            (Entries{"/home/u/A b.txt", std::nullopt, "/tmp/caf\xc3\xa9", "/srv/share", std::nullopt, "/var/log",
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/last"}));
  EXPECT_EQ(parse_uri_list("file://desk/x", ""), (Entries{std::nullopt})) << "no host name known: only localhost";
  EXPECT_TRUE(parse_uri_list("", "desk").empty());
  EXPECT_TRUE(parse_uri_list("\r\n\r\n# nothing\r\n", "desk").empty());
}

// The é is two bytes in UTF-8, so it becomes two escapes.
TEST(FileUri, PathBytesArePercentEncodedButTheSlashes) {
  EXPECT_EQ(file_uri("/home/u/Foto liburan/a+b#1.jpg"), "file:///home/u/Foto%20liburan/a%2Bb%231.jpg");
  EXPECT_EQ(file_uri("/tmp/caf\xc3\xa9"), "file:///tmp/caf%C3%A9");
  // What one side writes, the other reads back.
  const std::filesystem::path odd = "/tmp/100% sure/\x01\x7f name";
  // An empty host name is enough here, since file_uri writes none. The path holds a literal
  // percent sign, a space and two control bytes.
  EXPECT_EQ(parse_uri_list(file_uri(odd) + "\r\n", ""), (Entries{odd}));
}

// Escape outranks the button: with the first argument true, the second makes no difference.
TEST(DragStep, EscapeCancelsTheLeftButtonHeldGoesOnAndLettingItGoDrops) {
  EXPECT_EQ(drag_step(true, true), DragStep::Cancel);
  EXPECT_EQ(drag_step(true, false), DragStep::Cancel);
  EXPECT_EQ(drag_step(false, true), DragStep::Continue);
  EXPECT_EQ(drag_step(false, false), DragStep::Drop);
}

}  // namespace
}  // namespace qn::platform
