#pragma once
// The web services the program talks to, in one table: each has a compiled-in root (scheme and host,
// no slash at the end) and an environment variable that replaces it, so that tests and end-to-end
// checks can point a worker at 127.0.0.1 and a user can point it elsewhere. The update and download
// roots are build settings and empty unless the build names them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace qn::app {

enum class Service {
  Update,              // signed release manifest
  Download,            // installers named by the manifest
  PrayerTimes,         // Aladhan
  IpGeoPrimary,        // first IP-geolocation service ("/" with "success")
  IpGeoSecondary,      // second IP-geolocation service ("/json/")
  Holidays,            // Nager.Date
  LrcLib,              // LRCLIB lyrics
  NetEase,             // NetEase music (search and lyrics)
  ChatCompletions,     // the OpenAI-compatible assistant service
  Currency,            // currency rates ("/v6/latest/{CODE}")
  Crypto,              // crypto prices ("/api/v3/simple/price")
  Weather,             // weather ("/{city}?format=j1")
  TranslatePrimary,    // "/translate_a/single"
  TranslateSecondary,  // "/get" translation memory
  WebSearch,           // "/html/" and "/lite/" result pages
  NewsSearch,          // "/rss/search" news feed
  NewsCnnIndonesia,
  NewsAntara,
  NewsCnbcIndonesia,
  NewsTempo,
  NewsDetik,
  NewsBbcWorld,
  NewsAlJazeera,
};

struct ServiceInfo {
  Service service;
  std::string_view env;           // QUARTZNOOK_<SERVICE>_URL
  std::string_view default_root;  // empty: not configured in this build
};

std::span<const ServiceInfo> service_table();

struct ServiceRoot {
  std::string url;          // "https://host[:port]", no slash at the end; empty: none configured
  bool plain_http = false;  // the root was set to an http:// address, which its client must then allow
};

// The override when it is set to an http(s) address, else the compiled-in root. An override that is
// not such an address is ignored.
ServiceRoot service_root(Service service, const platform::EnvLookup& env);
ServiceRoot service_root(Service service);  // the process environment

}  // namespace qn::app
