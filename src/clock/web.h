#pragma once
// What the clock's two web workers (prayer times and public holidays) have in common: the user
// agent they send, the limit on each request, and how they make their HTTP clients.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "app/services.h"
#include "base/http.h"

namespace qn::clock {

// A fixed text: it does not follow the program's version number.
inline constexpr std::string_view WEB_USER_AGENT = "quartzNook/0.5.0";
// Every request as a whole: name lookup, connection, redirects and the last byte of the body.
inline constexpr std::chrono::seconds WEB_REQUEST_TIMEOUT{10};
inline constexpr int WEB_MAX_REDIRECTS = 10;

using ClientFactory = std::function<std::unique_ptr<http::HttpClient>(const http::ClientOptions&)>;

// libcurl.
ClientFactory curl_client_factory();

// A client for one service: the user agent, the 10 s limit, redirects followed, plain http only
// where the service's root is an http:// address.
std::unique_ptr<http::HttpClient> make_web_client(const ClientFactory& factory, const app::ServiceRoot& root);

}  // namespace qn::clock
