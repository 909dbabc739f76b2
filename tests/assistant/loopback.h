#pragma once
// The tools' tests talk to a real HTTP server on 127.0.0.1 through the libcurl agent, as the worker
// would talk to the services (only plain http allowed, and short limits).
#include <memory>

#include "base/http.h"

namespace qn::assistant::testing {

inline http::ClientOptions loopback_options() {
  http::ClientOptions o;
  o.user_agent = "quartzNook-test";
  o.connect_timeout = std::chrono::seconds(5);
  o.read_timeout = std::chrono::seconds(5);
  o.allow_plain_http = true;
  return o;
}

inline std::unique_ptr<http::HttpClient> loopback_agent() { return http::make_curl_client(loopback_options()); }

}  // namespace qn::assistant::testing
