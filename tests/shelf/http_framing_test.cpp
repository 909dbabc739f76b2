/*
 * Feeds scripted bytes to the shelf's HTTP code and checks request and response heads, bodies in
 * each framing, replies, queries and file names. Scripted puts a Connection over the bytes; Upload
 * goes further and reads the head, which must come first because it says how the body is framed.
 * Afterwards body_finished tells whether the stream stands at the end of a message, so that
 * another request may follow.
 */
#include "shelf/http_framing.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_net.h"

namespace qn::shelf {
namespace {

using platform::FakeTcpStream;

// A connection over scripted bytes; `wire` still shows what was written.
struct Scripted {
  // wire is taken before the stream moves into the Connection and is valid only as long as conn
  // lives. A small piece makes lines and bodies arrive split over several reads.
  explicit Scripted(std::string input, size_t piece = SIZE_MAX) {
    auto s = std::make_unique<FakeTcpStream>(std::move(input));
    s->piece = piece;
    wire = s.get();
    conn = std::make_unique<Connection>(std::move(s));
  }
  FakeTcpStream* wire;
  std::unique_ptr<Connection> conn;
};

// The query is cut off at the question mark and left undecoded, so sessionId=a&b stays as it is. A
// path is required but a version is not: GET alone gives no head, GET with a path does.
TEST(ReadRequestHead, RequestLines) {
  struct Case {
    const char* text;
    bool head;
    const char* method;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"GET /api/localsend/v2/info HTTP/1.1\r\n\r\n", true, "GET", "/api/localsend/v2/info", ""},
      {"GET /api/localsend/v2/info\r\n\r\n", true, "GET", "/api/localsend/v2/info", ""},  // no version
      {"POST /up?sessionId=a&b HTTP/1.1\r\n\r\n", true, "POST", "/up", "sessionId=a&b"},
      {"  GET \t /x\u00a0HTTP/1.1  \r\n\r\n", true, "GET", "/x", ""},  // runs of Unicode white space
      {"GET\r\n", false, "", "", ""},
      {"\r\n", false, "", "", ""},
      {"", false, "", "", ""},
      {"GET /\xff HTTP/1.1\r\n\r\n", false, "", "", ""},  // not UTF-8
  };
  for (const Case& c : cases) {
    Scripted s(c.text);
    auto head = read_request_head(*s.conn);
    ASSERT_EQ(head.has_value(), c.head) << c.text;
    if (!head) continue;
    EXPECT_EQ(head->method, c.method);
    EXPECT_EQ(head->path, c.path);
    EXPECT_EQ(head->query, c.query);
  }
}

// A bad length leaves the head readable but without a length. 18446744073709551615 is the largest
// 64-bit value and passes; one more overflows and counts as no length. Letter case does not matter
// in the names and tokens tried here, and a token is also found at the end of a comma-separated
// list.
TEST(ReadRequestHead, HeaderTable) {
  struct Case {
    const char* header;
    std::optional<uint64_t> length;
    bool chunked, expect, close;
  };
  const Case cases[] = {
      {"Content-Length: 5", 5, false, false, false},
      {"Content-Length : 5", 5, false, false, false},  // spaces before the colon
      {"content-length:18446744073709551615", UINT64_MAX, false, false, false},
      {"Content-Length: +5", std::nullopt, false, false, false},
      {"Content-Length: 5 5", std::nullopt, false, false, false},
      {"Content-Length: -1", std::nullopt, false, false, false},
      {"Content-Length: 18446744073709551616", std::nullopt, false, false, false},
      {"Transfer-Encoding: gzip, Chunked", std::nullopt, true, false, false},
      {"Connection: keep-alive, close", std::nullopt, false, false, true},
      {"Connection: Close", std::nullopt, false, false, true},
      {"Connection: keep-alive", std::nullopt, false, false, false},
      {"Expect: 100-Continue", std::nullopt, false, true, false},
      {"X-Nothing", std::nullopt, false, false, false},  // no colon: ignored
  };
  for (const Case& c : cases) {
    Scripted s(std::string("POST /x HTTP/1.1\r\n") + c.header + "\r\n\r\n");
    auto head = read_request_head(*s.conn);
    ASSERT_TRUE(head) << c.header;
    EXPECT_EQ(head->content_length, c.length) << c.header;
    EXPECT_EQ(head->chunked, c.chunked) << c.header;
    EXPECT_EQ(head->expect_continue, c.expect) << c.header;
    EXPECT_EQ(head->close, c.close) << c.header;
  }
}

// The bad second value erases the 5 instead of being skipped, so the last header decides even when
// it cannot be parsed.
TEST(ReadRequestHead, LaterContentLengthReplacesEarlierEitherWay) {
  Scripted s("POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: x\r\n\r\n");
  auto head = read_request_head(*s.conn);
  ASSERT_TRUE(head);
  EXPECT_FALSE(head->content_length);
}

TEST(ReadRequestHead, Http10WithoutConnectionHeaderStaysOpen) {
  Scripted s("GET /x HTTP/1.0\r\n\r\n");
  auto head = read_request_head(*s.conn);
  ASSERT_TRUE(head);
  EXPECT_FALSE(head->close);
}

// A client that sends Expect may hold its body back until this reply, so it is written while the
// head is read, before the path is judged: even /nowhere gets it.
TEST(ReadRequestHead, ContinueIsWrittenBeforeTheHeadReturns) {
  Scripted s("POST /nowhere HTTP/1.1\r\nExpect: 100-continue\r\n\r\n");
  ASSERT_TRUE(read_request_head(*s.conn));
  EXPECT_EQ(s.wire->output, "HTTP/1.1 100 Continue\r\n\r\n");
}

TEST(ReadRequestHead, LimitsEndTheConnection) {
  const std::string long_line(MAX_LINE, 'a');
  EXPECT_FALSE(read_request_head(*Scripted("GET /" + long_line + " HTTP/1.1\r\n\r\n").conn));
  EXPECT_FALSE(read_request_head(*Scripted("GET / HTTP/1.1\r\nX: " + long_line + "\r\n\r\n").conn));
  std::string many = "GET / HTTP/1.1\r\n";
  // Exactly MAX_HEADER_LINES headers pass, and the blank line that ends them is not counted; one
  // header more is refused.
  for (size_t i = 0; i < MAX_HEADER_LINES; ++i) many += "X: y\r\n";
  EXPECT_TRUE(read_request_head(*Scripted(many + "\r\n").conn));
  EXPECT_FALSE(read_request_head(*Scripted(many + "X: y\r\n\r\n").conn));
}

// The head is still given, but body_finished stays false: the blank line never came, so nothing
// after this point can be taken for a new request.
TEST(ReadRequestHead, HeadersCutShortStillGiveAHeadWhoseBodyIsUnknown) {
  Scripted s("POST /x HTTP/1.1\r\nContent-Length: 3\r\n");  // the stream ends inside the headers
  auto head = read_request_head(*s.conn);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->content_length, 3u);
  EXPECT_FALSE(s.conn->body_finished());
}

// The first request is 19 bytes long. In pieces of 7 its end falls in the third, bytes 15 to 21,
// which also brings GE of the second request; the Connection must keep those two bytes for the
// next read.
TEST(ReadRequestHead, PipelinedRequestsReadOneAfterTheOther) {
  Scripted s("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", 7);
  auto a = read_request_head(*s.conn);
  ASSERT_TRUE(a);
  EXPECT_TRUE(s.conn->body_finished());
  auto b = read_request_head(*s.conn);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->path, "/b");
  EXPECT_FALSE(read_request_head(*s.conn));
}

// The head and a body: the head is read, then the body reader runs on what follows.
struct Upload {
  // Each header in headers brings its own line end; the blank line is added here. The head is
  // taken without a check, so the headers must form a readable one.
  explicit Upload(std::string headers, std::string body, size_t piece = SIZE_MAX)
      : s("POST /u HTTP/1.1\r\n" + headers + "\r\n" + body, piece) {
    head = *read_request_head(*s.conn);
  }
  std::expected<uint64_t, UploadError> copy(uint64_t limit) {
    return copy_upload_body(
        *s.conn, head,
        [&](std::span<const char> b) -> std::expected<void, std::string> {
          file.append(b.data(), b.size());
          return {};
        },
        limit, [&](uint64_t written) { progress.push_back(written); });
  }
  Scripted s;
  RequestHead head;
  std::string file;
  std::vector<uint64_t> progress;
};

TEST(CopyUploadBody, ContentLengthBodies) {
  Upload ok("Content-Length: 10\r\n", "0123456789NEXT", 4);
  auto n = ok.copy(100);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 10u);
  EXPECT_EQ(ok.file, "0123456789");
  EXPECT_EQ(ok.progress.back(), 10u);
  EXPECT_TRUE(ok.s.conn->body_finished());

  Upload cut("Content-Length: 10\r\n", "0123");
  auto short_body = cut.copy(100);
  ASSERT_FALSE(short_body);
  EXPECT_EQ(short_body.error().kind, UploadErrorKind::UnexpectedEnd);
  EXPECT_EQ(short_body.error().text, "incomplete upload: got 4 of 10 bytes");

  Upload big("Content-Length: 101\r\n", std::string(101, 'x'));
  auto too_large = big.copy(100);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().text, "too large");
  EXPECT_EQ(too_large.error().seen, 101u);
  EXPECT_TRUE(big.file.empty()) << "refused before a byte is read";
}

// With no framing the peer's close is the only end, so no request can follow and body_finished is
// false. The limit is inclusive: 5 bytes fit a limit of 5, a sixth is too much.
TEST(CopyUploadBody, WithoutLengthReadsToThePeersClose) {
  Upload until_close("", "all of it", 3);
  auto n = until_close.copy(100);
  ASSERT_TRUE(n);
  EXPECT_EQ(until_close.file, "all of it");
  EXPECT_FALSE(until_close.s.conn->body_finished());

  Upload exact("", "12345");
  EXPECT_TRUE(exact.copy(5));

  Upload longer("", "123456");
  auto over = longer.copy(5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, UploadErrorKind::TooLarge);
}

TEST(CopyUploadBody, ChunkedBodies) {
  // Chunk sizes are hexadecimal: 1A is 26, the alphabet, and with the 3 digits after it 29 bytes
  // are written. The extension after the semicolon is ignored, and NEXT stays out of the file.
  Upload ext("Transfer-Encoding: chunked\r\n", "1A;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\n123\r\n0\r\n\r\nNEXT");
  auto n = ext.copy(100);
  ASSERT_TRUE(n);
  EXPECT_EQ(ext.file, "abcdefghijklmnopqrstuvwxyz123");
  EXPECT_TRUE(ext.s.conn->body_finished());

  Upload trailers("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\nX-Sum: 1\r\n\r\n");
  ASSERT_TRUE(trailers.copy(100));
  EXPECT_EQ(trailers.file, "ab");

  struct Case {
    std::string body;
    UploadErrorKind kind;
    const char* text;
  };
  // The kind tells a stream that ended too soon from one that broke the format. 10000000000000000
  // has 17 hexadecimal digits and is 2 to the power 64, one past what 64 bits hold.
  const Case failures[] = {
      {"3\r\nabc\r\n", UploadErrorKind::UnexpectedEnd, "chunked stream terminated without 0-length end chunk"},
      {"xyz\r\n", UploadErrorKind::InvalidData, "invalid chunk size header"},
      {"\r\n", UploadErrorKind::InvalidData, "invalid chunk size header"},
      {"10000000000000000\r\n", UploadErrorKind::InvalidData, "invalid chunk size header"},
      {"5\r\nab", UploadErrorKind::UnexpectedEnd, "eof"},
      {"65\r\n" + std::string(0x65, 'y'), UploadErrorKind::TooLarge, "too large"},  // 101 bytes, limit 100
  };
  for (const Case& c : failures) {
    Upload u("Transfer-Encoding: chunked\r\n", c.body);
    auto r = u.copy(100);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.body;
    EXPECT_EQ(r.error().text, c.text) << c.body;
  }
  // All zeros would mean size 0, the end of the body, but the line is longer than MAX_LINE and is
  // refused for that.
  Upload long_size("Transfer-Encoding: chunked\r\n", std::string(MAX_LINE + 1, '0') + "\r\n");
  ASSERT_FALSE(long_size.copy(100));
}

// Trailers are held to the limits of a head: lines of at most MAX_LINE bytes, at most
// MAX_HEADER_LINES of them.
TEST(CopyUploadBody, TrailersHaveTheLimitsOfAHead) {
  std::string many;
  for (size_t i = 0; i < MAX_HEADER_LINES; ++i) many += "X-T: 1\r\n";
  Upload most("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n" + many + "\r\n");
  EXPECT_EQ(most.copy(100).value_or(0), 2u);
  Upload too_many("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n" + many + "X-T: 1\r\n\r\n");
  auto r = too_many.copy(100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UploadErrorKind::InvalidData);
  // The name and colon push the line past MAX_LINE. The data was complete by then, yet the copy
  // fails and the connection is not left ready for another request.
  Upload too_long("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\nX-T: " + std::string(MAX_LINE, 'l') + "\r\n\r\n");
  auto l = too_long.copy(100);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().kind, UploadErrorKind::InvalidData);
  EXPECT_FALSE(too_long.s.conn->body_finished());
}

// Chunked framing wins: by the length of 1 only a single byte would be taken as the body and the
// rest misread.
TEST(CopyUploadBody, ChunkedIgnoresAContentLength) {
  Upload u("Transfer-Encoding: chunked\r\nContent-Length: 1\r\n", "3\r\nabc\r\n0\r\n\r\n");
  ASSERT_TRUE(u.copy(100));
  EXPECT_EQ(u.file, "abc");
}

// The sink's own text is passed on in the error, and the kind Write sets it apart from faults in
// the upload itself.
TEST(CopyUploadBody, AWriteFailureStops) {
  Upload u("Content-Length: 3\r\n", "abc");
  auto r = copy_upload_body(
      *u.s.conn, u.head,
      [](std::span<const char>) -> std::expected<void, std::string> { return std::unexpected("disk full"); }, 100, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UploadErrorKind::Write);
  EXPECT_EQ(r.error().text, "disk full");
}

// An interim 100 is passed over and the reply after it counts. A status needs three digits and a
// value of at least 100, so 20 and 099 fail. Headers cut short give no head here, unlike those of
// a request.
TEST(ReadResponseHead, StatusLinesAndInterimReplies) {
  struct Case {
    const char* text;
    std::optional<uint16_t> status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.0 204\r\n\r\n", 204},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\n\r\n", 403},
      {"HTTP/2 200 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 20 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 abc OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 099 Odd\r\n\r\n", std::nullopt},
      {"\x16\x03\x01\x02\x00", std::nullopt},                      // a TLS alert where a reply should be
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", std::nullopt},  // cut in its headers
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    Scripted s(c.text);
    const auto head = read_response_head(*s.conn);
    EXPECT_EQ(head ? std::optional<uint16_t>(head->status) : std::nullopt, c.status) << c.text;
  }
}

// A body that is too long or cut short is given up as a whole, with no part of it returned.
// Without a length it runs to the close, where a limit of 5 lets 12345 through but not 123456.
TEST(ReadResponseBody, EachFramingAndTheLimit) {
  struct Case {
    const char* text;
    uint64_t limit;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", 10, "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n", 10, "hello"},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the close", 20, "to the close"},
      {"HTTP/1.1 200 OK\r\n\r\n12345", 5, "12345"},
      {"HTTP/1.1 200 OK\r\n\r\n123456", 5, std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n123456", 5, std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ncut", 20, std::nullopt},
  };
  for (const Case& c : cases) {
    Scripted s(c.text, 4);
    const auto head = read_response_head(*s.conn);
    ASSERT_TRUE(head) << c.text;
    auto body = read_response_body(*s.conn, *head, c.limit);
    EXPECT_EQ(body ? std::optional<std::string>(*body) : std::nullopt, c.body) << c.text;
  }
}

// Past the limit this reader shortens the body instead of failing. The last argument is the length
// to take when the head states none: without it the body is empty, with 5 it is the first five
// bytes.
TEST(ReadLimitedBody, LimitsAndTheBodyLeftBehind) {
  Upload exact("Content-Length: 5\r\n", "hello");
  EXPECT_EQ(read_limited_body(*exact.s.conn, exact.head, 100, std::nullopt), "hello");
  EXPECT_TRUE(exact.s.conn->body_finished());

  Upload capped("Content-Length: 5\r\n", "hello");
  EXPECT_EQ(read_limited_body(*capped.s.conn, capped.head, 3, std::nullopt), "hel");
  EXPECT_FALSE(capped.s.conn->body_finished()) << "the rest cannot be read as a request";

  Upload none("", "ignored");
  EXPECT_EQ(read_limited_body(*none.s.conn, none.head, 100, std::nullopt), "");
  Upload unframed("", "whole stream");
  EXPECT_EQ(read_limited_body(*unframed.s.conn, unframed.head, 100, 5), "whole");
  EXPECT_FALSE(unframed.s.conn->body_finished());
}

TEST(Replies, ExactBytes) {
  Scripted s("");
  write_json_response(*s.conn, "200 OK", "{}", true);
  EXPECT_EQ(
      s.wire->output,
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\n{}");
  s.wire->output.clear();
  write_no_content(*s.conn, false);
  EXPECT_EQ(s.wire->output, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
}

// A name without an equals sign is not found, names are matched by case, the last of two equal
// names wins, and a piece is split at its first equals sign. Escapes that are incomplete or not
// hexadecimal stay as text, while a decoded byte that is not valid UTF-8 becomes U+FFFD.
TEST(Query, PiecesAndDecoding) {
  const Query q = parse_query("sessionId=a%20b&fileId=x+y&token=%zz&flag");
  EXPECT_EQ(query_get(q, "sessionId"), "a b");
  EXPECT_EQ(query_get(q, "fileId"), "x y");
  EXPECT_EQ(query_get(q, "token"), "%zz");
  EXPECT_FALSE(query_get(q, "flag"));
  EXPECT_FALSE(query_get(q, "SessionId"));
  EXPECT_EQ(query_get(parse_query("a=1&a=2"), "a"), "2");
  EXPECT_EQ(query_get(parse_query("k=v=w"), "k"), "v=w");
  EXPECT_TRUE(parse_query("").empty());
  EXPECT_EQ(percent_decode("%C3%A9"), "é");
  EXPECT_EQ(percent_decode("%FF"), "\uFFFD");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("50%"), "50%");
}

// Directories in front are dropped. Empty text, a last component that means the parent directory
// and bytes that are not UTF-8 yield no name, so the caller must be ready for none.
TEST(FileNameText, LastComponents) {
  EXPECT_EQ(file_name_text("a/b/photo.jpg"), "photo.jpg");
  EXPECT_EQ(file_name_text("photo.jpg"), "photo.jpg");
  EXPECT_FALSE(file_name_text(""));
  EXPECT_FALSE(file_name_text("a/.."));
  EXPECT_FALSE(file_name_text("a/\xff.bin"));
}

}  // namespace
}  // namespace qn::shelf
