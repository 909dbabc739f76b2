#pragma once
// A scripted HttpClient for worker tests that need no sockets: each send() takes the next scripted
// answer (or asks the handler), and every request is recorded.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/http.h"

namespace qn::test {

struct ScriptedAnswer {
  int status = 200;
  std::vector<http::Header> headers;
  std::string body;
  // send() fails with this instead of answering.
  std::optional<http::Error> send_error;
  // The body breaks off with this error after `body` has been read.
  std::optional<http::Error> read_error;
  // Bytes handed out per read() at most (to exercise callers' loops).
  size_t piece = 64 * 1024;
  // Called at the start of every read(), to look at the caller's state between pieces.
  std::function<void()> before_read;
};

class FakeHttpClient final : public http::HttpClient {
 public:
  // Answers in order; when they run out, send() fails with a Connect error.
  void push(ScriptedAnswer answer) { answers_.push_back(std::move(answer)); }
  // Used instead of the queue when set.
  std::function<ScriptedAnswer(const http::Request&)> handler;

  std::vector<http::Request> requests;

  std::expected<std::unique_ptr<http::Response>, http::Error> send(const http::Request& request) override;

 private:
  std::deque<ScriptedAnswer> answers_;
};

}  // namespace qn::test
