/*
 * Runs the curl-based client against a local test server and checks form encoding on its own. A
 * send returns once the response head is in, and the body is then read in pieces, so failures can
 * surface at either stage; fetch does both and caps the body. An HTTP error status counts as an
 * answer, while refused requests, timeouts, redirect trouble and broken transfers come back as
 * distinct error kinds. The server's request and connection counts show what really went over the
 * wire.
 */
#include <gtest/gtest.h>

#include "base/http.h"
#include "support/http_test_server.h"

namespace qn::http {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::Reply;

// Opens plain HTTP, which the local server needs, and gives a 10 s limit to options whose timeout
// is zero, so a hang ends the test. A timeout set by the caller is kept.
ClientOptions loopback(ClientOptions o = {}) {
  o.allow_plain_http = true;
  if (o.timeout.count() == 0) o.timeout = 10s;
  return o;
}

// This is the form encoding used in request bodies and queries: a space becomes '+', and '~' is
// escaped although URLs in general leave it alone. The input with a zero byte needs an explicit
// length, as a C string would end there.
TEST(FormEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Kota Bandung", "Kota+Bandung"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a+b&c=d/e?f%", "a%2Bb%26c%3Dd%2Fe%3Ff%25"},
      {"~!'()", "%7E%21%27%28%29"},
      {"Jakarta, ID", "Jakarta%2C+ID"},
      {"autodetect|id", "autodetect%7Cid"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},  // é€: every UTF-8 byte, upper-case hex
      {std::string_view("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
  // Pairs keep the order given, and the joining '=' and '&' are not escaped.
  EXPECT_EQ(query_string({{"city", "Kota Bandung"}, {"country", "Indonesia"}, {"method", "20"}}),
            "city=Kota+Bandung&country=Indonesia&method=20");
}

TEST(CurlClient, SendsUserAgentHeadersAndBody) {
  HttpTestServer server;
  server.on("/echo", Reply::text(201, "made"));
  auto client = make_curl_client(loopback({.user_agent = "quartzNook/0.5.0"}));
  // The query is already encoded and must reach the server unchanged. The large body makes the
  // upload take more than a single small write.
  Request req{.method = Method::Post,
              .url = server.url("/echo?q=a+b"),
              .headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}},
              .body = std::string(300'000, 'x')};
  auto r = fetch(*client, req, 1024);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body.bytes, "made");
  EXPECT_FALSE(r->body.over_limit);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/echo");
  EXPECT_EQ(seen[0].query, "q=a+b");
  EXPECT_EQ(seen[0].header("user-agent"), "quartzNook/0.5.0");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer k");
  // Depending on its version and the body size, libcurl adds "Expect: 100-continue" by itself and
  // waits for the server's go-ahead; this client must not send it.
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
  EXPECT_EQ(seen[0].body.size(), 300'000u);
}

TEST(CurlClient, ErrorStatusIsAnAnswerWithHeaders) {
  HttpTestServer server;
  Reply missing = Reply::text(404, "nope");
  missing.headers.push_back({"X-Reason", "gone"});
  server.on("/missing", missing);
  auto client = make_curl_client(loopback());
  auto r = client->send({.url = server.url("/missing")});
  // A 404 is still a completed exchange, so the result holds a response, not an error.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)->status(), 404);
  // Header names match regardless of case: the server sent "X-Reason".
  EXPECT_EQ((*r)->header("x-reason"), "gone");
}

TEST(CurlClient, PlainHttpOnlyWhenAllowed) {
  HttpTestServer server;
  // Skips the loopback helper on purpose, which leaves plain HTTP disallowed.
  auto client = make_curl_client({.timeout = 5s});
  auto r = client->send({.url = server.url("/")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidRequest);
  // The refusal must come before a connection is opened.
  EXPECT_EQ(server.connection_count(), 0u);
  // Allowing plain HTTP does not open other schemes.
  auto ftp = make_curl_client(loopback())->send({.url = "ftp://127.0.0.1/"});
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().kind, ErrorKind::InvalidRequest);
}

TEST(CurlClient, HeaderInjectionIsRefused) {
  HttpTestServer server;
  // Sent as it stands, the line break in the value would start a second header, X-B.
  auto r = make_curl_client(loopback())->send({.url = server.url("/"), .headers = {{"X-A", "1\r\nX-B: 2"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidRequest);
}

// Serves a chain of redirects for the tests below. GoogleTest builds a new fixture for each test,
// so the server and its request count start afresh.
class Redirects : public ::testing::Test {
 protected:
  void SetUp() override {
    // /hop/3 -> /hop/2 -> /hop/1 -> /hop/0, which answers.
    for (int i = 3; i > 0; --i) server.on("/hop/" + std::to_string(i), Reply::redirect(302, "/hop/" + std::to_string(i - 1)));
    server.on("/hop/0", Reply::text(200, "arrived"));
  }
  HttpTestServer server;
};

TEST_F(Redirects, FollowsUpToTheLimit) {
  auto client = make_curl_client(loopback({.max_redirects = 3}));
  auto r = fetch(*client, {.url = server.url("/hop/3")}, 100);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.bytes, "arrived");
  // Three redirects followed make four requests: hops 3, 2, 1 and 0.
  EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(Redirects, OneMoreThanTheLimitFails) {
  auto client = make_curl_client(loopback({.max_redirects = 2}));
  auto r = client->send({.url = server.url("/hop/3")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::TooManyRedirects);
  // Hops 3, 2 and 1 are requested; the third redirect exceeds the limit, so hop 0 is never asked
  // for.
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(Redirects, NoneFollowedHandsOverTheRedirect) {
  auto client = make_curl_client(loopback({.max_redirects = 5}));
  // The request's own limit overrides the client's 5. Zero is a real value here, not "unset": it
  // hands the redirect over as the answer instead of failing with TooManyRedirects.
  auto r = client->send({.url = server.url("/hop/1"), .max_redirects = 0});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)->status(), 302);
  EXPECT_EQ((*r)->header("Location"), "/hop/0");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(Redirects, ToASchemeOutsideTheAllowedOnesIsRefused) {
  server.on("/away", Reply::redirect(302, "ftp://127.0.0.1/file"));
  auto client = make_curl_client(loopback({.max_redirects = 5}));
  auto r = client->send({.url = server.url("/away")});
  ASSERT_FALSE(r);
  // The first URL was valid, so the kind differs from the InvalidRequest given for a bad starting
  // scheme.
  EXPECT_EQ(r.error().kind, ErrorKind::RedirectRefused);
}

TEST(CurlClient, WholeRequestTimeOutAgainstASilentServer) {
  HttpTestServer server;
  // The server accepts the request but sends no head, so the failure comes from send itself.
  server.set_never_answer(true);
  auto client = make_curl_client(loopback({.timeout = 300ms}));
  auto r = client->send({.url = server.url("/")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Timeout);
  EXPECT_FALSE(r.error().message.empty());
}

TEST(CurlClient, PerCallTimeOutOverridesTheClients) {
  HttpTestServer server;
  server.on("/slow", Reply{.never_answer = true});
  auto client = make_curl_client(loopback({.timeout = 60s}));
  // 250 ms replaces the client's 60 s for this call alone.
  auto r = client->send({.url = server.url("/slow"), .timeout = 250ms});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Timeout);
  // A request that timed out is not sent again.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(CurlClient, StallTimeOutWhileTheBodyIsSilent) {
  HttpTestServer server;
  // The head and one piece arrive, then the server waits far longer than the stall limit.
  server.on("/stall", Reply{.body = std::string(20, 'a') + std::string(20, 'b'), .chunk_size = 20, .chunk_delay = 30s});
  // The 300 ms stall limit runs out in the 30 s gap between the two pieces, long before the 60 s
  // limit for the whole request.
  auto client = make_curl_client(loopback({.timeout = 60s, .read_timeout = 300ms}));
  auto r = client->send({.url = server.url("/stall")});
  // The head arrived in time, so send succeeds and the timeout belongs to the body read.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)->status(), 200);
  auto body = read_body(**r, 1000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, ErrorKind::Timeout);
}

TEST(CurlClient, WholeRequestLimitAlsoBoundsTheBody) {
  HttpTestServer server;
  server.on("/slow-body", Reply{.body = std::string(40, 'a'), .chunk_size = 20, .chunk_delay = 30s});
  // No stall limit is set here. The 400 ms keep running after send has returned and end the wait
  // for the second piece.
  auto client = make_curl_client(loopback({.timeout = 400ms}));
  auto r = client->send({.url = server.url("/slow-body")});
  ASSERT_TRUE(r) << r.error().message;
  auto body = read_body(**r, 1000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, ErrorKind::Timeout);
}

TEST(CurlClient, StatusComesBeforeABodyThatLaterBreaks) {
  HttpTestServer server;
  // A chunked body ends with an empty last chunk. Without it the client can tell that the body was
  // cut, even though the bytes so far look complete.
  server.on("/cut", Reply{.body = "partial", .framing = Reply::Framing::Chunked, .omit_last_chunk = true});
  auto client = make_curl_client(loopback());
  auto r = client->send({.url = server.url("/cut")});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)->status(), 200);
  char buf[64];
  auto n = (*r)->read(buf);
  ASSERT_TRUE(n);
  // Bytes that arrived before the break are delivered first; the error waits for the next read.
  EXPECT_EQ(std::string(buf, *n), "partial");
  auto end = (*r)->read(buf);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind, ErrorKind::Transport);
}

// Over the limit (a longer body) and a cut (a body that broke off) are different outcomes.
TEST(CurlClient, CapVersusCut) {
  HttpTestServer server;
  // Shared by the server's replies and the fetch calls, so the bodies sit exactly at the limit,
  // one byte past it and at three times its size.
  const size_t limit = 100'000;
  server.on("/exact", Reply{.body = std::string(limit, 'e')});
  server.on("/longer", Reply{.body = std::string(limit + 1, 'l')});
  server.on("/chunked-longer", Reply{.body = std::string(3 * limit, 'c'), .framing = Reply::Framing::Chunked});
  server.on("/close-framed", Reply{.body = std::string(500, 'z'), .framing = Reply::Framing::Close});
  // Announces 1000 bytes but sends 500, which is what marks it as cut.
  server.on("/cut", Reply{.body = std::string(500, 'x'), .declared_length = 1000});
  auto client = make_curl_client(loopback());

  auto exact = fetch(*client, {.url = server.url("/exact")}, limit);
  ASSERT_TRUE(exact) << exact.error().message;
  // Filling the limit exactly is not going over it; the flag needs at least one further byte.
  EXPECT_FALSE(exact->body.over_limit);
  EXPECT_EQ(exact->body.bytes.size(), limit);

  auto longer = fetch(*client, {.url = server.url("/longer")}, limit);
  ASSERT_TRUE(longer) << longer.error().message;
  EXPECT_TRUE(longer->body.over_limit);
  // Going over is still a success, and the first bytes up to the limit are kept.
  EXPECT_EQ(longer->body.bytes, std::string(limit, 'l'));

  auto chunked = fetch(*client, {.url = server.url("/chunked-longer")}, limit);
  ASSERT_TRUE(chunked) << chunked.error().message;
  // A chunked reply announces no total length, so the excess has to be found while reading.
  EXPECT_TRUE(chunked->body.over_limit);
  EXPECT_EQ(chunked->body.bytes.size(), limit);

  auto close_framed = fetch(*client, {.url = server.url("/close-framed")}, limit);
  ASSERT_TRUE(close_framed) << close_framed.error().message;
  // With this framing the closing connection is the normal end of the body, so it must not be
  // reported as a cut.
  EXPECT_EQ(close_framed->body.bytes.size(), 500u);
  EXPECT_FALSE(close_framed->body.over_limit);

  auto cut = fetch(*client, {.url = server.url("/cut")}, limit);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::Transport);
}

// A body far larger than the client's read-ahead streams through unchanged, whatever the reader's pace.
TEST(CurlClient, LargeBodyStreamsInPieces) {
  HttpTestServer server;
  // The 17 extra bytes make the size a multiple of neither the 64 KiB buffer nor the 100,000-byte
  // chunks, so the last pieces are partial.
  std::string big(5 * 1024 * 1024 + 17, '\0');
  // A varying pattern lets the final comparison catch lost, repeated or swapped pieces.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  server.on("/big", Reply{.body = big, .chunk_size = 100'000});
  auto client = make_curl_client(loopback());
  auto r = client->send({.url = server.url("/big")});
  ASSERT_TRUE(r) << r.error().message;
  std::string got;
  char buf[65536];
  for (;;) {
    auto n = (*r)->read(buf);
    ASSERT_TRUE(n) << n.error().message;
    // Zero bytes means a complete body; a broken one would be an error and is caught by the check
    // before.
    if (*n == 0) break;
    EXPECT_LE(*n, sizeof buf);
    got.append(buf, *n);
  }
  EXPECT_EQ(got, big);
}

TEST(CurlClient, ConnectionRefusedIsAConnectError) {
  // The server lives in an inner block so that it is gone, and its port no longer listening, when
  // the request is made.
  int port;
  {
    HttpTestServer server;
    port = server.port();
  }
  auto r = make_curl_client(loopback())->send({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Connect);
}

}  // namespace
}  // namespace qn::http
