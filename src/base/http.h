#pragma once
// The HTTP client every web worker uses: one request at a time per client, the status handed over
// before the body, the body read in pieces so that a caller can cap it, and every limit (whole request,
// connection, stall, redirects) chosen per client or per call. The real client runs on libcurl
// (make_curl_client); tests give workers a scripted HttpClient instead, or point the real one at the
// loopback test server.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::http {

struct Header {
  std::string name;
  std::string value;
};

enum class Method { Get, Post };

enum class ErrorKind {
  InvalidRequest,    // not an http(s) URL, plain http where it is not allowed, a header with CR/LF
  Resolve,           // the host name could not be resolved
  Connect,           // no connection
  Tls,               // handshake or certificate failure
  Timeout,           // the whole-request, connect or stall limit passed
  TooManyRedirects,  // more redirects than the call allows
  RedirectRefused,   // a redirect to a scheme the call does not allow (https -> http)
  Transport,         // anything else: the connection broke, a malformed answer
  Abandoned,         // the caller's abandon check said the answer is no longer wanted
};

// Asked while a request runs, at least every ABANDON_CHECK_INTERVAL: true ends it at once with
// ErrorKind::Abandoned, so a caller whose answer went stale never waits for a slow server.
using AbandonCheck = std::function<bool()>;
inline constexpr std::chrono::milliseconds ABANDON_CHECK_INTERVAL{50};

struct Error {
  ErrorKind kind = ErrorKind::Transport;
  std::string message;  // the client's own description, shown to the user as it stands
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;  // added to the client's defaults (User-Agent, Accept)
  std::string body;             // sent with POST
  std::optional<int> max_redirects;                  // none: the client's setting
  std::optional<std::chrono::milliseconds> timeout;  // none: the client's setting
};

struct ClientOptions {
  std::string user_agent;  // empty: no User-Agent header
  // The whole request: name lookup, connection, redirects and the last byte of the body. 0: no limit.
  std::chrono::milliseconds timeout{0};
  // Establishing the connection (TCP and TLS). 0: libcurl's own limit.
  std::chrono::milliseconds connect_timeout{0};
  // The longest wait for the next bytes of the answer once connected. 0: no limit.
  std::chrono::milliseconds read_timeout{0};
  // Redirects followed per request; 0 follows none (a 3xx is then an ordinary answer).
  int max_redirects = 0;
  // Plain http, for the request and for redirects. Off, only https is spoken and a redirect to http is
  // refused. Tests and a user's own service address (an http:// override) turn it on.
  bool allow_plain_http = false;
  // Asked for every request of the client and every read of its body; empty: never abandoned.
  AbandonCheck abandoned;
};

// One answer. The head is complete when the client hands it over; the body follows through read().
class Response {
 public:
  virtual ~Response() = default;
  virtual int status() const = 0;
  // The headers of the final answer, in the order received (redirect answers are not included).
  virtual const std::vector<Header>& headers() const = 0;
  // Reads up to out.size() bytes of the body. 0 means the body ended as the server framed it; a body
  // that broke off early, or stalled past a limit, is an error.
  [[nodiscard]] virtual std::expected<size_t, Error> read(std::span<char> out) = 0;

  // The first header of that name, compared without ASCII letter case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Not thread-safe: each worker owns its client.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  [[nodiscard]] virtual std::expected<std::unique_ptr<Response>, Error> send(const Request& request) = 0;
};

// The libcurl client, with the system's certificate store and standard certificate verification.
std::unique_ptr<HttpClient> make_curl_client(ClientOptions options);

// A body read through a limit: at most `limit` bytes are kept. One byte more is read to tell a body
// that was longer than the limit (over_limit, the kept bytes are its first `limit`) from one that ended
// exactly there.
struct Body {
  std::string bytes;
  bool over_limit = false;
};
[[nodiscard]] std::expected<Body, Error> read_body(Response& response, size_t limit);

// send() and read_body() in one: the status and the capped body of one request.
struct Fetched {
  int status = 0;
  Body body;
};
[[nodiscard]] std::expected<Fetched, Error> fetch(HttpClient& client, const Request& request, size_t limit);

// The text of a web service's answer, or nothing for any failure: a transport error or time-out, a
// status of 400 or above, a body that broke off or stalled, or bytes that are not valid UTF-8. Only
// the first `limit` bytes are read; a longer body is cut there (and a cut through a character makes
// it invalid UTF-8).
std::optional<std::string> fetch_text(HttpClient& client, const Request& request, size_t limit);

// application/x-www-form-urlencoded: a space becomes "+", A-Z a-z 0-9 and * - . _ stay, every other
// byte becomes "%" and two upper-case hexadecimal digits.
std::string form_encode(std::string_view text);
// RFC 3986 percent-encoding: A-Z a-z 0-9 and - . _ ~ stay, so do the bytes of `also_keep` (a path's
// "/"), every other byte becomes "%" and two upper-case hexadecimal digits (a space "%20").
std::string percent_encode(std::string_view bytes, std::string_view also_keep = {});
// "k1=v1&k2=v2", both sides form-encoded, in the order given.
std::string query_string(std::span<const std::pair<std::string_view, std::string_view>> pairs);
std::string query_string(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

}  // namespace qn::http
