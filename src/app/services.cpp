/*
 * Resolves the root address of a web service from a fixed table, where an environment variable can
 * replace the compiled-in root. service_root finds the service's row, asks the given lookup for
 * that row's variable and passes a found value through parse_override; a missing or refused value
 * falls back to the row's default. Nothing is cached, so each call looks the variable up again.
 */
#include "app/services.h"

#include <array>
#include <cstdlib>

#include "app/update_config.h"

namespace qn::app {
namespace {

// The size is written out and must change with the rows. Too many rows fail to compile, but too
// few leave zero-filled ones, which would carry Service::Update (enumerator 0) and an empty
// variable name.
constexpr std::array<ServiceInfo, 23> kServices{{
    {Service::Update, "QUARTZNOOK_UPDATE_URL", UPDATE_ORIGIN},
    {Service::Download, "QUARTZNOOK_DOWNLOAD_URL", DOWNLOAD_ORIGIN},
    {Service::PrayerTimes, "QUARTZNOOK_ALADHAN_URL", "https://api.aladhan.com"},
    {Service::IpGeoPrimary, "QUARTZNOOK_IPGEO1_URL", "https://ipwho.is"},
    {Service::IpGeoSecondary, "QUARTZNOOK_IPGEO2_URL", "https://ipapi.co"},
    {Service::Holidays, "QUARTZNOOK_NAGER_URL", "https://date.nager.at"},
    {Service::LrcLib, "QUARTZNOOK_LRCLIB_URL", "https://lrclib.net"},
    {Service::NetEase, "QUARTZNOOK_NETEASE_URL", "https://music.163.com"},
    // No built-in root: the user's key is sent as a Bearer token, so it goes only where the user says.
    {Service::ChatCompletions, "QUARTZNOOK_CHAT_URL", ""},
    {Service::Currency, "QUARTZNOOK_CURRENCY_URL", "https://open.er-api.com"},
    {Service::Crypto, "QUARTZNOOK_CRYPTO_URL", "https://api.coingecko.com"},
    {Service::Weather, "QUARTZNOOK_WEATHER_URL", "https://wttr.in"},
    {Service::TranslatePrimary, "QUARTZNOOK_TRANSLATE1_URL", "https://translate.googleapis.com"},
    {Service::TranslateSecondary, "QUARTZNOOK_TRANSLATE2_URL", "https://api.mymemory.translated.net"},
    {Service::WebSearch, "QUARTZNOOK_SEARCH_URL", "https://html.duckduckgo.com"},
    {Service::NewsSearch, "QUARTZNOOK_NEWS_SEARCH_URL", "https://news.google.com"},
    {Service::NewsCnnIndonesia, "QUARTZNOOK_NEWS_CNN_URL", "https://www.cnnindonesia.com"},
    {Service::NewsAntara, "QUARTZNOOK_NEWS_ANTARA_URL", "https://www.antaranews.com"},
    {Service::NewsCnbcIndonesia, "QUARTZNOOK_NEWS_CNBC_URL", "https://www.cnbcindonesia.com"},
    {Service::NewsTempo, "QUARTZNOOK_NEWS_TEMPO_URL", "https://rss.tempo.co"},
    {Service::NewsDetik, "QUARTZNOOK_NEWS_DETIK_URL", "https://rss.detik.com"},
    {Service::NewsBbcWorld, "QUARTZNOOK_NEWS_BBC_URL", "https://feeds.bbci.co.uk"},
    {Service::NewsAlJazeera, "QUARTZNOOK_NEWS_ALJAZEERA_URL", "https://www.aljazeera.com"},
}};

// A variable set to nothing comes back as an empty string, not nullopt; parse_override then
// refuses it, so it has the same effect as an unset one.
std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// "http(s)://" and at least a host; the slashes at the end go, so paths can be appended as they are.
std::optional<ServiceRoot> parse_override(std::string text) {
  bool https = text.starts_with("https://");
  bool http = text.starts_with("http://");
  if (!https && !http) return std::nullopt;
  while (text.ends_with('/')) text.pop_back();
  size_t host_start = https ? 8 : 7;
  if (text.size() <= host_start) return std::nullopt;
  if (text.find_first_of(" \t\r\n", 0) != std::string::npos) return std::nullopt;
  return ServiceRoot{std::move(text), http};
}

}  // namespace

std::span<const ServiceInfo> service_table() { return kServices; }

ServiceRoot service_root(Service service, const platform::EnvLookup& env) {
  for (const auto& info : kServices) {
    if (info.service != service) continue;
    if (auto value = env(std::string(info.env).c_str())) {
      if (auto root = parse_override(*value)) return *root;
    }
    return ServiceRoot{std::string(info.default_root), false};
  }
  return {};
}

ServiceRoot service_root(Service service) { return service_root(service, process_env); }

}  // namespace qn::app
