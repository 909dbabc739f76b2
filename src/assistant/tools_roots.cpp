/*
 * Builds the tools' roots by asking app::service_root for one service after another, while a
 * single flag gathers whether a root among them is plain HTTP.
 */
#include "assistant/tools_roots.h"

namespace qn::assistant {

ToolRoots tool_roots(const platform::EnvLookup& env) {
  using app::Service;
  ToolRoots r;
  auto root = [&](Service service) {
    app::ServiceRoot s = app::service_root(service, env);
    // OR-ed in, so one plain root keeps the flag set whatever the later ones report.
    r.plain_http |= s.plain_http;
    return std::move(s.url);
  };
  r.quick = {root(Service::Currency), root(Service::Crypto), root(Service::Weather)};
  r.translate = {root(Service::TranslatePrimary), root(Service::TranslateSecondary)};
  r.search = {root(Service::WebSearch), root(Service::NewsSearch)};
  // Copies what the line above filled, so r.search must come first.
  r.news.search = r.search.news;
  r.news.cnn_indonesia = root(Service::NewsCnnIndonesia);
  r.news.antara = root(Service::NewsAntara);
  r.news.cnbc_indonesia = root(Service::NewsCnbcIndonesia);
  r.news.tempo = root(Service::NewsTempo);
  r.news.detik = root(Service::NewsDetik);
  r.news.bbc_world = root(Service::NewsBbcWorld);
  r.news.al_jazeera = root(Service::NewsAlJazeera);
  return r;
}

}  // namespace qn::assistant
