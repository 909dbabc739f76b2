#include "app/config_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/flags.h"
#include "platform/fake/fake_known_folders.h"
#include "support/deadline.h"
#include "support/fork_child.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;
using K = PageKind;

// Written out by hand: the file a save of the defaults must produce, byte for byte.
constexpr std::string_view DEFAULTS_FILE = R"({
  "launch_on_startup": false,
  "minimal_notch": false,
  "mode": "Classic",
  "width": 132.0,
  "height": 30.0,
  "font_size": 13.5,
  "radius_bottom": 12.0,
  "flare": 10.0,
  "thin_border": false,
  "border_width": 1.0,
  "border_opacity": 0.18,
  "clock_24h": true,
  "show_clock": true,
  "show_date": false,
  "show_laptop_battery": false,
  "show_bluetooth_battery": false,
  "hover_expand": true,
  "hover_delay_ms": 240,
  "hide_in_games": true,
  "browser_peek": true,
  "pages": [
    {
      "id": "ClockCalendar",
      "enabled": true
    },
    {
      "id": "Media",
      "enabled": true
    },
    {
      "id": "Prayer",
      "enabled": true
    },
    {
      "id": "Shelf",
      "enabled": true
    },
    {
      "id": "Timer",
      "enabled": true
    },
    {
      "id": "OrvexAi",
      "enabled": true
    }
  ],
  "hud_volume": true,
  "hud_capslock": true,
  "hud_battery": true,
  "hud_bluetooth": true,
  "hud_usb_device": true,
  "hud_prayer": true,
  "prayer_auto_location": true,
  "prayer_city": "Jakarta",
  "prayer_country": "Indonesia",
  "prayer_method": 20,
  "lyrics_offset_secs": 0.45,
  "lyrics_word_highlight": true,
  "lyrics_smart_sync": true,
  "localsend_enabled": false,
  "localsend_alias": "Cubby",
  "localsend_port": 53318,
  "localsend_max_mb": 250,
  "localsend_save_dir": "",
  "sumopod_api_key": "",
  "orvex_ai_web_search": false,
  "parley_public_apis": true,
  "parley_style": "galak_asik"
})";

class TempRoaming : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qn-config-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    folders_.roaming = root_ / "roaming";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file() const { return root_ / "roaming" / "quartzNook" / "config.json"; }
  void write_file(std::string_view text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read_back() const { return read_text(file()); }
  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the file's folder other than config.json (temporaries left behind, copies).
  std::vector<std::string> others_in(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "config.json") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Makes every temporary file left in the folder look a minute old: old enough for a save to take
  // it for one a dead writer left (a fresh one may belong to a writer still starting).
  void age_leftovers(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename() == "config.json") continue;
      const timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
      ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
  // load_config in a child process that a guard alarm ends after 10 s (stretched by the deadline
  // scale): a load that blocks or dies fails the test instead of hanging it. 0 when the child got
  // the defaults.
  int load_gives_defaults_in_child() {
    return test::in_child([&] {
      ::alarm(static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(test::scaled(std::chrono::seconds(10))).count()));
      return load_config(folders_) == AppConfig::defaults() ? 0 : 1;
    });
  }

  fs::path root_;
  platform::FakeKnownFolders folders_;
};

TEST(SerializeConfig, DefaultsAreTheGoldenBytes) {
  const std::string bytes = serialize_config(AppConfig::defaults());
  EXPECT_EQ(bytes, DEFAULTS_FILE);
  EXPECT_EQ(bytes.size(), 1456u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 69);  // 70 lines, no final line break
}

TEST(SerializeConfig, NonFiniteFloatsBecomeBoundsOrDefaultsNeverNull) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  AppConfig c;
  c.width = inf;
  c.height = -inf;
  c.font_size = std::nanf("");
  c.lyrics_offset_secs = -inf;
  c.border_opacity = std::nanf("");
  const std::string bytes = serialize_config(c);
  EXPECT_EQ(bytes.find("null"), std::string::npos);
  auto back = parse_config(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->width, 240.0f);
  EXPECT_EQ(back->height, 22.0f);
  EXPECT_EQ(back->font_size, 13.5f);
  EXPECT_EQ(back->lyrics_offset_secs, -3.0f);
  EXPECT_EQ(back->border_opacity, 0.18f);
}

TEST(SerializeConfig, EmptyPageListAndEscapedTexts) {
  AppConfig c;
  c.pages.clear();
  c.prayer_city = "a\"b\\c/d\x01\n\u00e9";
  const std::string bytes = serialize_config(c);
  EXPECT_NE(bytes.find("\n  \"pages\": [],\n"), std::string::npos);
  EXPECT_NE(bytes.find(R"("prayer_city": "a\"b\\c/d\u0001\n)" "\u00e9\""), std::string::npos);
}

// One row: a file text and what loading it gives. `want` edits the defaults; no `want` means the
// whole file is refused and the defaults come back unchanged.
struct LoadCase {
  std::string_view name;
  std::string text;
  std::optional<std::function<void(AppConfig&)>> want;
};

// The 43 fields by position; an empty page list, which normalising fills.
constexpr std::string_view FULL_ARRAY =
    R"([true,false,"Floating",150,30,13.5,12,10,false,1,0.18,false,true,false,false,false,true,240,true,)"
    R"(true,[],true,true,true,true,true,true,true,"Jakarta","Indonesia",20,0.45,true,true,true,"Cubby",)"
    R"(53318,250,"","",false,true,"galak_asik"])";

std::vector<LoadCase> load_cases() {
  auto set = [](auto f) { return std::optional<std::function<void(AppConfig&)>>(f); };
  const std::optional<std::function<void(AppConfig&)>> defaults;
  return {
      {"empty object", "{}", set([](AppConfig&) {})},
      {"only width, an integer", R"({"width":150})", set([](AppConfig& c) { c.width = 150; })},
      {"width and height clamped", R"({"width":300,"height":10})",
       set([](AppConfig& c) { c.width = 240, c.height = 22; })},
      {"past the f32 range clamps up", R"({"width":1e39,"lyrics_offset_secs":1e39})",
       set([](AppConfig& c) { c.width = 240, c.lyrics_offset_secs = 3; })},
      {"past the f32 range clamps down", R"({"width":-1e39,"flare":-1e39})",
       set([](AppConfig& c) { c.width = 88, c.flare = 4; })},
      {"past the f64 range", R"({"width":1e400})", defaults},
      {"fraction and exponent for a float", R"({"font_size":1.5e1,"border_opacity":0.25})",
       set([](AppConfig& c) { c.font_size = 15, c.border_opacity = 0.25f; })},
      {"hover 5000", R"({"hover_delay_ms":5000})", set([](AppConfig& c) { c.hover_delay_ms = 800; })},
      {"hover 0", R"({"hover_delay_ms":0})", set([](AppConfig& c) { c.hover_delay_ms = 0; })},
      {"hover 240.0", R"({"hover_delay_ms":240.0})", defaults},
      {"hover 2.4e2", R"({"hover_delay_ms":2.4e2})", defaults},
      {"hover -1", R"({"hover_delay_ms":-1})", defaults},
      {"hover past u32", R"({"hover_delay_ms":4294967296})", defaults},
      {"max u32 method", R"({"prayer_method":4294967295})",
       set([](AppConfig& c) { c.prayer_method = 4294967295u; })},
      {"port 53317", R"({"localsend_port":53317})", set([](AppConfig& c) { c.localsend_port = 53318; })},
      {"port 80", R"({"localsend_port":80})", set([](AppConfig& c) { c.localsend_port = 1024; })},
      {"port 1024", R"({"localsend_port":1024})", set([](AppConfig& c) { c.localsend_port = 1024; })},
      {"port 1025", R"({"localsend_port":1025})", set([](AppConfig& c) { c.localsend_port = 1025; })},
      {"port 65535", R"({"localsend_port":65535})", set([](AppConfig& c) { c.localsend_port = 65535; })},
      {"port 65536", R"({"localsend_port":65536})", defaults},
      {"max_mb 0", R"({"localsend_max_mb":0})", set([](AppConfig& c) { c.localsend_max_mb = 10; })},
      {"max_mb 5000", R"({"localsend_max_mb":5000})", set([](AppConfig& c) { c.localsend_max_mb = 2048; })},
      {"alias of spaces", R"({"localsend_alias":"   "})", set([](AppConfig&) {})},
      {"alias empty", R"({"localsend_alias":""})", set([](AppConfig&) {})},
      {"alias of Unicode blanks", "{\"localsend_alias\":\"\\u3000\u00a0\\t\"}", set([](AppConfig&) {})},
      {"alias spaces kept", R"({"localsend_alias":"  Meja  "})",
       set([](AppConfig& c) { c.localsend_alias = "  Meja  "; })},
      {"escapes decoded", R"({"prayer_city":"Ba\u006edung \ud83d\ude00"})",
       set([](AppConfig& c) { c.prayer_city = "Bandung \U0001F600"; })},
      {"lone surrogate escape", R"({"prayer_city":"\ud83d"})", defaults},
      {"duplicate key", R"({"width":150,"width":150})", defaults},
      {"duplicate unknown key", R"({"zzz":1,"zzz":2})", set([](AppConfig&) {})},
      {"null value", R"({"width":null})", defaults},
      {"null for a text", R"({"prayer_city":null})", defaults},
      {"bool from a number", R"({"show_date":1})", defaults},
      {"byte-order mark", "\xEF\xBB\xBF{}", defaults},
      {"mode by name", R"({"mode":"Floating"})", set([](AppConfig& c) { c.mode = NotchMode::Floating; })},
      {"mode as unit variant object", R"({"mode":{"Floating":null}})",
       set([](AppConfig& c) { c.mode = NotchMode::Floating; })},
      {"mode object with a value", R"({"mode":{"Floating":1}})", defaults},
      {"mode lower case", R"({"mode":"floating"})", defaults},
      {"array form, one element", "[true]", set([](AppConfig& c) { c.launch_on_startup = true; })},
      {"array form, all 43", std::string(FULL_ARRAY), set([](AppConfig& c) {
         c.launch_on_startup = true, c.mode = NotchMode::Floating, c.width = 150, c.clock_24h = false;
         c.localsend_enabled = true;
       })},
      {"array form, too long", std::string(FULL_ARRAY).insert(FULL_ARRAY.size() - 1, ",1"), defaults},
      {"array form, a wrong type by position", R"([false,false,"Classic","wide"])", defaults},
      {"page entries in any order, objects and arrays",
       R"({"pages":[{"enabled":false,"id":"Timer"},["Media",true]]})", set([](AppConfig& c) {
         c.pages = {{K::Timer, false},        {K::Media, true}, {K::ClockCalendar, true},
                    {K::Prayer, true},        {K::Shelf, true}, {K::OrvexAi, true}};
       })},
      {"page entries normalised", R"({"pages":[{"id":"Timer","enabled":false},{"id":"Media","enabled":true},{"id":"Media","enabled":true}]})",
       set([](AppConfig& c) {
         c.pages = {{K::Timer, false}, {K::Media, true}, {K::Media, true}, {K::ClockCalendar, true},
                    {K::Prayer, true}, {K::Shelf, true}, {K::OrvexAi, true}};
       })},
      {"empty page list", R"({"pages":[]})", set([](AppConfig&) {})},
      {"page entry missing enabled", R"({"pages":[{"id":"Media"}]})", defaults},
      {"page entry with enabled twice", R"({"pages":[{"id":"Media","enabled":true,"enabled":false}]})", defaults},
      {"page array entry too short", R"({"pages":[["Media"]]})", defaults},
      {"page array entry too long", R"({"pages":[["Media",true,1]]})", defaults},
      {"page id lower case", R"({"pages":[{"id":"media","enabled":true}]})", defaults},
      {"unknown nested members skipped",
       R"({"future":{"a":[1,2,{"b":null}]},"pages":[{"id":"Shelf","enabled":false,"note":{"x":[]}}]})",
       set([](AppConfig& c) {
         c.pages = {{K::Shelf, false}, {K::ClockCalendar, true}, {K::Media, true},
                    {K::Prayer, true}, {K::Timer, true},         {K::OrvexAi, true}};
       })},
      {"unknown member not well-formed", R"({"future":[1,}, "width":150})", defaults},
      {"trailing white space", "{\"width\":150}\n   \r\n\t", set([](AppConfig& c) { c.width = 150; })},
      {"leading white space", " \n\t{\"width\":150}", set([](AppConfig& c) { c.width = 150; })},
      {"second object after", "{\"width\":150}\n{}", defaults},
      {"trailing comma", R"({"width":150,})", defaults},
      {"a scalar document", "true", defaults},
      {"empty text", "", defaults},
      {"invalid UTF-8 in a string", "{\"prayer_city\":\"\xC3\x28\"}", defaults},
      {"invalid UTF-8 in an unknown member", "{\"x\":\"\xFF\",\"width\":150}", defaults},
      {"comment", "{/* no */}", defaults},
  };
}

TEST_F(TempRoaming, LoadTable) {
  for (const LoadCase& row : load_cases()) {
    SCOPED_TRACE(row.name);
    write_file(row.text);
    AppConfig want;
    if (row.want) (*row.want)(want);
    EXPECT_EQ(load_config(folders_), want);
    // The strict reader agrees on which rows are refused.
    EXPECT_EQ(parse_config(row.text).has_value(), row.want.has_value());
    EXPECT_EQ(read_back(), row.text);  // loading never touches the file
  }
}

TEST(ParseConfig, ErrorsSayWhatAndWhere) {
  EXPECT_EQ(parse_config("{\n  \"width\": 150,\n  \"width\": 150\n}").error().message(),
            "duplicate field `width` at line 3 column 9");
  EXPECT_EQ(parse_config(R"({"mode":"floating"})").error().message(),
            "unknown variant `floating`, expected `Classic` or `Floating` at line 1 column 18");
  EXPECT_EQ(parse_config(R"({"pages":[{"id":"Media"}]})").error().message(),
            "missing field `enabled` at line 1 column 24");
  EXPECT_EQ(parse_config(R"({"hover_delay_ms":240.0})").error().message(),
            "invalid type: floating point `240.0`, expected u32 at line 1 column 23");
}

TEST_F(TempRoaming, LoadWithoutFileOrFolderCreatesNothing) {
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
  EXPECT_FALSE(fs::exists(root_ / "roaming"));

  platform::FakeKnownFolders none;
  EXPECT_EQ(load_config(none), AppConfig::defaults());
}

TEST_F(TempRoaming, SaveThenLoadGivesTheRecordBack) {
  AppConfig c;
  c.mode = NotchMode::Floating;
  c.width = 201.3f;
  c.border_opacity = 0.1f;
  c.lyrics_offset_secs = -1.0e-7f;
  c.pages = {{K::OrvexAi, false}, {K::Timer, true}, {K::Media, true},
             {K::Shelf, true},    {K::Prayer, false}, {K::ClockCalendar, true}};
  c.prayer_city = "Yogyakarta \"DIY\"";
  c.localsend_save_dir = "/home/u/Unduhan/\u00e9\t";
  c.localsend_port = 60000;
  c.prayer_method = 4294967295u;
  c.localsend_enabled = true;
  save_config(c, folders_);
  EXPECT_EQ(load_config(folders_), c);

  // A blank alias is saved as is and only the next load's rule turns it back into "Cubby".
  c.localsend_alias = "  ";
  save_config(c, folders_);
  AppConfig want = c;
  want.localsend_alias = "Cubby";
  EXPECT_EQ(load_config(folders_), want);
}

TEST_F(TempRoaming, SaveMakesOwnerOnlyFolderAndFile) {
  save_config(AppConfig::defaults(), folders_);
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root_ / "roaming").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_back(), DEFAULTS_FILE);
  EXPECT_EQ(others_in(file().parent_path()), std::vector<std::string>{});  // no temporary left

  // A file made by hand with a wider mode is replaced by an owner-only one.
  write_file("{}");
  fs::permissions(file(), fs::perms(0644));
  save_config(AppConfig::defaults(), folders_);
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_back(), DEFAULTS_FILE);
}

TEST_F(TempRoaming, SaveNeverWritesThroughALinkWhereATemporaryFileWasOnceKept) {
  write_file("{}");
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, file().parent_path() / ".config.json.tmp");
  save_config(AppConfig::defaults(), folders_);
  EXPECT_EQ(read_text(victim), "keep");
  EXPECT_EQ(read_back(), DEFAULTS_FILE);
}

// Another writer (a second instance, say) in the middle of its own save holds its temporary file
// open. A save must never write into that file, or rename it into place for the other to go on
// writing into the live file: every save has a temporary file of its own.
TEST_F(TempRoaming, ASaveNeverSharesItsTemporaryFileWithAnotherWriter) {
  write_file("{}");
  const fs::path others = file().parent_path() / ".config.json.tmp";
  const int held = ::open(others.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::write(held, "{\"width\":", 9), 9);
  save_config(AppConfig::defaults(), folders_);
  // The other writer carries on with its file.
  ASSERT_EQ(::write(held, "tail of another save", 20), 20);
  ::close(held);
  EXPECT_EQ(read_back(), DEFAULTS_FILE);
  EXPECT_TRUE(parse_config(read_back()));
}

// Two processes that save without knowing of each other, both killed at random points: the file
// is always one whole document written by one of them.
TEST_F(TempRoaming, TwoWritersKilledAtRandomLeaveOneWholeDocument) {
  AppConfig small;
  AppConfig big;
  big.prayer_city = std::string(256 << 10, 'y');
  save_config(small, folders_);
  for (int round = 0; round < 30; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
      writers[w] = ::fork();
      ASSERT_GE(writers[w], 0);
      if (writers[w] == 0) {
        ::close(ready[0]);
        for (int i = 0;; ++i) {
          save_config((i + w) % 2 ? small : big, folders_);
          if (::write(ready[1], "s", 1) != 1) ::_exit(0);
        }
      }
    }
    ::close(ready[1]);
    char c;
    for (int i = 0; i < 2 + round % 7; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    for (pid_t pid : writers) ::kill(pid, SIGKILL);
    for (pid_t pid : writers) ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    auto loaded = parse_config(read_back());
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error().message();
    EXPECT_TRUE(*loaded == small || *loaded == big) << "round " << round;
  }
  // The temporaries of the killed writers go with a later save.
  age_leftovers(file().parent_path());
  save_config(small, folders_);
  EXPECT_EQ(others_in(file().parent_path()), std::vector<std::string>{});
}

// Anything but a regular file in place of config.json gives the defaults at once: a FIFO must not
// block the start (which holds the instance lock), a device must not be read for ever.
TEST_F(TempRoaming, AFifoOrADeviceInPlaceOfTheFileGivesTheDefaultsAtOnce) {
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(load_gives_defaults_in_child(), 0);
  // The save puts a real file in its place, and keeps no copy of a FIFO.
  save_config(AppConfig::defaults(), folders_);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_EQ(read_back(), DEFAULTS_FILE);
  EXPECT_FALSE(fs::exists(fs::path(file()).concat(".bad")));

  fs::remove(file());
  fs::create_symlink("/dev/zero", file());
  EXPECT_EQ(load_gives_defaults_in_child(), 0);
  // The link is replaced; what it led to is left alone.
  save_config(AppConfig::defaults(), folders_);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_TRUE(fs::is_character_file("/dev/zero"));
  EXPECT_EQ(read_back(), DEFAULTS_FILE);

  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
}

TEST_F(TempRoaming, AFileOverOneMebibyteIsUnreadable) {
  const std::string head = R"({"width":150})";
  std::string text = head + std::string(MAX_CONFIG_BYTES - head.size(), ' ');
  write_file(text);
  AppConfig want;
  want.width = 150;
  EXPECT_EQ(load_config(folders_), want);  // exactly the limit
  text += ' ';
  write_file(text);
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
}

// One bad byte makes the whole file unreadable; before the first save replaces it, its bytes are
// kept as config.json.bad, so the settings can be recovered by hand.
TEST_F(TempRoaming, AFileThatFailedToLoadIsKeptAsBadBeforeTheFirstSave) {
  const std::string broken = "{\"width\":150,\"prayer_city\":\"Band\xFFung\"}";
  write_file(broken);
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
  AppConfig c;
  c.width = 200;
  save_config(c, folders_);
  const fs::path bad = fs::path(file()).concat(".bad");
  EXPECT_EQ(read_text(bad), broken);
  EXPECT_EQ(load_config(folders_), c);
  // Later saves leave the copy alone.
  c.width = 210;
  save_config(c, folders_);
  EXPECT_EQ(read_text(bad), broken);

  // The next file that fails replaces the copy; a good file is never copied.
  write_file("{\"width\":");
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
  save_config(c, folders_);
  EXPECT_EQ(read_text(bad), "{\"width\":");
  EXPECT_EQ(load_config(folders_), c);
  save_config(c, folders_);
  EXPECT_EQ(read_text(bad), "{\"width\":");

  // A missing file has nothing to keep.
  fs::remove(bad);
  fs::remove(file());
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
  save_config(c, folders_);
  EXPECT_FALSE(fs::exists(bad));
}

// A config.json kept with the user's other dotfiles is a link: it stays one, and the file it leads
// to is replaced in its own folder.
TEST_F(TempRoaming, ALinkedFileStaysALinkAndItsTargetIsReplaced) {
  const fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(file().parent_path());
  std::ofstream(dotfiles / "quartz.json") << R"({"width":150})";
  fs::create_symlink("../../dotfiles/quartz.json", file());
  AppConfig c = load_config(folders_);
  EXPECT_EQ(c.width, 150);
  c.width = 170;
  save_config(c, folders_);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), "../../dotfiles/quartz.json");
  EXPECT_EQ(load_config(folders_), c);
  EXPECT_EQ(read_text(dotfiles / "quartz.json"), serialize_config(c));
  EXPECT_EQ(others_in(dotfiles), std::vector<std::string>{"quartz.json"});
  EXPECT_EQ(others_in(file().parent_path()), std::vector<std::string>{});

  // A broken target is kept beside itself and the link survives.
  std::ofstream(dotfiles / "quartz.json", std::ios::trunc) << "{\"width\":\"wide\"}";
  EXPECT_EQ(load_config(folders_), AppConfig::defaults());
  save_config(c, folders_);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_text(dotfiles / "quartz.json.bad"), "{\"width\":\"wide\"}");
  EXPECT_EQ(load_config(folders_), c);
}

TEST_F(TempRoaming, EverySaveRaisesTheGenerationOnceEvenWithoutAFolder) {
  const std::uint64_t before = CONFIG_GENERATION.load();
  save_config(AppConfig::defaults(), folders_);
  EXPECT_EQ(CONFIG_GENERATION.load(), before + 1);

  platform::FakeKnownFolders none;
  save_config(AppConfig::defaults(), none);
  EXPECT_EQ(CONFIG_GENERATION.load(), before + 2);

  // A folder that cannot be made: the save is dropped, the counter still moved.
  std::ofstream(root_ / "blocker") << "";
  platform::FakeKnownFolders blocked;
  blocked.roaming = root_ / "blocker";
  save_config(AppConfig::defaults(), blocked);
  EXPECT_EQ(CONFIG_GENERATION.load(), before + 3);
  EXPECT_FALSE(fs::exists(root_ / "blocker" / "quartzNook"));
}

TEST_F(TempRoaming, ASaveWithAnEarlierTicketNeverReplacesANewerOne) {
  const std::uint64_t base = CONFIG_GENERATION.fetch_add(10) + 1;
  AppConfig newer;
  newer.prayer_method = 2;
  AppConfig older;
  older.prayer_method = 1;
  detail::save_config_with_ticket(newer, folders_, base + 5);
  detail::save_config_with_ticket(older, folders_, base + 3);
  EXPECT_EQ(load_config(folders_).prayer_method, 2u);
  // A later ticket still writes.
  detail::save_config_with_ticket(older, folders_, base + 7);
  EXPECT_EQ(load_config(folders_).prayer_method, 1u);
}

// The newest save fails (a folder stands where the file goes); an older save, slower, comes after the
// folder is gone: the file gets the newest record, never the older one.
TEST_F(TempRoaming, AfterTheNewestSaveFailedNoOlderSaveLandsOverIt) {
  const std::uint64_t base = CONFIG_GENERATION.fetch_add(10) + 1;
  AppConfig newer;
  newer.prayer_method = 2;
  AppConfig older;
  older.prayer_method = 1;
  fs::create_directories(file() / "in-the-way");
  detail::save_config_with_ticket(newer, folders_, base + 5);
  ASSERT_TRUE(fs::is_directory(file()));  // the save failed
  fs::remove_all(file());
  detail::save_config_with_ticket(older, folders_, base + 3);
  EXPECT_EQ(load_config(folders_).prayer_method, 2u);
  detail::save_config_with_ticket(older, folders_, base + 4);
  EXPECT_EQ(load_config(folders_).prayer_method, 2u);
  // A later ticket still writes.
  detail::save_config_with_ticket(older, folders_, base + 7);
  EXPECT_EQ(load_config(folders_).prayer_method, 1u);
}

// The tray's toggle and the settings window save from different threads, each under the shared
// configuration's write lock; a reader watching the file never sees a part of one, and the last
// record set is the one left.
TEST_F(TempRoaming, ConcurrentSavesLeaveTheNewestWholeFile) {
  std::mutex config_lock;
  AppConfig shared;
  std::uint32_t next = 0;
  constexpr int SAVES = 60;

  auto writer = [&](bool toggles_clock) {
    for (int i = 0; i < SAVES; ++i) {
      std::lock_guard lock(config_lock);
      if (toggles_clock) shared.clock_24h = !shared.clock_24h;
      shared.prayer_method = ++next;
      save_config(shared, folders_);
    }
  };
  std::atomic<bool> done{false};
  std::atomic<int> broken{0};
  std::atomic<int> seen{0};
  std::thread watcher([&] {
    while (!done.load()) {
      std::ifstream in(file(), std::ios::binary);
      if (!in) continue;
      std::stringstream s;
      s << in.rdbuf();
      if (!parse_config(s.str())) ++broken;
      ++seen;
    }
  });
  std::thread a(writer, true);
  std::thread b(writer, false);
  a.join();
  b.join();
  done = true;
  watcher.join();

  EXPECT_EQ(broken.load(), 0) << "of " << seen.load() << " reads";
  EXPECT_EQ(load_config(folders_), shared);
  EXPECT_EQ(shared.prayer_method, 2u * SAVES);
}

// A writer killed at any point of a save leaves the old file or the new one, never a part of it.
TEST_F(TempRoaming, AKilledWriterNeverLeavesAPartialFile) {
  AppConfig first;
  AppConfig second;
  second.prayer_city = std::string(1 << 20, 'x');  // a write long enough to be cut
  second.mode = NotchMode::Floating;
  save_config(first, folders_);

  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        save_config(i % 2 ? first : second, folders_);
        if (::write(ready[1], "s", 1) != 1) ::_exit(0);
      }
    }
    ::close(ready[1]);
    // Let the child complete a few saves (more each round), so that the kill lands at a different
    // point of a save each time.
    char c;
    for (int i = 0; i < 1 + round; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);

    auto loaded = parse_config(read_back());
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error().message();
    EXPECT_TRUE(*loaded == first || *loaded == second);
  }
  // A later save removes the temporary file left behind; a fresh one it leaves.
  // and one whose writer still holds its lock, however old.
  const fs::path fresh = file().parent_path() / ".config.json.0123456789.tmp";
  const fs::path held = file().parent_path() / ".config.json.ABCDEFGHIJ.tmp";
  std::ofstream(held) << "still being written";
  age_leftovers(file().parent_path());
  const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::ofstream(fresh) << "being written";
  save_config(first, folders_);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(held));
  ::close(lock);
  fs::remove(fresh);
  fs::remove(held);
  EXPECT_EQ(load_config(folders_), first);
  EXPECT_EQ(others_in(file().parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qn::app
