#pragma once
// The receiver's HTTP/1.1 on one accepted connection: request heads, the two body readers, the two
// reply writers and the query string. Blocking I/O on the connection's own thread; nothing here is
// shared. Every line (request line, header, chunk size, chunk trailer) is at most MAX_LINE bytes,
// and a head or a trailer at most MAX_HEADER_LINES lines; a connection that breaks either is ended.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/net.h"

namespace qn::shelf {

inline constexpr size_t MAX_LINE = 8 * 1024;
inline constexpr size_t MAX_HEADER_LINES = 100;
inline constexpr size_t CONNECTION_BUFFER = 64 * 1024;
// An upload is copied through a buffer of its own: with 64 KiB pieces the system calls, not the disk,
// limit a large transfer; at 1 MiB a loopback upload keeps up with the disk.
inline constexpr size_t UPLOAD_BUFFER = 1024 * 1024;

struct RequestHead {
  std::string method;
  std::string path;   // the target up to its first "?", not decoded
  std::string query;  // the rest after that "?"
  std::optional<uint64_t> content_length;
  bool chunked = false;          // transfer-encoding mentions "chunked"
  bool expect_continue = false;  // expect mentions "100-continue"
  bool close = false;            // connection mentions "close"
};

// One accepted stream behind a read buffer, with what is known about the current request's body:
// a connection whose body was not read to its end cannot be read as the next request.
class Connection {
 public:
  explicit Connection(std::unique_ptr<platform::TcpStream> stream);

  enum class LineEnd : uint8_t { Eof, Failed, TooLong };
  // A line with its "\n" (the last one may lack it when the stream ends); otherwise why there is
  // none: the end of the stream, a read error or time-out, or a line that would pass `max` bytes.
  std::expected<std::string, LineEnd> read_line(size_t max);
  // Buffered bytes first, then the socket straight into `into`; 0 at the end of the stream.
  platform::NetResult<size_t> read_some(std::span<char> into);
  // The whole reply; a failure is ignored (the next read then ends the connection).
  void write(std::string_view bytes);
  // Waits (within the socket's time-out) for at least one byte to be buffered; false at the end of
  // the stream or on a failure.
  bool await_bytes();

  // A deadline for every read from now on: a read waits at most until then (the socket's receive
  // time-out is cut to what is left, never longer than `idle`) and fails once it has passed. Without
  // one, reads wait `idle` each.
  void set_read_deadline(const Clock& clock, Instant deadline, std::chrono::milliseconds idle,
                         std::chrono::milliseconds send);
  void clear_read_deadline(std::chrono::milliseconds idle, std::chrono::milliseconds send);

  platform::TcpStream& stream() { return *stream_; }

  // Body bookkeeping, set by the head reader and the body readers.
  void begin_request(const RequestHead& head);
  void consumed(uint64_t bytes);
  void body_done() { body_left_ = 0, chunked_left_ = false; }
  void unframed() { unframed_ = true; }
  bool body_finished() const { return !unframed_ && body_left_ == 0 && !chunked_left_; }

 private:
  // Whether a read may go on under the deadline, its time-out set to what is left.
  bool before_read();
  bool after_read() const;

  std::unique_ptr<platform::TcpStream> stream_;
  std::vector<char> buffer_;
  const Clock* deadline_clock_ = nullptr;
  Instant deadline_{};
  std::chrono::milliseconds idle_{0}, send_{0};
  size_t begin_ = 0, end_ = 0;
  uint64_t body_left_ = 0;
  bool chunked_left_ = false;
  bool unframed_ = false;
};

// Reads the request line and the headers; answers "100 Continue" at once when asked for. Nothing
// (end the connection, no reply) when the request line cannot be read or has fewer than two words,
// or when a line or the header count passes its limit. A header line that cannot be read ends the
// headers quietly; the body is then unframed.
std::optional<RequestHead> read_request_head(Connection& conn);

// The body whole, at most min(content length, limit_with_length), or at most limit_without_length
// when there is no content length (nothing when that is empty). Read errors end it quietly.
std::string read_limited_body(Connection& conn, const RequestHead& head, uint64_t limit_with_length,
                              std::optional<uint64_t> limit_without_length);

enum class UploadErrorKind : uint8_t {
  InvalidData,    // a bad chunk size line
  UnexpectedEnd,  // the body ended early
  TooLarge,       // the body is longer than the limit
  Read,           // the connection failed or timed out
  Write,          // the file could not take the bytes
};

struct UploadError {
  UploadErrorKind kind = UploadErrorKind::Read;
  std::string text;   // "too large", "eof", "incomplete upload: got 4 of 10 bytes", ...
  uint64_t seen = 0;  // for TooLarge: the body's length as far as it is known
};

using UploadSink = std::function<std::expected<void, std::string>(std::span<const char>)>;
using UploadProgress = std::function<void(uint64_t written)>;

// The least an upload must move: at least `bytes` in every `window` from its start, measured on
// `clock`; one that moves less fails as a read failure ("too slow").
struct UploadPace {
  const Clock* clock = nullptr;  // none: no floor
  uint64_t bytes = 0;
  std::chrono::milliseconds window{0};
  // The connection's own time-outs, given back after a framing line read under the window.
  std::chrono::milliseconds receive_timeout{30'000};
  std::chrono::milliseconds send_timeout{15'000};
};

// Streams the body into `sink` (chunked when the head says so; otherwise the content length, or up
// to `limit` bytes and the peer's close without one), never more than `limit` bytes. Gives the bytes
// written.
std::expected<uint64_t, UploadError> copy_upload_body(Connection& conn, const RequestHead& head, const UploadSink& sink,
                                                      uint64_t limit, const UploadProgress& progress,
                                                      const UploadPace& pace = {});

// A reply's status and its framing, as a client reads it.
struct ResponseHead {
  uint16_t status = 0;
  std::optional<uint64_t> content_length;
  bool chunked = false;
  bool close = false;
};

// Reads a reply's status line ("HTTP/1.x NNN ...") and its headers, passing over interim (1xx)
// replies. Nothing when the status line is not one, or a header line is cut, too long or one too
// many.
std::optional<ResponseHead> read_response_head(Connection& conn);
// The reply's body whole, at most `limit` bytes (one more is TooLarge): chunked, by its content
// length, or up to the server's close.
std::expected<std::string, UploadError> read_response_body(Connection& conn, const ResponseHead& head, uint64_t limit);

// "HTTP/1.1 {status}" with a JSON body, Content-Length and Connection: keep-alive / close.
void write_json_response(Connection& conn, std::string_view status, std::string_view body, bool keep_alive);
// "HTTP/1.1 204 No Content" with only the Connection header.
void write_no_content(Connection& conn, bool keep_alive);

using Query = std::map<std::string, std::string>;
// "&"-separated key=value pieces, percent-decoded; a piece without "=" is skipped; a key that comes
// again replaces the earlier value.
Query parse_query(std::string_view query);
std::optional<std::string> query_get(const Query& query, std::string_view key);
// "%XX" and "+" decoded; a "%" not followed by two hexadecimal digits stays; invalid UTF-8 becomes
// U+FFFD.
std::string percent_decode(std::string_view bytes);

// The last component of the path as text; nothing when there is none ("", "..") or it is not UTF-8.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

}  // namespace qn::shelf
