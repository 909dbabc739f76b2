// The whole program under time and load: the built quartznook on a private Xvfb with a
// notification area, a test MPRIS player, a private PulseAudio, BlueZ, a laptop battery and its
// web services all played by the soak, inside a network (and mount) namespace of its own. For a
// bounded time it opens and closes the panel, turns pages, raises every kind of popup, changes
// tracks with lyrics, sends files and texts to the shelf and asks the assistant; it reads the
// program's resident size, descriptors and threads after a warm-up and again at the end, and fails
// when they grew beyond the bounds, when the program stopped answering, wrote to standard error or
// did not quit cleanly.
//
//   qn_soak [--seconds N] [--warmup N] [--rss-bound-kib N] [--seed N] [--report FILE]
#include <fmt/format.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "soak/figures.h"
#include "soak/services.h"
#include "soak/x_driver.h"
#include "support/child_process.h"
#include "support/desktop.h"
#include "support/fake_bluez.h"
#include "support/fake_watcher.h"
#include "support/http_test_server.h"
#include "support/mpris_player.h"
#include "support/net_namespace.h"
#include "support/private_bus.h"
#include "support/private_pulse.h"
#include "support/temp_dir.h"
#include "support/udev_feed.h"
#include "support/xdnd_peer.h"

namespace qn::soak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set by SIGINT, SIGTERM or SIGHUP: the driving ends at its next step and everything the soak
// started is torn down as at a normal end, so no server is left running.
std::atomic<bool> stop_asked{false};
void ask_stop(int) { stop_asked.store(true); }
// Thrown by pause() once a stop was asked for; run() turns it into its verdict.
struct Stopped {};
// Every wait of the driving goes through here, so a stop is seen within one step.
void pause(std::chrono::milliseconds d) {
  if (stop_asked.load()) throw Stopped{};
  std::this_thread::sleep_for(d);
  if (stop_asked.load()) throw Stopped{};
}
using Clock = std::chrono::steady_clock;

struct Options {
  int seconds = 150;      // driving after the warm-up
  int warmup = 30;        // driving before the first figures
  int warmup_rounds = 2;  // rounds of every kind of input before that
  int64_t rss_bound_kib = 2048;
  unsigned seed = 1;
  std::string report;  // also written here when given
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      o.seconds = std::stoi(argv[++i]);
    } else if (arg == "--warmup" && has_value) {
      o.warmup = std::stoi(argv[++i]);
    } else if (arg == "--warmup-rounds" && has_value) {
      o.warmup_rounds = std::stoi(argv[++i]);
    } else if (arg == "--rss-bound-kib" && has_value) {
      o.rss_bound_kib = std::stoll(argv[++i]);
    } else if (arg == "--seed" && has_value) {
      o.seed = static_cast<unsigned>(std::stoul(argv[++i]));
    } else if (arg == "--report" && has_value) {
      o.report = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// On a 1920-wide screen the notch window spans x 680 to 1240; the open panel x 748 to 1172 and
// y 0 to 172, the collapsed pill about x 894 to 1026 and y 0 to 30.
constexpr int CENTRE_X = 960;
constexpr int NOTCH_Y = 12;
constexpr int AWAY_X = 960, AWAY_Y = 700;
constexpr int PANEL_LEFT = 748, PANEL_WIDTH = 424;
constexpr int PROBE_Y = 120;  // below every popup, inside the open panel
const Rgb DESKTOP{0x50, 0x60, 0x70};

// The pages in the configured order, and where their controls sit once a page is at rest.
enum Page { CalendarPage = 0, MediaPage, PrayerPage, ShelfPage, TimerPage, ChatPage, PAGE_COUNT };
constexpr int WHEEL_X = 800, WHEEL_Y = 23;  // on every page's top row, never over a chat answer
constexpr int MONTH_BACK_X = 1128, MONTH_NEXT_X = 1146, MONTH_Y = 19;
constexpr int MEDIA_ROW_Y = 136, PIN_X = 782, PLAY_X = 937, NEXT_X = 975, SPEAKER_X = 1074;
constexpr int TIMER_TAB_X = 1010, TIMER_TAB_Y = 23, TIMER_MINUS_X = 1111, TIMER_MINUS_Y = 69;
constexpr int TIMER_START_X = 918, TIMER_START_Y = 134;
constexpr int CHAT_INPUT_X = 962, CHAT_INPUT_Y = 23;
constexpr int CHAT_CAPTURE_X = 775, CHAT_TRANSLATE_X = 802, CHAT_WEB_X = 829;
constexpr int SHELF_HEADER_BUTTON_X = 1110, SHELF_HEADER_Y = 20;  // "Bersihkan", or "Batal" while files wait
constexpr int SHELF_TILE_X = 806, SHELF_TILE_STEP = 74, SHELF_TILE_Y = 100, SHELF_TILES = 5;
constexpr int SHELF_DEVICE_X = 839, SHELF_DEVICE_STEP = 132, SHELF_DEVICE_Y = 102;
constexpr int SHELF_STAGED_X = 776, SHELF_STAGED_Y = 46;
const char* const UNREACHABLE_PEER = "Zz Tak Terjangkau";  // sorts after the npm peer "NpmPeer"

struct Counts {
  int hover_cycles = 0, checked_cycles = 0, page_turns = 0, month_turns = 0, tracks = 0, media_presses = 0;
  int volume = 0, caps_lock = 0, battery = 0, bluetooth = 0, usb = 0, timer_starts = 0;
  int files_sent = 0, texts_sent = 0, offers_too_large = 0, shelf_refusals = 0, questions = 0;
  int drops = 0, sends = 0, failed_sends = 0, drags_out = 0, copies = 0, clears = 0;
};

// Where scripts/setup puts the npm peer; QN_LOCALSEND_PEER names another.
fs::path npm_peer() {
  if (const char* p = std::getenv("QN_LOCALSEND_PEER")) return p;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/root") / ".cache/quartznook/npm-peers/node_modules/.bin/localsend";
}

size_t files_under(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    n += it->is_regular_file();
  return n;
}

std::string hhmm(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:02d}:{:02d}", utc.tm_hour, utc.tm_min);
}

class Soak {
 public:
  explicit Soak(Options options) : options_(std::move(options)), rng_(options_.seed) {}
  ~Soak() {
    if (program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    if (tone_ && pulse_) pulse_->unload_module(*tone_);
    if (npm_receiver_ > 0) {
      kill(npm_receiver_, SIGKILL);
      waitpid(npm_receiver_, nullptr, 0);
    }
  }

  // "" when the soak passed, else every reason it did not.
  std::string run();
  std::string drive();

 private:
  // --- the environment -------------------------------------------------------------------------
  std::string set_up();
  std::string fake_laptop_battery();
  void write_battery(const std::string& status, int capacity);
  void write_config();
  void make_files();
  std::string start_program();
  bool alive() { return program_ > 0 && waitpid(program_, &exit_status_, WNOHANG) == 0; }
  std::optional<ProcessFigures> figures() { return read_figures(program_); }

  // --- the hands -------------------------------------------------------------------------------
  bool panel_open() { return x_->count_unlike(PANEL_LEFT, PROBE_Y, PANEL_WIDTH, 1, DESKTOP) > PANEL_WIDTH * 3 / 4; }
  bool panel_closed() { return x_->count_unlike(PANEL_LEFT, PROBE_Y, PANEL_WIDTH, 1, DESKTOP) == 0; }
  bool wait_for(std::string_view what, const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s);
  bool open_panel();
  bool close_panel();
  void go_to_page(Page page);
  void rest() { pause(700ms); }  // a page change comes to rest

  void warm_up();
  void hover_cycles();
  void page_turns();
  void calendar_paging();
  void change_track();
  void media_presses();
  void volume_popup();
  void caps_lock_popup();
  void battery_popup();
  void bluetooth_popup();
  void usb_popup();
  void timer_round();
  void receive_file();
  void receive_text();
  void offer_too_large();
  void ask_assistant();
  void drop_and_send();
  void drag_out();
  void copy_text_item();
  void clear_shelf();
  void announce_unreachable_peer();
  int toolbar_y();
  bool staged_shown() { return x_->count_near_white(SHELF_STAGED_X, SHELF_STAGED_Y, 200, 14) > 20; }
  // The first tile's name, where the shelf holds anything.
  bool first_tile_shown() { return x_->count_near_white(SHELF_TILE_X - 30, SHELF_TILE_Y + 16, 60, 12) > 15; }
  // "Batal" for the files that wait; the same button is "Bersihkan" once they are gone, so it is
  // pressed only while they are shown, and a shelf found empty after it was cleared after all.
  void dismiss_staged() {
    if (!staged_shown()) return;
    x_->click_at(SHELF_HEADER_BUTTON_X, SHELF_HEADER_Y);
    pause(300ms);
    if (!first_tile_shown()) shelf_texts_.clear();
  }
  void shelf_took(bool text) {
    shelf_texts_.push_front(text);
    if (shelf_texts_.size() > 12) shelf_texts_.pop_back();
  }
  void idle() { pause(std::chrono::milliseconds(1500 + rng_() % 2500)); }

  int peer(const std::vector<std::string>& args, std::string* out = nullptr);
  void find_shelf();
  void problem(std::string what) {
    const double at = std::chrono::duration<double>(Clock::now() - started_).count();
    problems_.push_back(fmt::format("{:.0f} s: {}", at, what));
    screenshot(fmt::format("soak_problem_{}.png", problems_.size()));
  }
  // The last problem's screenshot, replaced by a copy of an earlier one of `name`.
  void keep_screenshot(const std::string& name) {
    const fs::path dir = fs::path(QN_BINARY_DIR) / "screenshots";
    std::error_code ec;
    fs::copy_file(dir / name, dir / fmt::format("soak_problem_{}_before.png", problems_.size()),
                  fs::copy_options::overwrite_existing, ec);
  }
  // The notch's part of the screen, into the build folder's screenshots.
  void screenshot(const std::string& name) {
    const fs::path dir = fs::path(QN_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    test::output_of("DISPLAY=" + xvfb_->display + " import -window root -crop 600x300+660+0 +repage '" +
                    (dir / name).string() + "' 2>/dev/null");
  }
  void drive_until(Clock::time_point end);
  void sample(const char* label);
  std::optional<ProcessFigures> quiet_figures(const char* label);
  std::string quit_from_tray();
  void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    report_ += line + "\n";
  }

  Options options_;
  std::mt19937 rng_;
  test::TempDir root_;
  std::optional<test::Xvfb> xvfb_;
  std::unique_ptr<test::PrivateBus> session_, system_;
  std::unique_ptr<test::FakeWatcher> watcher_;
  std::unique_ptr<test::FakeBluez> bluez_;
  std::unique_ptr<test::FakeMprisPlayer> player_;
  std::unique_ptr<test::PrivatePulse> pulse_;
  std::optional<std::string> tone_;
  test::HttpTestServer services_;
  std::optional<XDriver> x_;
  std::string tray_service_;
  pid_t program_ = -1;
  int exit_status_ = 0;
  Clock::time_point started_ = Clock::now();
  Counts counts_;
  std::vector<std::string> problems_;
  std::string report_;

  size_t track_ = 0;
  std::atomic<bool> player_playing_{false};  // also flipped on the player's thread
  int battery_step_ = 0, bluetooth_step_ = 0, volume_step_ = 0;
  bool usb_in_ = false;
  std::optional<Clock::time_point> timer_started_, battery_at_, bluetooth_at_, rejected_at_;
  bool timer_set_ = false;
  int shelf_port_ = 53318;
  size_t file_turn_ = 0;
  std::deque<bool> shelf_texts_;  // the shelf's items as the soak sent them, newest first: text or file
  std::unique_ptr<test::XdndTarget> drop_target_;
  pid_t npm_receiver_ = -1;
  std::optional<Clock::time_point> unreachable_at_;
  std::vector<fs::path> files_;
  fs::path too_large_;
};

// --- the environment ---------------------------------------------------------------------------

// The laptop's battery is a folder of our own bound over /sys/class/power_supply in this mount
// namespace, so the program reads a battery we charge and drain.
std::string Soak::fake_laptop_battery() {
  const fs::path supply = root_.path() / "power_supply";
  fs::create_directories(supply / "BAT0");
  fs::create_directories(supply / "AC");
  std::ofstream(supply / "BAT0" / "type") << "Battery\n";
  std::ofstream(supply / "BAT0" / "present") << "1\n";
  std::ofstream(supply / "AC" / "type") << "Mains\n";
  write_battery("Discharging", 80);
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  if (::mount(supply.c_str(), "/sys/class/power_supply", nullptr, MS_BIND, nullptr) != 0)
    return std::string("binding the battery over /sys/class/power_supply: ") + std::strerror(errno);
  return "";
}

void Soak::write_battery(const std::string& status, int capacity) {
  const fs::path supply = root_.path() / "power_supply";
  std::ofstream(supply / "BAT0" / "status") << status << "\n";
  std::ofstream(supply / "BAT0" / "capacity") << capacity << "\n";
  std::ofstream(supply / "AC" / "online") << (status == "Charging" ? 1 : 0) << "\n";
}

// Every page, no hover delay, the shelf on with a 10 MiB limit, the smallest it takes (so that an
// offer can be too large),
// both batteries in the pill, and the prayer times of a fixed city.
void Soak::write_config() {
  const fs::path dir = root_.path() / "home" / ".config" / "quartzNook";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  std::ofstream(dir / "config.json") << R"({
  "hover_delay_ms": 0,
  "show_date": true,
  "show_laptop_battery": true,
  "show_bluetooth_battery": true,
  "prayer_auto_location": false,
  "prayer_city": "Bandung",
  "prayer_country": "Indonesia",
  "localsend_enabled": true,
  "localsend_alias": "Soak Cubby",
  "localsend_max_mb": 10,
  "pages": [
    {"id": "ClockCalendar", "enabled": true}, {"id": "Media", "enabled": true},
    {"id": "Prayer", "enabled": true}, {"id": "Shelf", "enabled": true},
    {"id": "Timer", "enabled": true}, {"id": "OrvexAi", "enabled": true}
  ]
})";
}

// Files for the shelf of several sizes and names, covers for the tracks, and one offer beyond the
// 10 MiB limit.
void Soak::make_files() {
  const fs::path dir = root_.path() / "outbox";
  fs::create_directories(dir);
  const std::vector<std::pair<std::string, size_t>> files = {
      {"catatan rapat.txt", 900},
      {"foto-liburan.jpg", 180'000},
      {"laporan_Q3.pdf", 420'000},
      {"lagu demo.mp3", 760'000},
      {"kecil.bin", 1},
      {"Résumé — final.docx", 64'000},
      {"arsip.tar.gz", 300'000},
      {"kosong.dat", 0},
  };
  for (const auto& [name, size] : files) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(dir / name, std::ios::binary) << bytes;
    files_.push_back(dir / name);
  }
  too_large_ = dir / "terlalu besar.iso";
  std::ofstream(too_large_, std::ios::binary) << std::string(11 << 20, 'x');
  const char* colours[] = {"#d02828", "#2878d0", "#28d078", "#d0a028", "#8028d0", "#202020"};
  for (size_t i = 0; i < soak_tracks().size(); ++i) {
    const int side = 64 << (i % 4);  // 64 to 512 pixels
    test::output_of(fmt::format("convert -size {0}x{0} xc:'{1}' '{2}'", side, colours[i % 6],
                                (root_.path() / fmt::format("cover{}.png", i)).string()));
  }
}

std::string Soak::set_up() {
  if (auto failure = fake_laptop_battery(); !failure.empty()) return failure;
  xvfb_ = test::start_xvfb();
  if (!xvfb_) return "Xvfb did not start";
  session_ = std::make_unique<test::PrivateBus>();
  system_ = std::make_unique<test::PrivateBus>();
  if (session_->address().empty() || system_->address().empty()) return "dbus-daemon did not start";
  watcher_ = std::make_unique<test::FakeWatcher>(session_->address());
  bluez_ = std::make_unique<test::FakeBluez>(system_->address(), "Headset Soak");
  player_ = std::make_unique<test::FakeMprisPlayer>(session_->address(), "soak");
  if (!watcher_->ok() || !bluez_->ok() || !player_->ok()) return "a service on the buses did not start";
  // The player moves to the next or previous track when asked, as a player does.
  player_->on_call([this](test::FakeMprisPlayer& p, const std::string& call) {
    if (call == "PlayPause") p.set_status(player_playing_.exchange(!player_playing_) ? "Paused" : "Playing");
  });
  pulse_ = std::make_unique<test::PrivatePulse>();
  if (pulse_->server().empty()) return "pulseaudio did not start";
  tone_ = pulse_->play_sine(1100);
  x_ = XDriver::open(xvfb_->display);
  if (!x_) return "cannot drive the display (no XTest?)";
  x_->set_background(DESKTOP);
  drop_target_ = std::make_unique<test::XdndTarget>(xvfb_->display, 300, 400, 400, 280);
  if (!drop_target_->ok()) return "no drop target for dragging files out";
  // The independent LocalSend receiver the shelf sends to; what it stores is counted at the end.
  const fs::path npm = npm_peer();
  if (!fs::exists(npm)) return npm.string() + " is missing: scripts/setup installs it";
  fs::create_directories(root_.path() / "npm-received");
  npm_receiver_ =
      test::spawn_with_env({"sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1", npm.string(), "receive", "--autoAccept",
                            "--alias", "NpmPeer", "--saveDir", (root_.path() / "npm-received").string()},
                           {});
  if (npm_receiver_ <= 0) return "the npm LocalSend receiver did not start";

  // Prayer times spread over the run: the popups come while it lasts.
  const std::time_t now = std::time(nullptr);
  const int total = options_.warmup + options_.seconds;
  std::vector<std::string> times;
  for (int i = 1; i <= 5; ++i)
    times.push_back(hhmm(now + 60 + static_cast<std::time_t>(i - 1) * std::max(60, total / 5)));
  script_services(services_, times);
  write_config();
  make_files();
  return "";
}

std::string Soak::start_program() {
  const fs::path home = root_.path() / "home";
  std::vector<std::string> env = test::program_environment(home, xvfb_->display, session_->address());
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_->address());
  env.push_back(pulse_->env());
  env.push_back("TZ=UTC");
  env.push_back("QUARTZNOOK_AI_API_KEY=kunci-soak");
  for (const char* service : {"ALADHAN",    "IPGEO1",      "IPGEO2",         "NAGER",       "LRCLIB",     "NETEASE",
                              "CHAT",       "CURRENCY",    "CRYPTO",         "WEATHER",     "TRANSLATE1", "TRANSLATE2",
                              "SEARCH",     "NEWS_SEARCH", "NEWS_CNN",       "NEWS_ANTARA", "NEWS_CNBC",  "NEWS_TEMPO",
                              "NEWS_DETIK", "NEWS_BBC",    "NEWS_ALJAZEERA", "UPDATE",      "DOWNLOAD"})
    env.push_back("QUARTZNOOK_" + std::string(service) + "_URL=" + services_.origin());
  // The shell only puts standard error into a file and then becomes the program (same process).
  // QN_SOAK_WRAP puts a tool in front of it for a diagnosis ("heaptrack -o FILE"); the figures are
  // then the tool's.
  const std::string errors = (root_.path() / "stderr.txt").string();
  const char* wrap = std::getenv("QN_SOAK_WRAP");
  const std::string command = std::string("exec ") + (wrap != nullptr ? wrap : "") + " \"$0\" --silent 2>\"$1\"";
  program_ = test::spawn_with_env({"/bin/sh", "-c", command, QN_BINARY_DIR "/quartznook", errors}, env);
  if (program_ <= 0) return "the program could not be started";
  const auto registrations = watcher_->wait_for(1);
  if (registrations.empty()) return "the program put no icon in the notification area";
  tray_service_ = registrations.front().service;
  if (!wait_for(
          "the notch window", [&] { return x_->window_named("quartzNook Notch"); }, 20s))
    return "no notch window";
  if (!wait_for(
          "the pill", [&] { return x_->pixel(CENTRE_X, 8) != DESKTOP; }, 20s))
    return "the pill was not drawn";
  return "";
}

// --- the hands ---------------------------------------------------------------------------------

bool Soak::wait_for(std::string_view what, const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  // The program's answers are waited for under the tests' one deadline scale; the driving's own
  // pauses are a person's pace and stay as they are.
  limit = test::scaled(limit);
  const auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() >= deadline) {
      problem(fmt::format("{} did not come within {} ms", what, limit.count()));
      return false;
    }
    if (!alive()) return false;
    pause(20ms);
  }
  return true;
}

bool Soak::open_panel() {
  if (panel_open()) return true;
  x_->move(CENTRE_X, NOTCH_Y);
  return wait_for("the open panel", [&] { return panel_open(); });
}

bool Soak::close_panel() {
  // A click outside also ends the chat input's keyboard focus, which keeps the panel open.
  x_->move(AWAY_X, AWAY_Y);
  x_->click();
  return wait_for("the closed panel", [&] { return panel_closed(); });
}

void Soak::go_to_page(Page page) {
  if (!open_panel()) return;
  x_->move(WHEEL_X, WHEEL_Y);
  pause(60ms);
  for (int i = 0; i < PAGE_COUNT; ++i) {
    x_->wheel(false);
    pause(60ms);
  }
  for (int i = 0; i < page; ++i) {
    x_->wheel(true);
    pause(60ms);
  }
  counts_.page_turns += PAGE_COUNT + page;
  rest();
}

// Quick passes over the notch, each long enough for a tick or two to see the pointer on it (open)
// and off it (close), then one full cycle whose opening and closing are seen on the screen.
void Soak::hover_cycles() {
  for (int i = 0; i < 24; ++i) {
    x_->move(CENTRE_X + static_cast<int>(rng_() % 40) - 20, NOTCH_Y);
    pause(std::chrono::milliseconds(50 + rng_() % 60));
    x_->move(AWAY_X, AWAY_Y);
    pause(std::chrono::milliseconds(50 + rng_() % 60));
    ++counts_.hover_cycles;
  }
  wait_for("the closed panel", [&] { return panel_closed(); });
  if (open_panel() && close_panel()) ++counts_.checked_cycles;
  ++counts_.hover_cycles;
}

void Soak::page_turns() {
  if (!open_panel()) return;
  x_->move(WHEEL_X, WHEEL_Y);
  for (int i = 0; i < 14; ++i) {
    x_->wheel(i % 7 < 5 - static_cast<int>(rng_() % 2));
    ++counts_.page_turns;
    pause(std::chrono::milliseconds(90 + rng_() % 200));
  }
  close_panel();
}

void Soak::calendar_paging() {
  go_to_page(CalendarPage);
  const int steps = 1 + static_cast<int>(rng_() % 14);
  for (int i = 0; i < steps; ++i) {
    x_->click_at(MONTH_NEXT_X, MONTH_Y);
    pause(80ms);
  }
  for (int i = 0; i < steps / 2; ++i) {
    x_->click_at(MONTH_BACK_X, MONTH_Y);
    pause(80ms);
  }
  counts_.month_turns += steps + steps / 2;
  close_panel();
}

void Soak::change_track() {
  track_ = (track_ + 1) % soak_tracks().size();
  const SoakTrack& t = soak_tracks()[track_];
  player_->set_track({.title = t.title,
                      .artists = {t.artist},
                      .album = "Album Ketahanan",
                      .length_us = int64_t{t.seconds} * 1'000'000,
                      .art_url = "file://" + (root_.path() / fmt::format("cover{}.png", track_)).string(),
                      .track_id = fmt::format("/org/qn/soak/track/{}", track_)});
  player_->set_position(int64_t{static_cast<int>(rng_() % 60)} * 1'000'000);
  player_->set_status("Playing");
  player_playing_ = true;
  ++counts_.tracks;
  // Now and then a seek within it, which moves the lyric line.
  if (rng_() % 3 == 0) {
    pause(800ms);
    player_->seek(int64_t{static_cast<int>(rng_() % std::max(t.seconds - 10, 1))} * 1'000'000);
  }
}

// The media page's buttons: the pin, play and pause, and the speaker (muted and back).
void Soak::media_presses() {
  go_to_page(MediaPage);
  x_->click_at(PIN_X, MEDIA_ROW_Y);
  pause(300ms);
  x_->click_at(PLAY_X, MEDIA_ROW_Y);
  pause(500ms);
  x_->click_at(PLAY_X, MEDIA_ROW_Y);
  pause(300ms);
  x_->click_at(SPEAKER_X, MEDIA_ROW_Y);
  pause(300ms);
  x_->click_at(SPEAKER_X, MEDIA_ROW_Y);
  counts_.media_presses += 5;
  // Every other visit leaves the line pinned in the pill.
  if (counts_.media_presses % 10 == 0) {
    x_->click_at(PIN_X, MEDIA_ROW_Y);
    ++counts_.media_presses;
  }
  close_panel();
  // The player's next track, asked through the page's button now and then.
  if (rng_() % 4 == 0) {
    go_to_page(MediaPage);
    x_->click_at(NEXT_X, MEDIA_ROW_Y);
    ++counts_.media_presses;
    close_panel();
    change_track();
  }
}

void Soak::volume_popup() {
  static const int levels[] = {35, 60, 85, 20, 50};
  const int level = levels[volume_step_++ % 5];
  if (pulse_->pactl({"set-sink-volume", test::PrivatePulse::SINK, std::to_string(level) + "%"}) == 0) ++counts_.volume;
  pause(400ms);
  if (volume_step_ % 3 == 0) {
    (void)pulse_->pactl({"set-sink-mute", test::PrivatePulse::SINK, "toggle"});
    pause(400ms);
    (void)pulse_->pactl({"set-sink-mute", test::PrivatePulse::SINK, "toggle"});
    counts_.volume += 2;
  }
}

void Soak::caps_lock_popup() {
  x_->tap_key("Caps_Lock");
  pause(1200ms);
  x_->tap_key("Caps_Lock");
  counts_.caps_lock += 2;
}

// The battery is read at most every 10 s, so each change waits for the one before to be seen:
// charging, unplugged, low, charging again.
void Soak::battery_popup() {
  if (battery_at_ && Clock::now() - *battery_at_ < 11s) return;
  static const std::pair<const char*, int> steps[] = {
      {"Charging", 80}, {"Discharging", 64}, {"Discharging", 15}, {"Charging", 16}, {"Discharging", 90}};
  const auto& [status, capacity] = steps[battery_step_++ % 5];
  write_battery(status, capacity);
  battery_at_ = Clock::now();
  ++counts_.battery;
}

void Soak::bluetooth_popup() {
  if (bluetooth_at_ && Clock::now() - *bluetooth_at_ < 11s) return;
  const int step = bluetooth_step_++;
  bluez_->set_connected(step % 2 == 1);
  bluez_->set_percentage(static_cast<uint8_t>(90 - (step * 7) % 80));
  bluetooth_at_ = Clock::now();
  ++counts_.bluetooth;
}

void Soak::usb_popup() {
  usb_in_ = !usb_in_;
  if (auto failure = test::announce_usb_device(usb_in_); !failure.empty()) {
    problem(failure);
    return;
  }
  ++counts_.usb;
}

// A one-minute countdown on the timer page, started again once it has ended.
void Soak::timer_round() {
  if (timer_started_ && Clock::now() - *timer_started_ < 65s) return;
  go_to_page(TimerPage);
  if (!timer_set_) {
    x_->click_at(TIMER_TAB_X, TIMER_TAB_Y);  // "Timer": five minutes
    for (int i = 0; i < 4; ++i) {
      pause(150ms);
      x_->click_at(TIMER_MINUS_X, TIMER_MINUS_Y);
    }
    timer_set_ = true;
    pause(150ms);
  }
  x_->click_at(TIMER_START_X, TIMER_START_Y);
  timer_started_ = Clock::now();
  ++counts_.timer_starts;
  close_panel();
}

int Soak::peer(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv{"python3", QN_SOURCE_DIR "/tests/shelf/peer/localsend_peer.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string text;
  return test::ChildProcess::run_with_output(argv, out != nullptr ? *out : text);
}

// The shelf as a phone finds it: by multicast, with the port it listens on.
void Soak::find_shelf() {
  std::string out;
  static const std::regex shelf(R"re("alias": "Soak Cubby"[^}]*"port": (\d+))re");
  std::smatch m;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (peer({"discover", "--timeout", "2"}, &out) == 0 && std::regex_search(out, m, shelf)) {
      shelf_port_ = std::stoi(m[1].str());
      return;
    }
  }
  problem("the LocalSend peer did not find the shelf: " + out);
}

void Soak::receive_file() {
  const fs::path& file = files_[file_turn_++ % files_.size()];
  if (peer({"send-file", "--host", "127.0.0.1", "--port", std::to_string(shelf_port_), file.string()}) == 0) {
    ++counts_.files_sent;
    shelf_took(false);
  } else {
    ++counts_.shelf_refusals;
  }
}

void Soak::receive_text() {
  const std::string text =
      fmt::format("Catatan dari ponsel #{}: jangan lupa rapat jam {}", counts_.texts_sent, 9 + counts_.texts_sent % 8);
  if (peer({"send-text", "--host", "127.0.0.1", "--port", std::to_string(shelf_port_), text}) == 0) {
    ++counts_.texts_sent;
    shelf_took(true);
  } else {
    ++counts_.shelf_refusals;
  }
}

// An offer beyond the shelf's limit: refused, with the popup that says so.
void Soak::offer_too_large() {
  if (rejected_at_ && Clock::now() - *rejected_at_ < 20s) return;
  std::string out;
  const int code =
      peer({"send-file", "--host", "127.0.0.1", "--port", std::to_string(shelf_port_), too_large_.string()}, &out);
  // Refused at the offer: the shelf gains no item.
  if (code == 0 || out.find("413") == std::string::npos) problem("an offer beyond the limit was not refused: " + out);
  rejected_at_ = Clock::now();
  ++counts_.offers_too_large;
}

// The toolbar's centre line: it moves down while a long answer makes the notch taller. Found by
// "New", the lowest text at the right end of the page.
int Soak::toolbar_y() {
  for (int y = 245; y >= 140; --y) {
    if (x_->count_near_white(1115, y, 32, 1) > 0) return y - 4;
  }
  return 152;
}

void Soak::ask_assistant() {
  enum Kind { Chat, Local, Tool, Translate, Capture, WebSearch };
  struct Question {
    const char* text;
    Kind kind;
  };
  static const Question questions[] = {{"jelaskan cara kerja mesin diesel", Chat},
                                       {"12*7+3", Local},
                                       {"kurs", Tool},
                                       {"apa ibu kota kanada?", Chat},
                                       {"harga bitcoin", Tool},
                                       {"hitung 15% dari 200000", Local},
                                       {"cuaca di bandung", Tool},
                                       {"berita gempa", Chat},
                                       {"Selamat pagi teman", Translate},
                                       {"ceritakan tentang gunung bromo", Chat},
                                       {"", Capture},
                                       {"apa itu fotosintesis", WebSearch},
                                       {"(4+5)*3-2", Local}};
  const Question& q = questions[static_cast<size_t>(counts_.questions) % std::size(questions)];
  go_to_page(ChatPage);
  const size_t asked = requests_to(services_, "/v1/chat/completions");
  const int toolbar = toolbar_y();
  const int toggle = q.kind == Translate ? CHAT_TRANSLATE_X : q.kind == WebSearch ? CHAT_WEB_X : 0;
  if (toggle != 0) x_->click_at(toggle, toolbar);
  if (q.kind == Capture) x_->click_at(CHAT_CAPTURE_X, toolbar);
  pause(150ms);
  x_->click_at(CHAT_INPUT_X, CHAT_INPUT_Y);
  pause(150ms);
  x_->type(q.text, 15ms);
  // Characters that arrive in the frame of the Return would land after the submit.
  pause(200ms);
  x_->tap_key("Return");
  ++counts_.questions;
  if (q.kind == Chat || q.kind == Capture || q.kind == WebSearch) {
    // A capture waits for the screen before the question goes.
    wait_for(
        "the chat request", [&] { return requests_to(services_, "/v1/chat/completions") > asked; }, 15s);
  }
  // The answer types itself out for a while.
  pause(std::chrono::milliseconds(1500 + rng_() % 1500));
  // Translate mode shows only its own button, where the capture button was.
  if (toggle != 0) x_->click_at(q.kind == Translate ? CHAT_CAPTURE_X : toggle, toolbar_y());
  close_panel();
}

// The python peer announces a device with nothing behind its port: sends to it fail.
void Soak::announce_unreachable_peer() {
  if (unreachable_at_ && Clock::now() - *unreachable_at_ < 30s) return;
  (void)peer({"discover", "--timeout", "1", "--alias", UNREACHABLE_PEER});
  unreachable_at_ = Clock::now();
}

// Files dragged from a file manager onto the notch: the button goes down over the collapsed notch,
// which opens on the shelf page, and the files are let go over the open panel. Then a press on a
// device sends them: mostly the npm receiver, every third time the device that cannot be reached.
void Soak::drop_and_send() {
  const bool to_unreachable = counts_.drops % 3 == 2;
  if (to_unreachable) announce_unreachable_peer();
  std::string list;
  const size_t n = 1 + rng_() % 3;
  for (size_t i = 0; i < n; ++i)
    list += "file://" + http::percent_encode(files_[(file_turn_ + i) % files_.size()].string(), "/") + "\r\n";
  x_->move(CENTRE_X, NOTCH_Y);
  x_->press(1);
  test::XdndDrop drop;
  const auto deadline = Clock::now() + test::scaled(10s);
  do {
    drop = test::xdnd_drop_at(xvfb_->display, CENTRE_X, 100, list, {"text/uri-list"}, 3s);
  } while (!drop.found && Clock::now() < deadline);
  x_->release(1);
  if (!drop.finished_taken) {
    problem("the notch did not take the dropped files");
    close_panel();
    return;
  }
  ++counts_.drops;
  x_->move(CENTRE_X, 100);
  if (!wait_for("the staged files", [&] { return staged_shown(); })) return;
  const int button = to_unreachable ? 1 : 0;
  const int bx = SHELF_DEVICE_X + SHELF_DEVICE_STEP * button;
  if (!wait_for(
          "the device button", [&] { return x_->count_near_white(bx - 60, SHELF_DEVICE_Y - 13, 110, 14) > 20; }, 20s)) {
    dismiss_staged();
    close_panel();
    return;
  }
  rest();
  x_->click_at(bx, SHELF_DEVICE_Y);
  ++counts_.sends;
  if (to_unreachable) {
    // The failure shows on the card; the files stay staged until dismissed.
    pause(2500ms);
    ++counts_.failed_sends;
    dismiss_staged();
  }
  wait_for(
      "the card to go after the send", [&] { return !staged_shown(); }, 20s);
  close_panel();
}

// A received file dragged out of the notch onto a drop target of the soak's own.
void Soak::drag_out() {
  size_t tile = 0;
  while (tile < shelf_texts_.size() && tile < SHELF_TILES && shelf_texts_[tile]) ++tile;
  if (tile >= shelf_texts_.size() || tile >= SHELF_TILES) return;
  go_to_page(ShelfPage);
  const int before = drop_target_->drops();
  const int positions_before = drop_target_->positions();
  const int tx = SHELF_TILE_X + SHELF_TILE_STEP * static_cast<int>(tile);
  x_->move(tx, SHELF_TILE_Y);
  pause(120ms);
  screenshot("soak_drag_start.png");  // the shelf as it was when the drag began, for a problem below
  x_->press(1);
  x_->move(tx + 10, SHELF_TILE_Y + 4);
  pause(80ms);
  x_->move(400, 480);
  pause(80ms);
  x_->move(500, 550);
  if (!wait_for("the drag over the drop target (tile " + std::to_string(tile) + ")",
                [&] { return drop_target_->positions() > positions_before; }))
    keep_screenshot("soak_drag_start.png");
  x_->release(1);
  if (wait_for("the drop on the target", [&] { return drop_target_->drops() > before; })) ++counts_.drags_out;
  close_panel();
}

// A text on the shelf, pressed: it goes to the clipboard with the "copied" popup.
void Soak::copy_text_item() {
  size_t tile = 0;
  while (tile < shelf_texts_.size() && tile < SHELF_TILES && !shelf_texts_[tile]) ++tile;
  if (tile >= shelf_texts_.size() || tile >= SHELF_TILES) return;
  go_to_page(ShelfPage);
  x_->click_at(SHELF_TILE_X + SHELF_TILE_STEP * static_cast<int>(tile), SHELF_TILE_Y);
  ++counts_.copies;
  pause(300ms);
  close_panel();
}

void Soak::clear_shelf() {
  if (shelf_texts_.size() < 12 || rng_() % 3 != 0) return;
  go_to_page(ShelfPage);
  x_->click_at(SHELF_HEADER_BUTTON_X, SHELF_HEADER_Y);  // "Bersihkan"
  shelf_texts_.clear();
  ++counts_.clears;
  pause(300ms);
  close_panel();
}

// --- the run -----------------------------------------------------------------------------------

// Every variant of every input once, so that what the program fills once and keeps (the lyrics of
// each track, the decoded covers, the shelf's twelve items, the text masks of the longest answer,
// the allocator's high-water marks) is filled before the first figures are taken.
void Soak::warm_up() {
  hover_cycles();
  page_turns();
  calendar_paging();
  for (size_t i = 0; i < soak_tracks().size(); ++i) {
    change_track();
    go_to_page(MediaPage);
    pause(1s);
    close_panel();
  }
  media_presses();
  volume_popup();
  caps_lock_popup();
  battery_popup();
  bluetooth_popup();
  usb_popup();
  usb_popup();
  timer_round();
  for (size_t i = 0; i < files_.size(); ++i) receive_file();
  for (int i = 0; i < 5; ++i) receive_text();
  offer_too_large();
  for (int i = 0; i < 13; ++i) ask_assistant();
  for (int i = 0; i < 3; ++i) drop_and_send();
  drag_out();
  copy_text_item();
  go_to_page(ShelfPage);
  pause(1s);
  close_panel();
}

void Soak::sample(const char* label) {
  const double at = std::chrono::duration<double>(Clock::now() - started_).count();
  if (auto f = figures()) say(fmt::format("  {:>5.0f} s {:<7} {}", at, label, describe(*f)));
}

// The same resting state at both measurements: the panel closed, the player paused (so that no
// capture session of the smart lyrics runs), nothing sent; then the figures once the descriptors and
// threads have stood still for three seconds (a connection or a request in flight ends), at most
// after 30 s.
std::optional<ProcessFigures> Soak::quiet_figures(const char* label) {
  x_->move(AWAY_X, AWAY_Y);
  close_panel();
  player_->set_status("Paused");
  player_playing_ = false;
  std::optional<ProcessFigures> last;
  int still = 0;
  const auto deadline = Clock::now() + test::scaled(30s);
  pause(3s);
  while (Clock::now() < deadline && still < 3) {
    pause(1s);
    const auto now = figures();
    if (!now) return std::nullopt;
    still = last && now->descriptors == last->descriptors && now->threads == last->threads ? still + 1 : 0;
    last = now;
  }
  sample(label);
  if (std::getenv("QN_SOAK_TRIM") != nullptr) {
    // Diagnosis: the allocator gives back what it keeps free, leaving what is in use.
    test::output_of(fmt::format("gdb -p {} -batch -ex 'call (int)malloc_trim(0)' >/dev/null 2>&1", program_));
    sample("trimmed");
    last = figures();
  }
  player_->set_status("Playing");
  player_playing_ = true;
  return last;
}

void Soak::drive_until(Clock::time_point end) {
  // One of each in a shuffled deck; the deck is dealt again when it runs out.
  using Action = void (Soak::*)();
  const std::vector<Action> kinds = {
      &Soak::hover_cycles,    &Soak::hover_cycles,
      &Soak::hover_cycles,    &Soak::page_turns,
      &Soak::page_turns,      &Soak::calendar_paging,
      &Soak::change_track,    &Soak::change_track,
      &Soak::media_presses,   &Soak::volume_popup,
      &Soak::caps_lock_popup, &Soak::battery_popup,
      &Soak::bluetooth_popup, &Soak::usb_popup,
      &Soak::timer_round,     &Soak::receive_file,
      &Soak::receive_file,    &Soak::receive_text,
      &Soak::offer_too_large, &Soak::ask_assistant,
      &Soak::ask_assistant,   &Soak::drop_and_send,
      &Soak::drag_out,        &Soak::copy_text_item,
      &Soak::clear_shelf,     &Soak::idle,
  };
  std::vector<Action> deck;
  auto next_sample = Clock::now() + 15s;
  auto next_rest = Clock::now() + 60s;
  while (Clock::now() < end && alive()) {
    if (deck.empty()) {
      deck = kinds;
      std::shuffle(deck.begin(), deck.end(), rng_);
    }
    const Action action = deck.back();
    deck.pop_back();
    (this->*action)();
    if (Clock::now() >= next_rest) {
      (void)quiet_figures("rest");
      next_rest = Clock::now() + 60s;
    } else if (Clock::now() >= next_sample) {
      sample("");
      next_sample = Clock::now() + 15s;
    }
  }
}

std::string Soak::quit_from_tray() {
  sd_bus* bus = test::connect_bus(session_->address());
  if (bus == nullptr) return "cannot reach the session bus";
  // "Keluar", the menu's fourth entry, as the shell sends a click on it.
  const int r = sd_bus_call_method(bus, tray_service_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr,
                                   nullptr, "isvu", 4, "clicked", "s", "", 0u);
  sd_bus_flush_close_unref(bus);
  if (r < 0) return "the tray menu did not take the quit";
  const auto deadline = Clock::now() + test::scaled(10s);
  while (alive()) {
    if (Clock::now() >= deadline) return "the program kept running after the quit";
    pause(50ms);
  }
  program_ = -1;
  if (!WIFEXITED(exit_status_) || WEXITSTATUS(exit_status_) != 0) return "the program did not end with exit code 0";
  return "";
}

std::string Soak::run() {
  try {
    return drive();
  } catch (const Stopped&) {
    say("soak: stopped by a signal");
    return "stopped by a signal";
  }
}

std::string Soak::drive() {
  say(fmt::format("soak: {} s of warm-up, then {} s of driving (seed {})", options_.warmup, options_.seconds,
                  options_.seed));
  if (auto failure = set_up(); !failure.empty()) return failure;
  if (auto failure = start_program(); !failure.empty()) return failure;
  sample("started");

  // Warm-up: every kind of input at least once, then ordinary driving.
  find_shelf();
  for (int i = 0; i < options_.warmup_rounds; ++i) warm_up();
  sample("warm");
  drive_until(Clock::now() + std::chrono::seconds(options_.warmup));
  const auto first = quiet_figures("first");
  if (!first) return "the program ended during the warm-up";
  const auto first_descriptors = descriptor_targets(program_);

  drive_until(Clock::now() + std::chrono::seconds(options_.seconds));
  if (!alive()) return "the program ended during the soak";
  const auto last = quiet_figures("last");
  if (!last) return "the program ended before the last figures";

  const Counts& c = counts_;
  say(fmt::format("  hover cycles {} ({} seen open and closed), page turns {}, month turns {}", c.hover_cycles,
                  c.checked_cycles, c.page_turns, c.month_turns));
  say(fmt::format("  tracks {}, media presses {}, lyrics asked {}", c.tracks, c.media_presses,
                  requests_to(services_, "/api/get")));
  say(fmt::format("  popups raised: volume {}, caps lock {}, battery {}, bluetooth {}, usb {}, timer starts {}",
                  c.volume, c.caps_lock, c.battery, c.bluetooth, c.usb, c.timer_starts));
  say(
      fmt::format("  shelf: received files {}, texts {}, too large {}, refused {}; drops {}, sends {} ({} to no one), "
                  "{} files at the npm receiver, dragged out {}, texts copied {}, cleared {}",
                  c.files_sent, c.texts_sent, c.offers_too_large, c.shelf_refusals, c.drops, c.sends, c.failed_sends,
                  files_under(root_.path() / "npm-received"), c.drags_out, c.copies, c.clears));
  say(fmt::format("  assistant: questions {}, chat requests {}", c.questions,
                  requests_to(services_, "/v1/chat/completions")));

  const int64_t rss_growth = last->resident_kib - first->resident_kib;
  say(fmt::format("  growth: resident {:+} KiB (bound {} KiB), descriptors {:+}, threads {:+} (bound 0 each)",
                  rss_growth, options_.rss_bound_kib, last->descriptors - first->descriptors,
                  last->threads - first->threads));
  if (rss_growth > options_.rss_bound_kib) problem(fmt::format("resident size grew by {} KiB", rss_growth));
  if (last->descriptors > first->descriptors) {
    std::string which;
    for (const auto& d : added(first_descriptors, descriptor_targets(program_))) which += "\n    " + d;
    problem(fmt::format("{} more descriptors open:{}", last->descriptors - first->descriptors, which));
  }
  if (last->threads > first->threads) problem(fmt::format("{} more threads", last->threads - first->threads));
  if (c.files_sent == 0 || c.texts_sent == 0) problem("the shelf took nothing");
  if (c.sends > c.failed_sends && files_under(root_.path() / "npm-received") == 0)
    problem("no file reached the npm receiver");
  if (c.questions > 0 && requests_to(services_, "/v1/chat/completions") == 0) problem("no question reached the chat");
  if (requests_to(services_, "/api/get") == 0) problem("no lyrics were asked for");

  if (auto failure = quit_from_tray(); !failure.empty()) problem(failure);
  const std::string errors = test::file_text(root_.path() / "stderr.txt");
  if (!errors.empty()) problem("the program wrote to standard error: " + errors.substr(0, 400));

  std::string verdict;
  for (const auto& p : problems_) verdict += (verdict.empty() ? "" : "\n") + p;
  say(verdict.empty() ? "soak: passed" : "soak: FAILED");
  if (!options_.report.empty()) std::ofstream(options_.report) << report_ << verdict << (verdict.empty() ? "" : "\n");
  return verdict;
}

}  // namespace
}  // namespace qn::soak

int main(int argc, char** argv) {
  const auto options = qn::soak::parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: qn_soak [--seconds N] [--warmup N] [--rss-bound-kib N] [--seed N] [--report FILE]\n");
    return 2;
  }
  // Everything runs in a network namespace of its own: the shelf's ports and multicast, the
  // loopback services and the udev messages reach nothing of the machine's.
  const std::string failure = qn::test::in_private_network([&] {
    // This half does the work; it ends its run when told to, and when the half that waits for it
    // (the one a shell or a script signals) is gone.
    struct sigaction stop{};
    stop.sa_handler = qn::soak::ask_stop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    qn::soak::Soak soak(*options);
    std::string verdict = soak.run();
    std::fflush(stdout);
    return verdict;
  });
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  return failure.empty() ? 0 : 1;
}
