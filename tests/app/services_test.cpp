#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/services.h"
#include "app/update_config.h"
#include "support/temp_dir.h"

namespace qn::app {
namespace {


TEST(Services, OneRowPerServiceWithItsOwnVariable) {
  std::set<Service> services;
  std::set<std::string_view> names;
  for (const auto& info : service_table()) {
    EXPECT_TRUE(services.insert(info.service).second);
    EXPECT_TRUE(names.insert(info.env).second) << info.env;
    EXPECT_TRUE(info.env.starts_with("QUARTZNOOK_") && info.env.ends_with("_URL")) << info.env;
    // A row may come without a compiled root, so the checks of its form run only on one that is
    // there.
    if (!info.default_root.empty()) {
      EXPECT_TRUE(info.default_root.starts_with("https://")) << info.env;
      EXPECT_FALSE(info.default_root.ends_with("/")) << info.env;
    }
  }
  // The cast counts the services only while NewsAlJazeera is the last enumerator and the values
  // have no gaps.
  EXPECT_EQ(services.size(), static_cast<size_t>(Service::NewsAlJazeera) + 1);
}

// All trailing slashes go and a path stays. An empty value, another scheme, a missing host or a
// space in the address brings back the compiled root.
TEST(Services, OverridesReplaceTheCompiledRoot) {
  struct Case {
    std::optional<std::string> value;
    std::string url;
    bool plain_http;
  } cases[] = {
      {std::nullopt, "https://api.aladhan.com", false},
      {"https://prayer.example.org/", "https://prayer.example.org", false},
      {"https://prayer.example.org//", "https://prayer.example.org", false},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123", true},
      {"https://proxy.example.org/aladhan", "https://proxy.example.org/aladhan", false},
      {"", "https://api.aladhan.com", false},
      {"ftp://prayer.example.org", "https://api.aladhan.com", false},
      {"https://", "https://api.aladhan.com", false},
      {"https://a b", "https://api.aladhan.com", false},
  };
  for (const auto& c : cases) {
    test::FakeEnv env;
    if (c.value) env.vars["QUARTZNOOK_ALADHAN_URL"] = *c.value;
    auto root = service_root(Service::PrayerTimes, env.lookup());
    EXPECT_EQ(root.url, c.url) << c.value.value_or("(unset)");
    EXPECT_EQ(root.plain_http, c.plain_http) << c.value.value_or("(unset)");
  }
}

TEST(Services, UpdateRootsComeFromTheBuildOrTheEnvironment) {
  test::FakeEnv empty;
  EXPECT_EQ(service_root(Service::Update, empty.lookup()).url, std::string(UPDATE_ORIGIN));
  EXPECT_EQ(service_root(Service::Download, empty.lookup()).url, std::string(DOWNLOAD_ORIGIN));
  test::FakeEnv fake{{{"QUARTZNOOK_UPDATE_URL", "http://127.0.0.1:9"}, {"QUARTZNOOK_DOWNLOAD_URL", "https://dl.example.org"}}};
  auto env = fake.lookup();
  EXPECT_EQ(service_root(Service::Update, env).url, "http://127.0.0.1:9");
  EXPECT_EQ(service_root(Service::Download, env).url, "https://dl.example.org");
}

}  // namespace
}  // namespace qn::app
