/*
 * Sends HTTP requests through libcurl and hands the answer over in two steps, head first and body
 * on demand. CurlClient::send() checks the URL and headers, builds a CurlResponse and runs it
 * until the final head is in. After that the transfer advances only inside read(), mostly through
 * pump(), where libcurl calls on_header() and on_body() to fill the header block and the body
 * buffer. A slow reader makes on_body() pause the transfer, and read() resumes it once the buffer
 * is empty. read_body(), fetch() and fetch_text() build on this, and the remaining functions
 * encode URL parts and query strings.
 */
#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/ascii.h"
#include "base/utf.h"

namespace qn::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

// The back also loses CR and LF, which turns the bare "\r\n" that ends a header block into an
// empty string.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// NUL counts too, because these texts reach libcurl as C strings and would be cut there.
bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return ErrorKind::InvalidRequest;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The first URL's scheme is checked before libcurl sees it, so this is a redirect's.
      return ErrorKind::RedirectRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::Resolve;
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::TooManyRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ErrorKind::Tls;
    default:
      return ErrorKind::Transport;
  }
}

// The shared flag makes libcurl's global set-up run once for the process, before a client creates
// its first handle, even when clients are built on several threads.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Body bytes buffered ahead of the reader before libcurl is asked to pause the transfer.
constexpr size_t kHighWater = 256 * 1024;

// One transfer on its own easy handle, driven through a multi handle so that the caller decides when
// bytes are taken from the socket: the head is handed over first, then the body piece by piece.
class CurlResponse final : public Response {
 public:
  // libcurl keeps pointers to this object, errbuf_, body_ and the header list, so the object must
  // stay at its address until the destructor has removed the handle. send() holds it through a
  // unique_ptr, so passing the response on does not move it.
  CurlResponse(const ClientOptions& options, const Request& request) : options_(options) {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    // libcurl may fail without writing a text. error_from() takes an empty buffer as the sign to
    // use the generic description.
    errbuf_[0] = '\0';
    int redirects = request.max_redirects.value_or(options.max_redirects);
    // A negative count becomes 0, because libcurl would read -1 as no limit at all.
    max_redirects_ = std::max(redirects, 0);
    auto timeout = request.timeout.value_or(options.timeout);
    // CURLOPT_POSTFIELDS does not copy the data, so the bytes have to live in this object and not
    // in the caller's request.
    body_ = request.body;
    const char* protocols = options.allow_plain_http ? "http,https" : "https";

    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    // Without this, libcurl may use signals for its time-outs, which does not suit a program with
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, max_redirects_ > 0 ? 1L : 0L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(max_redirects_));
    if (timeout.count() > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (options.connect_timeout.count() > 0)
      curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (!options.user_agent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    for (const auto& h : request.headers) {
      std::string line = h.name + ": " + h.value;
      request_headers_ = curl_slist_append(request_headers_, line.c_str());
    }
    if (request.method == Method::Post) {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      // Large bodies would otherwise wait up to a second for a "100 Continue" first.
      request_headers_ = curl_slist_append(request_headers_, "Expect:");
    }
    if (request_headers_ != nullptr) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, request_headers_);
    curl_multi_add_handle(multi_, easy_);
  }

  ~CurlResponse() override {
    // The easy handle leaves the multi handle before either is destroyed, and the header list goes
    // last because the easy handle refers to it.
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(request_headers_);
  }

  // Runs the transfer until the final answer's head is in (or the transfer failed).
  [[nodiscard]] std::expected<void, Error> wait_for_head() {
    while (!head_done_ && !done_) {
      if (auto r = pump(); !r) return r;
    }
    if (!head_done_) {
      // Finished without a final head: either an error or an answer libcurl ended by itself.
      if (result_ != CURLE_OK) return std::unexpected(error_from(result_));
      long code = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
      // No header block was accepted on this path, so the status is all there is and headers_
      // stays empty.
      status_ = static_cast<int>(code);
      head_done_ = true;
    }
    return {};
  }

  int status() const override { return status_; }
  const std::vector<Header>& headers() const override { return headers_; }

  // Buffered bytes go out before the transfer's result is looked at, so a caller first gets what
  // arrived ahead of a failure and then the error. An empty `out` returns 0 at once, so 0 marks
  // the end of the body only when `out` has room.
  [[nodiscard]] std::expected<size_t, Error> read(std::span<char> out) override {
    if (out.empty()) return 0;
    for (;;) {
      if (pos_ < buffer_.size()) {
        size_t n = std::min(out.size(), buffer_.size() - pos_);
        std::memcpy(out.data(), buffer_.data() + pos_, n);
        pos_ += n;
        if (pos_ == buffer_.size()) {
          buffer_.clear();
          pos_ = 0;
        }
        return n;
      }
      if (done_) {
        if (result_ != CURLE_OK) return std::unexpected(error_from(result_));
        return 0;
      }
      if (paused_) {
        paused_ = false;
        // The time the caller left the transfer paused is not silence from the server, so the
        // stall clock restarts here.
        last_progress_ = SteadyClock::now();
        // May hand the held-back bytes to on_body at once.
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        continue;
      }
      if (auto r = pump(); !r) return std::unexpected(r.error());
    }
  }

 private:
  Error error_from(CURLcode code) const {
    std::string text = errbuf_[0] != '\0' ? std::string(errbuf_) : std::string(curl_easy_strerror(code));
    return Error{kind_of(code), std::move(text)};
  }

  // One round: let libcurl work, note a finished transfer, else wait for the sockets (bounded by
  // libcurl's own timers and by the stall limit).
  [[nodiscard]] std::expected<void, Error> pump() {
    if (options_.abandoned && options_.abandoned())
      return std::unexpected(Error{ErrorKind::Abandoned, "The answer is no longer wanted"});
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (done_ || (head_done_ && pos_ < buffer_.size())) return {};
    // A paused transfer brings no body bytes until read() resumes it, so waiting on the sockets
    // would only cost time.
    if (paused_) return {};

    // One second is the longest wait. With a read limit of 30000 ms and 29800 ms of silence, 200
    // ms remain and become the wait; an abandon check then lowers it to 50.
    int wait_ms = 1000;
    if (options_.read_timeout.count() > 0) {
      // Until the connection stands, the stall clock is held at the present, so name lookup and
      // connecting do not use up the read limit.
      if (!connected()) {
        last_progress_ = SteadyClock::now();
      } else {
        auto idle = SteadyClock::now() - last_progress_;
        auto left_time = options_.read_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(idle);
        if (left_time.count() <= 0) {
          return std::unexpected(Error{
              ErrorKind::Timeout,
              "No data received for " + std::to_string(options_.read_timeout.count()) + " milliseconds"});
        }
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, left_time.count()));
      }
    }
    // A caller that may abandon the request is asked again soon, whatever the server does.
    if (options_.abandoned) wait_ms = std::min(wait_ms, static_cast<int>(ABANDON_CHECK_INTERVAL.count()));
    curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    return {};
  }

  bool connected() {
    curl_off_t t = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &t);
    return t > 0;
  }

  // A header block ends: decide whether it is the answer the caller gets, or one libcurl will look
  // past (an interim 1xx, or a redirect it is going to follow).
  void end_of_block() {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code < 200;
    bool followed = false;
    // With redirects on, a 302 with a Location is dropped and the 200 after it is kept; with
    // max_redirects_ at 0 the same 302 is the answer. A redirect status without a Location cannot
    // be followed, so it is handed over as well. When the redirect limit is passed, the dropped
    // block leaves head_done_ false and wait_for_head() reports libcurl's error.
    if (max_redirects_ > 0 && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)) {
      for (const auto& h : block_) {
        if (ascii_iequal(h.name, "location")) followed = true;
      }
    }
    if (interim || followed) {
      block_.clear();
      return;
    }
    status_ = static_cast<int>(code);
    headers_ = std::move(block_);
    block_.clear();
    head_done_ = true;
  }

  // libcurl passes one complete header line per call, and returning a count other than n would
  // abort the transfer. Lines collect in block_ until the empty line calls end_of_block().
  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlResponse*>(self_ptr);
    size_t n = size * count;
    std::string_view line(data, n);
    self->last_progress_ = SteadyClock::now();
    if (self->head_done_) return n;  // trailers of a chunked body
    if (starts_with_icase(line, "HTTP/")) {
      self->block_.clear();
      return n;
    }
    std::string_view trimmed = trim_spaces(line);
    if (trimmed.empty()) {
      self->end_of_block();
      return n;
    }
    // The first colon splits the line, so "X: a:b" gives the name "X" and the value "a:b".
    size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) return n;
    self->block_.push_back(
        Header{std::string(trim_spaces(trimmed.substr(0, colon))), std::string(trim_spaces(trimmed.substr(colon + 1)))});
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlResponse*>(self_ptr);
    size_t n = size * count;
    self->last_progress_ = SteadyClock::now();
    if (!self->head_done_) return n;  // the body of an answer that is not handed over
    // The check comes before the append, so the buffer can pass kHighWater by one delivery. A
    // paused delivery counts as not taken: libcurl hands the same bytes over again after the
    // resume, so they must not be stored here.
    if (self->buffer_.size() - self->pos_ >= kHighWater) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->buffer_.append(data, n);
    return n;
  }

  ClientOptions options_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  std::string body_;
  int max_redirects_ = 0;

  std::vector<Header> block_;
  std::vector<Header> headers_;
  int status_ = 0;
  bool head_done_ = false;

  std::string buffer_;
  size_t pos_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  SteadyClock::time_point last_progress_ = SteadyClock::now();
};

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(ClientOptions options) : options_(std::move(options)) { global_init(); }

  [[nodiscard]] std::expected<std::unique_ptr<Response>, Error> send(const Request& request) override {
    // The scheme is settled before libcurl runs, which lets kind_of() read an unsupported protocol
    // as a refused redirect.
    bool https = starts_with_icase(request.url, "https://");
    bool http = starts_with_icase(request.url, "http://");
    if (!https && !(http && options_.allow_plain_http)) {
      return std::unexpected(Error{ErrorKind::InvalidRequest,
                                   http ? "Plain http is not allowed: " + request.url
                                        : "Not an http(s) URL: " + request.url});
    }
    if (has_line_break(request.url)) return std::unexpected(Error{ErrorKind::InvalidRequest, "Invalid URL"});
    for (const auto& h : request.headers) {
      // A line break in a value would start a new header line, and a colon in a name would move
      // the point where the name ends.
      if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
          h.name.find(':') != std::string::npos) {
        return std::unexpected(Error{ErrorKind::InvalidRequest, "Invalid header: " + h.name});
      }
    }
    auto response = std::make_unique<CurlResponse>(options_, request);
    if (auto r = response->wait_for_head(); !r) return std::unexpected(r.error());
    return response;
  }

 private:
  ClientOptions options_;
};

}  // namespace

// The view points into the list that headers() refers to, so it must not outlive the response. A
// header with an empty value gives an empty view, not nullopt.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers()) {
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::unique_ptr<HttpClient> make_curl_client(ClientOptions options) {
  return std::make_unique<CurlClient>(std::move(options));
}

[[nodiscard]] std::expected<Body, Error> read_body(Response& response, size_t limit) {
  Body body;
  char chunk[64 * 1024];
  // limit + 1: the one byte past the limit tells "longer" from "ended exactly at the limit".
  size_t want = limit + 1;
  // With limit 10, want is 11: a 10-byte body ends with a read of 0 and over_limit stays false,
  // while a longer one fills 11 bytes, leaves the loop and is cut back to 10.
  while (body.bytes.size() < want) {
    size_t room = std::min(sizeof chunk, want - body.bytes.size());
    auto n = response.read(std::span<char>(chunk, room));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return body;
    body.bytes.append(chunk, *n);
  }
  body.over_limit = true;
  body.bytes.resize(limit);
  return body;
}

[[nodiscard]] std::expected<Fetched, Error> fetch(HttpClient& client, const Request& request, size_t limit) {
  auto response = client.send(request);
  if (!response) return std::unexpected(response.error());
  Fetched out;
  out.status = (*response)->status();
  auto body = read_body(**response, limit);
  if (!body) return std::unexpected(body.error());
  out.body = std::move(*body);
  return out;
}

std::optional<std::string> fetch_text(HttpClient& client, const Request& request, size_t limit) {
  auto response = client.send(request);
  if (!response || (*response)->status() >= 400) return std::nullopt;
  auto body = read_body(**response, limit);
  if (!body || !is_valid_utf8(body->bytes)) return std::nullopt;
  return std::move(body->bytes);
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The byte is taken as unsigned so that the shift gives a valid index above 0x7F too: 0xE9
  // becomes "%E9".
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string percent_encode(std::string_view bytes, std::string_view also_keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // With "/" in also_keep, "a/b c" becomes "a/b%20c"; without it the slash turns into "%2F".
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' ||
                      also_keep.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string query_string(std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // A written pair leaves at least "=", so an empty `out` means the first pair even when keys
    // and values are empty.
    if (!out.empty()) out.push_back('&');
    out += form_encode(key);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

std::string query_string(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  return query_string(std::span<const std::pair<std::string_view, std::string_view>>(pairs.begin(), pairs.size()));
}

}  // namespace qn::http
