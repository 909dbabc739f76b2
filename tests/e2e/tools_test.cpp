// The assistant's tools in the built program on a private Xvfb display, every web service at the
// loopback server: currency, crypto, weather, news and translation answers reach the chat page; a
// capture of the screen goes to the chat service as a JPEG data URL; the wheel scrolls a long
// answer. Screenshots of the steps go to build/screenshots/tools_*.png.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "program_on_xvfb.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;
using qn::test::Reply;

// The open chat page on the 1920-wide screen: the notch window at x 680, the page box from x 748 to
// 1172 and from the top edge down to y 172 (more while a long answer asks for height).
constexpr int PAGE_LEFT = 748, BODY_LEFT = 764, BODY_WIDTH = 392, BODY_TOP = 48;
constexpr int INPUT_X = 962, INPUT_Y = 23;
constexpr int TOOLBAR_Y = 152;  // the toolbar's centre line at the panel's own height
constexpr int CAPTURE_X = 775, TRANSLATE_X = 802;

constexpr const char* FEED = R"(<rss><channel><item><title>Gempa kecil guncang Cianjur pagi ini</title>)"
                             R"(<pubDate>Mon, 15 Dec 2025 07:00:00 GMT</pubDate></item></channel></rss>)";

std::string chat_reply(const std::string& answer) {
  return R"({"choices":[{"message":{"role":"assistant","content":")" + answer + R"("}}]})";
}

class ToolsOnXvfb : public qn::test::ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    only_the_chat_page();
    std::filesystem::create_directories(shots_);
  }

  // Text drawn near white: typed input, the question and the answer. The placeholder, the intro text,
  // the typing line and the backdrop (whose glow stays far below this) are not.
  static bool is_text(const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

  // Starts the program and opens the chat page with the keyboard in its input line.
  void open_chat() {
    start({"--silent"});
    ASSERT_EQ(watcher_.wait_for(1).size(), 1u);
    ASSERT_TRUE(eventually([&] { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }));
    x("xdotool mousemove 960 12");
    // The toolbar's "New" shows at its place once the panel is all open (presses count from half).
    ASSERT_TRUE(eventually([&] {
      return count_pixels(1106, 144, 50, 16, [](const auto& p) { return p[0] > 200; }) > 5;
    })) << "the panel did not open";
    click_at(INPUT_X, INPUT_Y);
  }
  // Types the text and sends it with Return once the input line shows all of it.
  void ask(const std::string& text) {
    x("xdotool type --delay 15 '" + text + "'");
    int last = -1;
    EXPECT_TRUE(eventually([&] {
      const int now = count_pixels(INPUT_X - 160, INPUT_Y - 9, 320, 18, is_text);
      const bool settled = now > 0 && now == last;
      last = now;
      return settled;
    })) << "the input line does not show the text";
    x("xdotool key Return");
  }
  int body_whites(int bottom = 141) {
    return count_pixels(BODY_LEFT, BODY_TOP, BODY_WIDTH, bottom - BODY_TOP, is_text);
  }
  // The answer's first line under the question bubble holds text; while the question waits, the
  // typing line there is not drawn near white.
  bool answer_shown() { return count_pixels(BODY_LEFT, BODY_TOP + 31, BODY_WIDTH, 16, is_text) > 20; }
  std::string memory() { return qn::test::file_text(config_dir() / "parley_history.json"); }
  bool remembered(const std::string& text) { return memory().find(text) != std::string::npos; }
  void screenshot(const std::string& name) {
    x("import -window root -crop 600x300+660+0 +repage " + (shots_ / ("tools_" + name + ".png")).string());
  }
  size_t requests_to(const std::string& path) {
    size_t n = 0;
    for (const auto& r : services_.requests()) n += r.path == path;
    return n;
  }
  // Which pixels of an area are near white: the text drawn there.
  std::vector<bool> white_mask(int px, int py, int width, int height) {
    std::vector<bool> mask;
    for (const auto& p : pixels(px, py, width, height)) mask.push_back(is_near_white(p));
    return mask;
  }
  static int differing(const std::vector<bool>& a, const std::vector<bool>& b) {
    int d = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d += a[i] != b[i] ? 1 : 0;
    return d;
  }

  std::filesystem::path shots_ = std::filesystem::path(QN_BINARY_DIR) / "screenshots";
};

TEST_F(ToolsOnXvfb, QuickAnswersNewsAndATranslationReachTheChatPage) {
  services_.on("/v6/latest/USD", Reply::text(200, R"({"result":"success","rates":{"USD":1,"IDR":16250.4}})"));
  services_.on("/api/v3/simple/price",
               Reply::text(200, R"({"bitcoin":{"idr":1523456789,"usd":97250,"idr_24h_change":2.34}})"));
  services_.on("/bandung", Reply::text(200, R"({"current_condition":[{"temp_C":"22","humidity":"88",)"
                                            R"("weatherDesc":[{"value":"Hujan ringan"}]}]})"));
  services_.on("/nasional/rss", Reply::text(200, FEED));
  services_.on("/v1/chat/completions",
               Reply::text(200, chat_reply("Ada gempa kecil di Cianjur pagi ini. Sumber: CNN Indonesia.")));
  services_.on("/translate_a/single", Reply::text(200, R"([[["Good morning","Selamat pagi"]],null,"id"])"));
  open_chat();
  ASSERT_LT(body_whites(), 30) << "the intro is not drawn near white";

  ask("kurs");
  ASSERT_TRUE(eventually([&] { return remembered("1 USD \u2248 Rp 16.250 sekarang."); })) << memory();
  EXPECT_TRUE(eventually([&] { return answer_shown(); })) << "no answer on the page: " << body_whites();
  screenshot("currency");
  EXPECT_EQ(requests_to("/v6/latest/USD"), 1u);

  ask("harga bitcoin");
  ASSERT_TRUE(eventually([&] { return remembered("BTC sekarang Rp 1.523.456.789 ($97250)"); })) << memory();
  EXPECT_TRUE(eventually([&] { return answer_shown(); }));
  screenshot("crypto");

  ask("cuaca di bandung");
  ASSERT_TRUE(eventually([&] { return remembered("Cuaca bandung sekarang 22\u00b0C (Hujan ringan)"); })) << memory();
  EXPECT_TRUE(eventually([&] { return answer_shown(); }));
  screenshot("weather");
  EXPECT_EQ(requests_to("/v1/chat/completions"), 0u) << "quick answers never ask the chat service";

  // A news question: the feeds' lines go to the chat service as news data.
  ask("berita gempa");
  ASSERT_TRUE(eventually([&] { return remembered("Ada gempa kecil di Cianjur pagi ini."); })) << memory();
  EXPECT_TRUE(eventually([&] { return answer_shown(); }));
  screenshot("news");
  ASSERT_EQ(requests_to("/v1/chat/completions"), 1u);
  std::string chat_body;
  for (const auto& r : services_.requests())
    if (r.path == "/v1/chat/completions") chat_body = r.body;
  EXPECT_NE(chat_body.find("berita_rss"), std::string::npos) << chat_body;
  EXPECT_NE(chat_body.find("- [CNN Indonesia \u00b7 Mon, 15 Dec 2025] Gempa kecil guncang Cianjur pagi ini"),
            std::string::npos)
      << chat_body;
  EXPECT_EQ(requests_to("/nasional/rss"), 1u);

  // Translate mode: the text goes to the first translation service and the translation shows. Its
  // line is drawn where the weather answer was, but short: nothing near white past its first words.
  click_at(TRANSLATE_X, TOOLBAR_Y);
  constexpr int LINE_TOP = BODY_TOP + 22, LINE_HEIGHT = 16, SHORT = 150;
  auto line_whites = [&](int from, int width) { return count_pixels(from, LINE_TOP, width, LINE_HEIGHT, is_text); };
  ask("Selamat pagi");
  ASSERT_TRUE(eventually([&] { return requests_to("/translate_a/single") == 1; }));
  std::string query;
  for (const auto& r : services_.requests())
    if (r.path == "/translate_a/single") query = r.query;
  EXPECT_EQ(query, "client=gtx&sl=auto&tl=en&dt=t&q=Selamat+pagi");
  EXPECT_TRUE(eventually([&] {
    return line_whites(BODY_LEFT, SHORT) > 10 && line_whites(BODY_LEFT + SHORT, BODY_WIDTH - SHORT) == 0;
  })) << line_whites(BODY_LEFT, SHORT)
      << " " << line_whites(BODY_LEFT + SHORT, BODY_WIDTH - SHORT);
  screenshot("translate");
}

// The width and height of a baseline or progressive JPEG, from its start-of-frame segment.
std::optional<std::pair<int, int>> jpeg_size(const std::vector<uint8_t>& b) {
  for (size_t i = 0; i + 8 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2))
      return std::pair{b[i + 7] << 8 | b[i + 8], b[i + 5] << 8 | b[i + 6]};
  }
  return std::nullopt;
}

TEST_F(ToolsOnXvfb, ACaptureGoesOutAsAJpegDataUrlAndTheWheelScrollsALongAnswer) {
  // Twenty-four short lines (a JSON "\n" between them): far taller than the answer's area, and typed
  // out in a few seconds.
  std::string long_answer;
  for (int i = 1; i <= 24; ++i)
    long_answer += (i > 1 ? "\\n" : "") + std::string("Baris ") + std::to_string(i) + ": layar gelap.";
  services_.on("/v1/chat/completions", Reply::text(200, chat_reply(long_answer)));
  open_chat();
  screenshot("intro");

  // The capture button; the capture waits for the next question. An empty submit sends the
  // screen-comment question with it, once the capture is there.
  click_at(CAPTURE_X, TOOLBAR_Y);
  std::optional<qn::test::RecordedRequest> asked;
  ASSERT_TRUE(eventually([&] {
    x("xdotool key Return");
    std::this_thread::sleep_for(250ms);
    for (const auto& r : services_.requests())
      if (r.path == "/v1/chat/completions") asked = r;
    return asked.has_value();
  })) << "no question went out with the capture";
  const qn::test::RecordedRequest& request = *asked;
  EXPECT_NE(request.body.find("Komenin singkat apa yang ada di layar ini dong."), std::string::npos);
  const std::string prefix = "data:image/jpeg;base64,";
  const size_t at = request.body.find(prefix);
  ASSERT_NE(at, std::string::npos) << request.body.substr(0, 400);
  const size_t end = request.body.find('"', at);
  ASSERT_NE(end, std::string::npos);
  const auto jpeg = qn::base64_decode(request.body.substr(at + prefix.size(), end - at - prefix.size()));
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_GE(jpeg->size(), 2u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  EXPECT_EQ(jpeg_size(*jpeg), (std::pair{960, 540})) << "a 1920 x 1080 screen is sent at half its size";

  // The long answer grows the notch and fills its area; the wheel over it scrolls it and back.
  ASSERT_TRUE(eventually([&] { return remembered("Baris 24"); }));
  x("xdotool mousemove 960 150");
  constexpr int AREA_TOP = 79, AREA_HEIGHT = 120;
  auto area = [&] { return white_mask(BODY_LEFT, AREA_TOP, BODY_WIDTH, AREA_HEIGHT); };
  // The area is written full once its last rows hold text and its last line is typed out; the
  // typing goes on below it, unseen, so the area then stands still.
  std::vector<bool> top;
  ASSERT_TRUE(eventually([&] {
    if (count_pixels(BODY_LEFT, AREA_TOP + AREA_HEIGHT - 24, BODY_WIDTH, 24, is_near_white) <= 20) return false;
    const std::vector<bool> before = area();
    std::this_thread::sleep_for(300ms);
    top = area();
    return top == before;
  })) << "the answer's area did not come to rest";
  const int text = static_cast<int>(std::count(top.begin(), top.end(), true));
  ASSERT_GT(text, 100);
  screenshot("answer_top");
  // Each turn scrolls to the end of what has been typed so far; the end comes once the typing is done.
  // A loaded machine can show a turn only after the next was sent, so the turns are counted.
  int turns = 0;
  ASSERT_TRUE(eventually([&] {
    x("xdotool click 5");
    ++turns;
    return differing(area(), top) > text;
  })) << "the wheel did not scroll the answer: "
      << differing(area(), top) << " of " << text;
  screenshot("answer_scrolled");
  // As many turns back as went down (the top stops the ones too many).
  x("xdotool click --repeat " + std::to_string(turns) + " 4");
  EXPECT_TRUE(eventually([&] { return differing(area(), top) < text / 5; }))
      << "the wheel did not scroll back to the top: " << differing(area(), top) << " of " << text;
}

}  // namespace
