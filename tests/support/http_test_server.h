#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a scripted reply (status,
// headers, body, framing, delays, redirects), every request it received is recorded, and it can be told
// to accept connections and never answer them. One thread accepts, one thread serves each connection;
// every connection is closed after its answer. Stopping (the destructor) cuts delays and held
// connections short.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/http.h"

namespace qn::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // before "?"
  std::string query;   // after "?", without it; empty when there is none
  std::vector<http::Header> headers;
  std::string body;  // read through Content-Length

  // The first header of that name, compared without ASCII letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  enum class Framing {
    Length,   // Content-Length (declared_length, else the body's size)
    Chunked,  // Transfer-Encoding: chunked, in pieces of chunk_size
    Close,    // neither: the body ends when the connection closes
  };

  int status = 200;
  std::vector<http::Header> headers;
  std::string body;
  Framing framing = Framing::Length;
  // Announce this Content-Length instead of the body's size; announcing more than is sent makes the
  // body break off (the connection closes early), which a client must report as an error.
  std::optional<uint64_t> declared_length;
  // Chunked only: end without the closing zero-size chunk (a cut chunked body).
  bool omit_last_chunk = false;
  size_t chunk_size = 16 * 1024;
  std::chrono::milliseconds head_delay{0};   // before the status line
  std::chrono::milliseconds chunk_delay{0};  // between pieces of the body
  // Read the request, then send nothing and hold the connection open until the server stops.
  bool never_answer = false;

  static Reply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static Reply redirect(int status, std::string location);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", no slash at the end.
  std::string origin() const;
  // origin() + path_and_query (which starts with "/").
  std::string url(std::string_view path_and_query) const;

  // Answers requests for exactly this path (the query is not part of the match).
  void on(std::string path, Reply reply);
  void on(std::string path, Handler handler);
  // Every other path; the default answers 404 with an empty body.
  void otherwise(Handler handler);
  // On: every new connection is accepted and never read or answered (a server that hangs).
  void set_never_answer(bool on);

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // Connections accepted so far (also those never answered).
  size_t connection_count() const;

 private:
  void accept_loop();
  void serve(int fd);
  Handler handler_for(const std::string& path) const;

  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  Handler fallback_;
  bool never_answer_ = false;
  std::vector<RecordedRequest> requests_;
  size_t connections_ = 0;

  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace qn::test
