/*
 * Reads and writes HTTP/1.x messages over a TCP stream: request and reply heads, bodies of known
 * length, chunked or ended by the peer's close, short replies, and query strings. Connection owns
 * the stream and one buffer that line reads and body reads share, so body bytes that arrived along
 * with the head are still found. For a request, the head must be read first, since that resets the
 * connection's record of how much body is left; the body readers then work that record down. A
 * body that fails or stops early marks the connection as unframed, because the start of the next
 * message can no longer be located.
 */
#include "shelf/http_framing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::shelf {
namespace {

// Gives 0 to 15, or -1 for anything else, so callers test the sign before using the value as a
// digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Refuses an empty string, a character that is not a hex digit and a value beyond 64 bits; "1f"
// gives 1 * 16 + 15 = 31.
std::optional<uint64_t> parse_hex_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    // Tested before the shift: a value above UINT64_MAX >> 4 would lose its top four bits. Sixteen
    // f digits still fit, while leading zeros cost nothing.
    if (d < 0 || v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

// The framing headers of a request or a reply; a reply never asks for "100 Continue".
template <class Head>
void apply_header(Head& head, std::string_view line) {
  // The first colon splits the line, so a value may hold colons itself ("Host: a:80"). A line
  // without one is skipped, not treated as an error.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = ascii_lowercase(trim_white_space(line.substr(0, colon)));
  const std::string_view value = trim_white_space(line.substr(colon + 1));
  if (name == "expect") {
    // Lets the same template compile for a head type that has no such field.
    if constexpr (requires { head.expect_continue; }) {
      if (ascii_lowercase(value).find("100-continue") != std::string::npos) head.expect_continue = true;
    }
  } else if (name == "connection") {
    // A search within the value, since the header may carry a list such as "keep-alive, close".
    if (ascii_lowercase(value).find("close") != std::string::npos) head.close = true;
  } else if (name == "content-length") {
    head.content_length = parse_integer<uint64_t>(value);
  } else if (name == "transfer-encoding") {
    if (ascii_lowercase(value).find("chunked") != std::string::npos) head.chunked = true;
  }
}

enum class HeaderLines : uint8_t {
  Complete,  // up to the empty line
  Broken,    // a line that could not be read ended them: what follows is no known body
  Refused,   // a line or the count passed its limit
};

// The header lines after a start line, into the framing fields of `head`.
template <class Head>
HeaderLines read_header_lines(Connection& conn, Head& head) {
  // Order matters here: a line past its limit is told apart from the other failures first, and the
  // empty line is recognised before counting, so exactly MAX_HEADER_LINES headers plus the empty
  // line are accepted. A peer that closes before the empty line gives Broken.
  for (size_t count = 0;;) {
    auto header = conn.read_line(MAX_LINE);
    if (!header && header.error() == Connection::LineEnd::TooLong) return HeaderLines::Refused;
    if (!header || !is_valid_utf8(*header)) return HeaderLines::Broken;
    const std::string_view text = trim_white_space(*header);
    if (text.empty()) return HeaderLines::Complete;
    if (++count > MAX_HEADER_LINES) return HeaderLines::Refused;
    apply_header(head, text);
  }
}

// `seen` is filled in only for TooLarge, with the size that broke the limit; other kinds leave it
// 0.
UploadError upload_error(UploadErrorKind kind, std::string text, uint64_t seen = 0) {
  return UploadError{kind, std::move(text), seen};
}

UploadError read_failure(const platform::NetError& e) { return upload_error(UploadErrorKind::Read, to_string(e)); }

}  // namespace

// The bytes of buffer_ from begin_ up to end_ have been received but not yet handed out; when the
// two are equal, the next read goes to the stream.
Connection::Connection(std::unique_ptr<platform::TcpStream> stream)
    : stream_(std::move(stream)), buffer_(CONNECTION_BUFFER) {}

// Returns the line with its line end still on it, so callers trim or compare against "\r\n". `max`
// counts the line end too. A last line cut off by the peer's close is returned as it is, and the
// call after it reports Eof.
std::expected<std::string, Connection::LineEnd> Connection::read_line(size_t max) {
  std::string line;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    // Takes up to and including the newline, or everything buffered when there is none yet; the
    // loop then refills the buffer and goes on with the same line.
    const size_t take = nl != nullptr ? static_cast<size_t>(nl - start) + 1 : end_ - begin_;
    if (line.size() + take > max) return std::unexpected(LineEnd::TooLong);
    line.append(start, take);
    begin_ += take;
    if (nl != nullptr) return line;
    if (!before_read()) return std::unexpected(LineEnd::Failed);
    auto n = stream_->read(buffer_);
    if (!n || !after_read()) return std::unexpected(LineEnd::Failed);
    if (*n == 0) {
      if (line.empty()) return std::unexpected(LineEnd::Eof);
      return line;
    }
    // Refilling from the start loses nothing, as the whole buffered range was moved into `line`
    // above.
    begin_ = 0;
    end_ = *n;
  }
}

// Returns at most `into.size()` bytes and often fewer, so callers loop; 0 from the stream means
// the peer closed. Buffered bytes go first to keep the stream's order, and only an empty buffer
// lets a read go straight into the caller's memory.
platform::NetResult<size_t> Connection::read_some(std::span<char> into) {
  if (begin_ < end_) {
    const size_t n = std::min(into.size(), end_ - begin_);
    std::memcpy(into.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return n;
  }
  const platform::NetError late{platform::NetErrorKind::TimedOut, std::make_error_code(std::errc::timed_out)};
  if (!before_read()) return std::unexpected(late);
  auto n = stream_->read(into);
  if (n && !after_read()) return std::unexpected(late);
  return n;
}

void Connection::write(std::string_view bytes) { (void)stream_->write_all(bytes); }

// Waits until at least one byte is buffered without taking it, so the next read_line still sees
// it. False on the peer's close, a failed read or a passed deadline.
bool Connection::await_bytes() {
  if (begin_ < end_) return true;
  if (!before_read()) return false;
  auto n = stream_->read(buffer_);
  if (!n || *n == 0 || !after_read()) return false;
  begin_ = 0;
  end_ = *n;
  return true;
}

// Only notes the values; the stream's timeouts change at the next read. The clock is kept by
// address and must outlive the deadline.
void Connection::set_read_deadline(const Clock& clock, Instant deadline, std::chrono::milliseconds idle,
                                   std::chrono::milliseconds send) {
  deadline_clock_ = &clock;
  deadline_ = deadline;
  idle_ = idle;
  send_ = send;
}

void Connection::clear_read_deadline(std::chrono::milliseconds idle, std::chrono::milliseconds send) {
  // Without a deadline, the stream's timeouts were not shortened here and stay as they are.
  if (deadline_clock_ == nullptr) return;
  deadline_clock_ = nullptr;
  (void)stream_->set_timeouts(idle, send);
}

// Shortens the stream's read timeout to the time left, so many small reads together cannot outlast
// the deadline: with 300 ms left and an idle limit of 5 s, the read waits at most 300 ms. Rounding
// up turns a remaining 0.4 ms into 1 ms; rounding down would make it 0 and count as expired.
bool Connection::before_read() {
  if (deadline_clock_ == nullptr) return true;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - deadline_clock_->now());
  if (left.count() <= 0) return false;
  (void)stream_->set_timeouts(std::min(left, idle_), send_);
  return true;
}

// Data that came in after the deadline is treated as a failure, even though the read itself
// succeeded.
bool Connection::after_read() const { return deadline_clock_ == nullptr || deadline_clock_->now() < deadline_; }

// A chunked body has no total known in advance, so a content length sent beside it is not counted
// here.
void Connection::begin_request(const RequestHead& head) {
  body_left_ = !head.chunked && head.content_length ? *head.content_length : 0;
  chunked_left_ = head.chunked;
  unframed_ = false;
}

// Clamped, because body_left_ is unsigned and would wrap: taking 10 bytes with 0 left, as for a
// body without a length, leaves 0.
void Connection::consumed(uint64_t bytes) { body_left_ -= std::min(bytes, body_left_); }

std::optional<RequestHead> read_request_head(Connection& conn) {
  auto line = conn.read_line(MAX_LINE);
  if (!line || !is_valid_utf8(*line)) return std::nullopt;
  const auto words = split_white_space(*line);
  // Method and target are required; the version after them is not looked at.
  if (words.size() < 2) return std::nullopt;

  RequestHead head;
  head.method = std::string(words[0]);
  // "/a?b=1" gives the path "/a" and the query "b=1", both still percent-encoded. Decoding waits
  // until the query has been split.
  const std::string_view target = words[1];
  const size_t q = target.find('?');
  head.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) head.query = std::string(target.substr(q + 1));

  const HeaderLines lines = read_header_lines(conn, head);
  if (lines == HeaderLines::Refused) return std::nullopt;
  const bool broken = lines == HeaderLines::Broken;
  // Must come before the mark for a broken head, since begin_request resets unframed_.
  conn.begin_request(head);
  if (broken) conn.unframed();
  // A client that sent this expectation may hold its body back until the interim reply arrives, so
  // it goes out before anyone reads the body.
  if (head.expect_continue) conn.write("HTTP/1.1 100 Continue\r\n\r\n");
  return head;
}

// Returns what was read, cut at the limit and without an error: a length of 5000 under a limit of
// 1000 yields 1000 bytes and leaves 4000 recorded as unread. With neither a length nor a limit for
// that case, nothing is read.
std::string read_limited_body(Connection& conn, const RequestHead& head, uint64_t limit_with_length,
                              std::optional<uint64_t> limit_without_length) {
  uint64_t limit = 0;
  if (head.content_length) {
    limit = std::min(*head.content_length, limit_with_length);
  } else if (limit_without_length) {
    limit = *limit_without_length;
  } else {
    return {};
  }
  std::string out;
  // Capped, so a huge announced length does not reserve memory before any of it has arrived.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(limit, CONNECTION_BUFFER)));
  while (out.size() < limit) {
    const size_t old = out.size();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(limit - old, CONNECTION_BUFFER));
    out.resize(old + want);
    auto n = conn.read_some(std::span(out.data() + old, want));
    // Shrinks back to what really came, or to the old size after a failure, so no padding zeros
    // stay in the result.
    out.resize(old + (n ? *n : 0));
    if (!n || *n == 0) {
      conn.unframed();
      break;
    }
  }
  conn.consumed(out.size());
  // Without a length (or read raw past chunk framing) nothing says where this body ended.
  if (!head.content_length || head.chunked) conn.unframed();
  return out;
}

namespace {

// A body by its framing: chunked, a content length, or up to the limit and the peer's close.
std::expected<uint64_t, UploadError> copy_body(Connection& conn, const std::optional<uint64_t>& content_length,
                                               bool chunked, const UploadSink& sink, uint64_t limit,
                                               const UploadProgress& progress, size_t buffer,
                                               const UploadPace& pace = {}) {
  std::vector<char> work(buffer);
  uint64_t written = 0;
  // The pace is judged over whole windows: each must have moved its share.
  Instant window_start = pace.clock != nullptr ? pace.clock->now() : Instant{};
  uint64_t at_window_start = 0;
  // Judged only when data has been stored. With a window of 10 s and a share of 1000 bytes, 1500
  // bytes after 11 s open a new window, while 900 end the upload.
  auto too_slow = [&] {
    if (pace.clock == nullptr) return false;
    const Instant now = pace.clock->now();
    if (now - window_start < pace.window) return false;
    if (written - at_window_start < pace.bytes) return true;
    window_start = now;
    at_window_start = written;
    return false;
  };
  // The count grows only after the sink has accepted the bytes, so progress never reports data
  // that was not stored.
  auto put = [&](size_t n) -> std::expected<void, UploadError> {
    if (auto ok = sink(std::span<const char>(work.data(), n)); !ok) {
      return std::unexpected(upload_error(UploadErrorKind::Write, ok.error()));
    }
    written += n;
    if (progress) progress(written);
    if (too_slow()) return std::unexpected(upload_error(UploadErrorKind::Read, "too slow"));
    return {};
  };
  // Each error exit goes through here, since part of the body may still be unread on the stream.
  auto failed = [&](UploadError e) -> std::unexpected<UploadError> {
    conn.unframed();
    return std::unexpected(std::move(e));
  };
  // With a pace, a framing line (a chunk's size, the line end after its data, a trailer) must come
  // whole within one window, as a request head must: no data moves while it is read.
  auto framing_line = [&] {
    if (pace.clock == nullptr) return conn.read_line(MAX_LINE);
    conn.set_read_deadline(*pace.clock, pace.clock->now() + pace.window, pace.receive_timeout, pace.send_timeout);
    auto line = conn.read_line(MAX_LINE);
    conn.clear_read_deadline(pace.receive_timeout, pace.send_timeout);
    return line;
  };

  if (chunked) {
    for (;;) {
      auto line = framing_line();
      if (!line) {
        switch (line.error()) {
          case Connection::LineEnd::Eof:
            return failed(
                upload_error(UploadErrorKind::UnexpectedEnd, "chunked stream terminated without 0-length end chunk"));
          case Connection::LineEnd::TooLong:
            return failed(upload_error(UploadErrorKind::InvalidData, "invalid chunk size header"));
          case Connection::LineEnd::Failed:
            return failed(upload_error(UploadErrorKind::Read, "read failed"));
        }
      }
      std::string_view size_text = trim_white_space(*line);
      // "1a;name=x" leaves "1a", a chunk of 26 bytes.
      size_text = trim_white_space(size_text.substr(0, size_text.find(';')));  // extensions dropped
      const auto size = parse_hex_u64(size_text);
      if (!size) return failed(upload_error(UploadErrorKind::InvalidData, "invalid chunk size header"));
      if (*size == 0) {
        // Trailer lines up to the empty one, within the limits of a head; they are not looked at.
        for (size_t count = 0;; ++count) {
          auto trailer = framing_line();
          if (!trailer && trailer.error() == Connection::LineEnd::TooLong) {
            return failed(upload_error(UploadErrorKind::InvalidData, "trailer too long"));
          }
          if (!trailer || *trailer == "\n" || *trailer == "\r\n") break;
          if (count >= MAX_HEADER_LINES) return failed(upload_error(UploadErrorKind::InvalidData, "too many trailers"));
        }
        // Reached only after the zero chunk; tells the connection that the chunked body is
        // finished.
        conn.body_done();
        return written;
      }
      // A chunk may exceed the work buffer and is then passed on in pieces: 20 bytes through a
      // buffer of 8 take at least three reads.
      for (uint64_t left = *size; left > 0;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, work.size()));
        auto n = conn.read_some(std::span(work.data(), want));
        if (!n) return failed(read_failure(n.error()));
        if (*n == 0) return failed(upload_error(UploadErrorKind::UnexpectedEnd, "eof"));
        // Checked before the sink sees the piece, so it never receives more than `limit` bytes.
        if (written + *n > limit) return failed(upload_error(UploadErrorKind::TooLarge, "too large", written + *n));
        if (auto ok = put(*n); !ok) return failed(std::move(ok.error()));
        left -= *n;
      }
      (void)framing_line();  // the line end after the chunk's data
    }
  }

  // A length announced above the limit is refused before any of the body is read or stored.
  if (content_length && *content_length > limit) {
    return failed(upload_error(UploadErrorKind::TooLarge, "too large", *content_length));
  }
  // Without a length the limit stands in for it, and the loop ends there or at the peer's close.
  const uint64_t length = content_length.value_or(limit);
  while (written < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length - written, work.size()));
    auto n = conn.read_some(std::span(work.data(), want));
    if (!n) return failed(read_failure(n.error()));
    if (*n == 0) break;
    if (auto ok = put(*n); !ok) return failed(std::move(ok.error()));
    conn.consumed(*n);
  }
  if (content_length) {
    // The loop also stops at an early close, which only this comparison turns into an error.
    if (written != *content_length) {
      return failed(upload_error(UploadErrorKind::UnexpectedEnd,
                                 fmt::format("incomplete upload: got {} of {} bytes", written, *content_length)));
    }
    return written;
  }
  // Without a length only the peer's close ends the body: one byte past the limit is a body too long.
  conn.unframed();
  // Below the limit the loop can only have ended by the peer's close. At exactly the limit it is
  // still open whether more follows: with a limit of 10, a probe that reads 0 accepts the 10
  // bytes, and one that reads a byte reports 11 as too large.
  if (written == limit) {
    char probe = 0;
    auto n = conn.read_some(std::span(&probe, 1));
    if (!n) return failed(read_failure(n.error()));
    if (*n > 0) return failed(upload_error(UploadErrorKind::TooLarge, "too large", written + 1));
  }
  return written;
}

}  // namespace

std::expected<uint64_t, UploadError> copy_upload_body(Connection& conn, const RequestHead& head, const UploadSink& sink,
                                                      uint64_t limit, const UploadProgress& progress,
                                                      const UploadPace& pace) {
  return copy_body(conn, head.content_length, head.chunked, sink, limit, progress, UPLOAD_BUFFER, pace);
}

std::optional<ResponseHead> read_response_head(Connection& conn) {
  for (;;) {
    auto line = conn.read_line(MAX_LINE);
    if (!line || !is_valid_utf8(*line)) return std::nullopt;
    const auto words = split_white_space(*line);
    // The code must be three characters long and, below, at least 100; the reason phrase may be
    // absent.
    if (words.size() < 2 || !words[0].starts_with("HTTP/1.") || words[1].size() != 3) return std::nullopt;
    const auto status = parse_integer<uint16_t>(words[1]);
    if (!status || *status < 100) return std::nullopt;
    ResponseHead head;
    head.status = *status;
    // Stricter than for a request: a head whose lines broke off is dropped, not returned with the
    // connection marked.
    if (read_header_lines(conn, head) != HeaderLines::Complete) return std::nullopt;
    if (head.status >= 200) return head;
    // An interim reply ("100 Continue"): the real one follows.
  }
}

// Collects the body in memory through the same copier as uploads, with no pace and no progress. A
// body over the limit is an error here, not cut short as in read_limited_body.
std::expected<std::string, UploadError> read_response_body(Connection& conn, const ResponseHead& head, uint64_t limit) {
  std::string body;
  auto sink = [&](std::span<const char> bytes) -> std::expected<void, std::string> {
    body.append(bytes.data(), bytes.size());
    return {};
  };
  if (auto copied = copy_body(conn, head.content_length, head.chunked, sink, limit, {}, CONNECTION_BUFFER); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  return body;
}

// `status` is the code with its phrase, such as "200 OK". The length is counted in bytes, which is
// what the header needs for UTF-8 text.
void write_json_response(Connection& conn, std::string_view status, std::string_view body, bool keep_alive) {
  conn.write(
      fmt::format("HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: {}\r\n\r\n{}",
                  status, body.size(), keep_alive ? "keep-alive" : "close", body));
}

// A 204 reply has no body by definition, so it carries no Content-Length.
void write_no_content(Connection& conn, bool keep_alive) {
  conn.write(fmt::format("HTTP/1.1 204 No Content\r\nConnection: {}\r\n\r\n", keep_alive ? "keep-alive" : "close"));
}

// Splits first and decodes afterwards, so an encoded "%26" or "%3D" stays inside its value. Pieces
// without "=" are dropped and a repeated key keeps its last value: "a=1&b&a=3" gives only a = 3.
Query parse_query(std::string_view query) {
  Query out;
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (const size_t eq = piece.find('='); eq != std::string_view::npos) {
      out.insert_or_assign(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> query_get(const Query& query, std::string_view key) {
  auto it = query.find(std::string(key));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Turns "a%2Fb+c" into "a/b c". An incomplete or invalid escape such as "%4" or "%zz" is kept as
// written.
std::string percent_decode(std::string_view bytes) {
  std::string raw;
  raw.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '%' && i + 2 < bytes.size() && hex_digit(bytes[i + 1]) >= 0 && hex_digit(bytes[i + 2]) >= 0) {
      raw += static_cast<char>(hex_digit(bytes[i + 1]) * 16 + hex_digit(bytes[i + 2]));
      i += 2;
    } else if (c == '+') {
      raw += ' ';
    } else {
      raw += c;
    }
  }
  // Repaired only once the whole text is decoded, because one character may be spread over several
  // escapes ("%C3%A9" is a single letter).
  return repair_utf8(raw);
}

// Keeps only the last component of the path. A path ending in a separator has an empty one and
// gives nothing, as do "." and "..", which name directories.
std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace qn::shelf
