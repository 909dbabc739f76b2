/*
 * Answers HTTP requests from a script: send() records the request, takes an answer from the
 * handler or the queue, and either fails with its send_error or wraps it in a FakeResponse. The
 * response then hands out the body piece by piece through read().
 */
#include "fake_http_client.h"

#include <algorithm>
#include <cstring>

namespace qn::test {
namespace {

class FakeResponse final : public http::Response {
 public:
  explicit FakeResponse(ScriptedAnswer a) : a_(std::move(a)) {}
  int status() const override { return a_.status; }
  const std::vector<http::Header>& headers() const override { return a_.headers; }
  std::expected<size_t, http::Error> read(std::span<char> out) override {
    if (a_.before_read) a_.before_read();
    // The scripted error comes only after the whole body, and again on each further read. Without
    // one, 0 marks the end.
    if (pos_ == a_.body.size()) {
      if (a_.read_error) return std::unexpected(*a_.read_error);
      return 0;
    }
    // A `piece` of 0 counts as 1, since returning 0 would look like the end of the body. A 10-byte
    // body with piece 4 and a large buffer gives 4, 4, 2, then 0.
    size_t n = std::min({out.size(), a_.body.size() - pos_, std::max<size_t>(a_.piece, 1)});
    std::memcpy(out.data(), a_.body.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  ScriptedAnswer a_;
  size_t pos_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<http::Response>, http::Error> FakeHttpClient::send(const http::Request& request) {
  requests.push_back(request);
  ScriptedAnswer answer;
  // A set handler wins, and the queued answers stay untouched.
  if (handler) {
    answer = handler(request);
  } else if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  } else {
    return std::unexpected(http::Error{http::ErrorKind::Connect, "no scripted answer left"});
  }
  if (answer.send_error) return std::unexpected(*answer.send_error);
  return std::make_unique<FakeResponse>(std::move(answer));
}

}  // namespace qn::test
