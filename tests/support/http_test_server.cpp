/*
 * Answers HTTP requests on a loopback socket from replies that a test scripts. The accept thread
 * hands each connection to a worker, which reads one request, records it, looks up a handler by
 * path and writes what the handler returns. One mutex guards the routes, the records, the counter
 * and the worker list, and it is released before a handler runs or a reply is sent. The stop byte
 * is written once and never read back, so the pipe stays readable and wakes every thread that
 * polls it.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/ascii.h"

namespace qn::test {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // An unlisted status still gets a well-formed status line: 418 is sent as "HTTP/1.1 418
    // Status".
    default: return "Status";
  }
}

// One connection's socket, with every wait also watching the server's stop pipe.
class Conn {
 public:
  Conn(int fd, int wake) : fd_(fd), wake_(wake) {}

  // False when the server stops first.
  bool wait(short events, int timeout_ms) {
    pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    int r = ::poll(fds, 2, timeout_ms);
    // An interrupted poll returns true although nothing is ready. Callers cope because they use
    // MSG_DONTWAIT and come back here on EAGAIN.
    if (r < 0) return errno == EINTR;
    // The stop wins even when the socket is ready as well.
    if (fds[1].revents != 0) return false;
    return true;
  }

  // The poll timeout is the timer: 0 means the whole delay passed, while a readable stop pipe ends
  // it early with false.
  bool sleep_for(std::chrono::milliseconds d) {
    if (d.count() <= 0) return true;
    pollfd fds[1] = {{wake_, POLLIN, 0}};
    return ::poll(fds, 1, static_cast<int>(d.count())) == 0;
  }

  void hold_until_stop() {
    pollfd fds[1] = {{wake_, POLLIN, 0}};
    while (::poll(fds, 1, -1) < 0 && errno == EINTR) {
    }
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      if (!wait(POLLOUT, -1)) return false;
      // MSG_NOSIGNAL turns a client that hung up into an EPIPE error instead of a SIGPIPE that
      // would end the test process. MSG_DONTWAIT brings a full send buffer back to wait(), where
      // the stop is noticed.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Appends what arrives; false at end of stream, error or stop.
  bool receive_more(std::string& into) {
    for (;;) {
      if (!wait(POLLIN, -1)) return false;
      char buf[16 * 1024];
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      into.append(buf, static_cast<size_t>(n));
      return true;
    }
  }

 private:
  int fd_;
  int wake_;
};

std::optional<RecordedRequest> read_request(Conn& conn) {
  std::string data;
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    // The limit is checked before each read, so the data can pass 1 MiB by up to one 16 KiB read.
    if (data.size() > 1024 * 1024 || !conn.receive_more(data)) return std::nullopt;
  }
  RecordedRequest req;
  std::string_view head(data.data(), head_end);
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  size_t sp1 = request_line.find(' ');
  // Without a first space sp1 + 1 wraps to 0 and this search finds nothing either; the check below
  // rejects both cases.
  size_t sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  req.method = std::string(request_line.substr(0, sp1));
  // "GET /a?x=1 HTTP/1.1" has its spaces at 3 and 10, so the target is the 6 characters from 4,
  // "/a?x=1". The "?" at 2 then splits it into path "/a" and query "x=1".
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  size_t q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view line = rest.substr(0, e);
    // The head was cut before its blank line, so the last header has no line end and leaves rest
    // empty, which ends the loop.
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  size_t length = 0;
  if (auto cl = req.header("Content-Length")) length = std::stoul(*cl);
  // The read that completed the head may have brought the start of the body along; only the
  // remainder is awaited below. Without a Content-Length the body is empty.
  std::string body = data.substr(head_end + 4);
  while (body.size() < length) {
    if (!conn.receive_more(body)) return std::nullopt;
  }
  body.resize(length);
  req.body = std::move(body);
  return req;
}

void write_reply(Conn& conn, const Reply& reply) {
  if (!conn.sleep_for(reply.head_delay)) return;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
  for (const auto& h : reply.headers) head += h.name + ": " + h.value + "\r\n";
  switch (reply.framing) {
    case Reply::Framing::Length:
      // This goes out after the scripted headers, so a handler that sets Content-Length in headers
      // as well would send two.
      head += "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) + "\r\n";
      break;
    case Reply::Framing::Chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case Reply::Framing::Close:
      break;
  }
  head += "Connection: close\r\n\r\n";
  if (!conn.send_all(head)) return;

  std::string_view body = reply.body;
  // The body is cut into pieces under every framing; chunked only adds the size lines. With
  // chunk_size 0 the whole body is one piece, as an empty piece would never shrink it. 40 KiB at
  // the default size goes out as 16, 16 and 8 KiB with two delays between them.
  size_t piece = reply.chunk_size == 0 ? body.size() : reply.chunk_size;
  bool first = true;
  while (!body.empty()) {
    if (!first && !conn.sleep_for(reply.chunk_delay)) return;
    first = false;
    std::string_view part = body.substr(0, piece);
    body.remove_prefix(part.size());
    if (reply.framing == Reply::Framing::Chunked) {
      char size_line[32];
      // Chunk sizes are hexadecimal: a piece of 16384 bytes is announced as "4000".
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", part.size());
      if (!conn.send_all(size_line) || !conn.send_all(part) || !conn.send_all("\r\n")) return;
    } else if (!conn.send_all(part)) {
      return;
    }
  }
  if (reply.framing == Reply::Framing::Chunked && !reply.omit_last_chunk) conn.send_all("0\r\n\r\n");
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_iequal(h.name, name)) return h.value;
  }
  return std::nullopt;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

HttpTestServer::HttpTestServer() {
  fallback_ = [](const RecordedRequest&) { return Reply{.status = 404}; };
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error(std::string("bind/listen failed: ") + std::strerror(errno));
  }
  // Port 0 let the kernel choose a free port; getsockname reads the choice back into addr.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once the members it reads are set. Clients that connect earlier wait
  // in the listen backlog.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  char one = 1;
  [[maybe_unused]] ssize_t w = ::write(wake_write_, &one, 1);
  // The acceptor is joined first, so no worker can be added once the list is taken.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The workers are joined outside the lock because a running one may still need the mutex to
    // finish serve().
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

std::string HttpTestServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HttpTestServer::url(std::string_view path_and_query) const {
  return origin() + std::string(path_and_query);
}

void HttpTestServer::on(std::string path, Reply reply) {
  // The reply is copied out on each request, so the path can be asked any number of times.
  on(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void HttpTestServer::on(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(handler);
}

void HttpTestServer::otherwise(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

void HttpTestServer::set_never_answer(bool on) {
  std::lock_guard lock(mutex_);
  never_answer_ = on;
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpTestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

size_t HttpTestServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

Handler HttpTestServer::handler_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  // Returning a copy lets the handler run without the mutex, so it may call on() or requests()
  // itself, and replacing a route does not disturb a request in progress.
  return it != routes_.end() ? it->second : fallback_;
}

void HttpTestServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    ++connections_;
    // The worker owns fd and closes it. Its first step in serve() takes the mutex held here, so
    // the connection is counted before it is served. Finished threads stay in the list until the
    // destructor joins them.
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void HttpTestServer::serve(int fd) {
  Conn conn(fd, wake_read_);
  bool hang;
  {
    std::lock_guard lock(mutex_);
    // The flag is read once per connection; clearing it later does not release those already held.
    hang = never_answer_;
  }
  if (hang) {
    conn.hold_until_stop();
    return;
  }
  auto req = read_request(conn);
  if (!req) return;
  {
    std::lock_guard lock(mutex_);
    // Recording comes before the handler and the reply, so a client that has its answer finds the
    // request in requests().
    requests_.push_back(*req);
  }
  Reply reply = handler_for(req->path)(*req);
  if (reply.never_answer) {
    conn.hold_until_stop();
    return;
  }
  // The shutdown that follows ends the stream behind the last byte, which is how a client sees the
  // end of a Close-framed body or of one shorter than announced.
  write_reply(conn, reply);
  ::shutdown(fd, SHUT_WR);
}

}  // namespace qn::test
