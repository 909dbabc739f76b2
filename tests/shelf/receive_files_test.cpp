/*
 * Covers the path from a name sent by a peer to a file on disk, plus the small helpers around it.
 * A name is first made harmless by sanitize_relative_path, and unique_target_path then finds a
 * free place for it under the receive folder. The second step reads the disk but creates nothing,
 * so names already promised to other files have to be passed in by the caller. The remaining tests
 * cover transfer ids, the choice and comparison of folders, the kind and label of an item, and the
 * order of names.
 */
#include "shelf/receive_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "platform/fake/fake_known_folders.h"
#include "support/temp_dir.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;

// Makes missing parent folders first, since an ofstream cannot create them and would fail
// silently. The temporary stream closes at the end of its statement, so the file is on disk when
// this returns.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(SanitizeRelativePath, PeerNamesStayInsideTheFolder) {
  // Both slashes separate components, and empty, . and .. components are dropped, not resolved.
  // Unwanted characters become one underscore each, counted by character: \xc2\x85 is the single
  // control character U+0085. Direction marks go too, as U+202E would make the name ending in
  // fdp.exe display as if it ended in exe.pdf. Device names are matched without regard to case on
  // the part before the first dot, so aux.tar.gz gets a prefix but auxiliary.txt does not.
  const std::pair<std::string, std::string> cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"../../Windows/win.ini", "Windows/win.ini"},
      {"C:\\Users\\x\\a.txt", "C_/Users/x/a.txt"},
      {"/etc/passwd", "etc/passwd"},
      {"Album/Day 1/photo.jpg", "Album/Day 1/photo.jpg"},
      {"report.pdf. ", "report.pdf"},
      {"  spaced  /  name.txt  ", "spaced/name.txt"},
      {"a?b*c:d<e>f|g\"h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"tab\there\x7f\xc2\x85.txt", "tab_here__.txt"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"con.txt", "_con.txt"},
      {"LPT9", "_LPT9"},
      {"auxiliary.txt", "auxiliary.txt"},
      {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
      {"\u2066a\u2069\u202A\u202B\u202C\u202D\u2067\u2068.txt", "_a_______.txt"},
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"", "file.bin"},
      {"/", "file.bin"},
      {"./..", "file.bin"},
      {"   ", "file.bin"},
      {"...", "file.bin"},
      // Deeper than eight: the first seven folders and the file's own name.
      {"a/b/c/d/e/f/g/h/i/j.txt", "a/b/c/d/e/f/g/j.txt"},
      {"a/b/c/d/e/f/g/h.txt", "a/b/c/d/e/f/g/h.txt"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(sanitize_relative_path(name), fs::path(want)) << name;
}

TEST(SanitizeRelativePath, LongNamesAreCut) {
  EXPECT_EQ(sanitize_relative_path(std::string(200, 'a')), fs::path(std::string(120, 'a')));
  // Replacements count before the reserved-name prefix is added.
  EXPECT_EQ(sanitize_relative_path("con." + std::string(196, '?')).string().size(), 121u);
  // 120 three-byte characters would pass what a Linux name holds: cut at 200 bytes, on a character.
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "\xe6\x97\xa5";  // 日
  const std::string cut = sanitize_relative_path(wide).string();
  // The 360 bytes are cut at 200, but 200 is not a multiple of three: 66 whole characters fit,
  // which is 198 bytes.
  EXPECT_EQ(cut.size(), 198u);
  EXPECT_EQ(cut.substr(0, 3), "\xe6\x97\xa5");
}

TEST(UniqueTargetPath, NumberedNamesNeverOverwrite) {
  test::TempDir dir;
  TestClock clock;
  const fs::path& d = dir.path();
  EXPECT_EQ(unique_target_path(d, "photo.jpg", clock), d / "photo.jpg");
  touch(d / "photo.jpg");
  EXPECT_EQ(unique_target_path(d, "photo.jpg", clock), d / "photo (2).jpg");
  touch(d / "photo (2).jpg");
  EXPECT_EQ(unique_target_path(d, "photo.jpg", clock), d / "photo (3).jpg");

  // The number goes before the last extension only. A leading dot does not start an extension, and
  // a bare dot at the end is dropped once a number is added.
  const std::pair<const char*, const char*> cases[] = {
      {"notes", "notes (2)"},
      {"archive.tar.gz", "archive.tar (2).gz"},
      {".profile", ".profile (2)"},
      {"trail.", "trail (2)"},
  };
  for (const auto& [name, next] : cases) {
    touch(d / name);
    EXPECT_EQ(unique_target_path(d, name, clock), d / next) << name;
  }
  // The existing real folder is kept, and only the file in it gets a number.
  touch(d / "Album" / "a.png");
  EXPECT_EQ(unique_target_path(d, "Album/a.png", clock), d / "Album" / "a (2).png");
  // A missing folder makes the name look free; the receiver creates the folder.
  EXPECT_EQ(unique_target_path(d, "new/x.bin", clock), d / "new" / "x.bin");
}

TEST(UniqueTargetPath, NamesPromisedElsewhereCountAsTaken) {
  test::TempDir dir;
  TestClock clock;
  const fs::path promised = dir.path() / "a.txt";
  // Nothing is on the disk here, so the number (2) can come only from this callback. It is asked
  // with the full path, not the bare name.
  auto taken = [&](const fs::path& p) { return p == promised; };
  EXPECT_EQ(unique_target_path(dir.path(), "a.txt", clock, taken), dir.path() / "a (2).txt");
}

TEST(UniqueTargetPath, AllNumbersTakenGivesATransferIdWithoutExtension) {
  test::TempDir dir;
  TestClock clock;
  // Refusing every name proves that the search is bounded. The fallback is returned although this
  // callback would refuse it as well, so its uniqueness rests on the transfer id.
  auto taken = [](const fs::path&) { return true; };
  const std::string name = unique_target_path(dir.path(), "photo.jpg", clock, taken).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("photo_[0-9a-f]+-[0-9a-f]+"))) << name;
}

// One offer of many files of one name: the names are those of the search without memory (the lowest
// free n), but each name is looked at once, not every earlier one again for every file.
TEST(UniqueTargetPath, AnOfferOfOneNameLooksAtEachNameOnce) {
  qn::test::TempDir dir;
  TestClock clock;
  touch(dir.path() / "same (3).bin");
  // A search that starts again at the first name for each file would need about 1000 * 1001 / 2,
  // or 500,000 looks.
  constexpr int FILES = 1000;
  std::set<std::string> promised;
  size_t looks = 0;
  auto taken = [&](const fs::path& p) {
    ++looks;
    return promised.contains(p.string());
  };
  // Carries what was learnt from one call to the next, so the same object must be passed for all
  // files of an offer.
  NameSearch search;
  std::vector<fs::path> chosen;
  for (int i = 0; i < FILES; ++i) {
    chosen.push_back(unique_target_path(dir.path(), "same.bin", clock, taken, &search));
    promised.insert(chosen.back().string());
  }
  EXPECT_EQ(chosen[0], dir.path() / "same.bin");
  EXPECT_EQ(chosen[1], dir.path() / "same (2).bin");
  EXPECT_EQ(chosen[2], dir.path() / "same (4).bin") << "the one on the disk is passed over";
  // From the third file on, file i gets number i + 2 because (3) is skipped; the last has i = 999
  // and so number 1001.
  EXPECT_EQ(chosen[FILES - 1], dir.path() / fmt::format("same ({}).bin", FILES + 1));
  EXPECT_LE(looks, size_t{2 * FILES}) << "linear in the files of the offer";

  // The same names as a search without memory gives, one file at a time.
  std::set<std::string> again;
  for (int i = 0; i < 50; ++i) {
    const fs::path p = unique_target_path(dir.path(), "same.bin", clock,
                                          [&](const fs::path& q) { return again.contains(q.string()); });
    EXPECT_EQ(p, chosen[static_cast<size_t>(i)]);
    again.insert(p.string());
  }
}

// A link or a file where a folder is wanted is a taken name: the folder is numbered like a file,
// and a real folder on the way is used as it is.
TEST(UniqueTargetPath, FoldersOnTheWayAreNeverLinks) {
  qn::test::TempDir dir;
  TestClock clock;
  const fs::path elsewhere = dir.path() / "elsewhere";
  const fs::path in = dir.path() / "in";
  fs::create_directories(elsewhere);
  fs::create_directories(in / "real");
  fs::create_directory_symlink(elsewhere, in / "lnk");
  fs::create_directory_symlink(elsewhere, in / "two");
  fs::create_directory_symlink(elsewhere, in / "two (2)");
  touch(in / "doc.d");
  // This link points at a file that does not exist. A check that follows links would call the name
  // free, and writing there would create the file in the other folder, so the link itself must
  // count as taken.
  fs::create_symlink(elsewhere / "x", in / "last.txt");
  // Only the component that is in the way is numbered: lnk/deep/er.txt becomes lnk
  // (2)/deep/er.txt. For two, the first numbered name is a link as well, so the search goes on to
  // (3).
  const std::pair<std::string, std::string> cases[] = {
      {"lnk/evil.txt", "lnk (2)/evil.txt"},       {"two/evil.txt", "two (3)/evil.txt"},
      {"doc.d/a.txt", "doc (2).d/a.txt"},         {"real/a.txt", "real/a.txt"},
      {"lnk/deep/er.txt", "lnk (2)/deep/er.txt"}, {"last.txt", "last (2).txt"},
  };
  for (const auto& [name, want] : cases) {
    // A fresh search for each case keeps one case's findings out of the next. The call without one
    // must give the same path, since the memory may only save work.
    NameSearch search;
    EXPECT_EQ(unique_target_path(in, name, clock, {}, &search), in / want) << name;
    EXPECT_EQ(unique_target_path(in, name, clock), in / want) << name << " without a search";
  }
}

TEST(NewTransferId, UnixMillisAndCounterInHex) {
  TestClock clock;
  clock.set_unix_millis(0x18b2c3d4e5f);
  const std::string a = new_transfer_id(clock), b = new_transfer_id(clock);
  EXPECT_TRUE(a.starts_with("18b2c3d4e5f-")) << a;
  EXPECT_NE(a, b);
  // The time takes 11 digits and the dash one, so the counter starts at index 12. It tells apart
  // ids made in the same millisecond.
  EXPECT_EQ(std::stoull(b.substr(12), nullptr, 16), std::stoull(a.substr(12), nullptr, 16) + 1);
  clock.set_unix_millis(-5);
  // A clock before 1970 counts as 0, which keeps a minus sign or a huge wrapped number out of the
  // id.
  EXPECT_TRUE(new_transfer_id(clock).starts_with("0-"));
}

TEST(ReceiveDir, ConfiguredOrTheDefaultFolder) {
  platform::FakeKnownFolders folders;
  folders.docs = "/home/u/Documents";
  folders.tmp = "/tmp/x";
  EXPECT_EQ(receive_dir("", folders), fs::path("/home/u/Documents/Cubby"));
  EXPECT_EQ(receive_dir(" \t ", folders), fs::path("/home/u/Documents/Cubby"));
  EXPECT_EQ(receive_dir("  /data/in  ", folders), fs::path("/data/in"));
  EXPECT_EQ(receive_dir("relative/in", folders), fs::path("relative/in"));
  folders.docs.reset();
  EXPECT_EQ(receive_dir("", folders), fs::path("/tmp/x/Cubby"));
}

TEST(ReceiveDir, WithoutKnownFoldersOnlyTheConfiguredOne) {
  // Nobody handed the folders over: no default folder is made up from the system's.
  EXPECT_EQ(receive_dir("  /data/in  ", nullptr), fs::path("/data/in"));
  // An empty path means that there is no folder, so a caller has to check for it before joining a
  // name to it.
  EXPECT_EQ(receive_dir("", nullptr), fs::path());
  EXPECT_EQ(receive_dir(" \t ", nullptr), fs::path());
}

// The comparison works on the spelling alone, as these folders need not exist. Doubled slashes, a
// . component and a trailing slash do not count, while in and in2 differ as whole components.
TEST(SameFolder, ComponentByComponent) {
  EXPECT_TRUE(same_folder("/data/in", "/data/in/"));
  EXPECT_TRUE(same_folder("/data//in", "/data/./in"));
  EXPECT_FALSE(same_folder("/data/in", "/data/in2"));
  EXPECT_FALSE(same_folder("/data/in", "data/in"));
}

TEST(ReceivedFileKind, ByTypeThenExtension) {
  // A known type wins over the extension, whatever its case, but text without a slash is no such
  // type. For other types the extension of the last component decides, so the .txt of a parent
  // folder and the leading dot of .profile do not count.
  const std::tuple<const char*, const char*, ShelfItemKind> cases[] = {
      {"TEXT/Plain", "x.bin", ShelfItemKind::Text},
      {"text", "x.bin", ShelfItemKind::File},
      {"image/png", "x.bin", ShelfItemKind::Media},
      {"video/mp4", "x", ShelfItemKind::Media},
      {"audio/ogg", "x", ShelfItemKind::Media},
      {"application/octet-stream", "clip.MP4", ShelfItemKind::Media},
      {"application/octet-stream", "notes.md", ShelfItemKind::Text},
      {"", "data.bin", ShelfItemKind::File},
      {"", "README", ShelfItemKind::File},
      {"", ".profile", ShelfItemKind::File},
      {"", "dir.txt/inner", ShelfItemKind::File},
  };
  for (const auto& [type, path, kind] : cases) EXPECT_EQ(received_file_kind(type, path), kind) << type << " " << path;
}

TEST(TextLabel, FirstLineTrimmedAndCut) {
  EXPECT_EQ(text_label("Halo dunia\nbaris dua"), "Halo dunia");
  EXPECT_EQ(text_label("  padded  \r\nnext"), "padded");
  // The first line is taken before trimming. Here it holds only \r and trims to nothing, so the
  // default label is used and the second line is not looked at.
  EXPECT_EQ(text_label("\r\n  Halo dunia  \r\nbaris dua"), "Teks");
  EXPECT_EQ(text_label(""), "Teks");
  EXPECT_EQ(text_label(std::string(50, 'x')), std::string(36, 'x'));
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "é";
  EXPECT_EQ(text_label(accents).size(), 72u);  // 36 characters of two bytes
}

TEST(CmpIgnoreCase, LowerCasedBytes) {
  EXPECT_TRUE(cmp_ignore_case("Alice", "bob"));
  EXPECT_FALSE(cmp_ignore_case("bob", "Alice"));
  EXPECT_TRUE(cmp_ignore_case("zed", "Émile"));  // é sorts after z
  EXPECT_TRUE(cmp_ignore_case("ab", "ABC"));
  // Equal names must give false in both directions, because std::sort requires a strict order.
  EXPECT_FALSE(cmp_ignore_case("Same", "same"));
}

}  // namespace
}  // namespace qn::shelf
