// The assistant's heavier tool steps: a screen capture's reduction (1920 x 1080 to 960 x 540) and
// its JPEG encoding, the whole capture of a fake 1920 x 1080 screen to its data URL, and the feed
// reader over a feed at the 256 KiB body limit. They run on the worker thread; a capture should
// stay well below the 100 ms a user notices after pressing the button.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assistant/tools_capture.h"
#include "assistant/tools_web.h"
#include "gfx/picture.h"
#include "platform/screen_capture.h"

namespace qn::assistant {
namespace {

std::vector<uint32_t> screenful(int w, int h) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[static_cast<size_t>(y * w + x)] = 0xFF000000u | static_cast<uint32_t>((x * 7) & 255) << 16 |
                                               static_cast<uint32_t>((y * 3) & 255) << 8 |
                                               static_cast<uint32_t>((x ^ y) & 255);
  return pixels;
}

void BM_ScaleArea1080pToHalf(benchmark::State& state) {
  const auto pixels = screenful(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(gfx::scale_area({pixels.data(), 1920, 1080, 1920}, 960, 540));
}
BENCHMARK(BM_ScaleArea1080pToHalf)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg960x540(benchmark::State& state) {
  const auto pixels = screenful(960, 540);
  for (auto _ : state) benchmark::DoNotOptimize(gfx::encode_jpeg({pixels.data(), 960, 540, 960}));
}
BENCHMARK(BM_EncodeJpeg960x540)->Unit(benchmark::kMillisecond);

// Hands out a copy of the same screenful, as a display copies its pixels out.
class StillScreen final : public platform::ScreenCapture {
 public:
  std::expected<platform::ScreenImage, platform::CaptureFailure> capture_primary_screen() override { return image_; }

 private:
  platform::ScreenImage image_{1920, 1080, screenful(1920, 1080)};
};

void BM_CaptureDataUrl1080p(benchmark::State& state) {
  StillScreen screen;
  for (auto _ : state) benchmark::DoNotOptimize(capture_screen_data_url(screen));
}
BENCHMARK(BM_CaptureDataUrl1080p)->Unit(benchmark::kMillisecond);

void BM_RssLinesAtTheBodyLimit(benchmark::State& state) {
  std::string feed = "<rss><channel>";
  while (feed.size() < RSS_BODY_LIMIT) {
    feed +=
        "<item><title><![CDATA[Judul berita yang cukup panjang &amp; rapi]]></title>"
        "<pubDate>Mon, 15 Dec 2025 07:00:00 GMT</pubDate><description>" +
        std::string(400, 'x') + "</description></item>";
  }
  for (auto _ : state) benchmark::DoNotOptimize(rss_lines(feed, "Bench", 1000));
}
BENCHMARK(BM_RssLinesAtTheBodyLimit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn::assistant
