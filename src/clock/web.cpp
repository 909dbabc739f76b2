/*
 * Turns a service root into an HTTP client through a replaceable factory, with libcurl as the
 * stock one.
 */
#include "clock/web.h"

#include <string>

namespace qn::clock {

ClientFactory curl_client_factory() {
  return [](const http::ClientOptions& options) { return http::make_curl_client(options); };
}

std::unique_ptr<http::HttpClient> make_web_client(const ClientFactory& factory, const app::ServiceRoot& root) {
  // An empty factory throws std::bad_function_call here; the named fields must keep ClientOptions'
  // declaration order.
  return factory({.user_agent = std::string(WEB_USER_AGENT),
                  .timeout = WEB_REQUEST_TIMEOUT,
                  .max_redirects = WEB_MAX_REDIRECTS,
                  .allow_plain_http = root.plain_http});
}

}  // namespace qn::clock
