/*
 * Drives the receiver over loopback sockets and checks what a sender is told, what lands on disk
 * and what the shared state and the clipboard hold. An offer to prepare-upload yields a session id
 * and a token for each file; session_of reads them, and upload sends the bytes with them from the
 * address that offered. Session ages, head deadlines and upload windows run on a test clock that a
 * test moves by hand, so eventually and taken_in let the receiver's threads catch up before a
 * check or a move. The accept loop also runs alone on a scripted listener, and the port search is
 * checked as a plain function.
 */
#include "shelf/receiver.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>

#include "base/json/value.h"
#include "peak_resident.h"
#include "platform/fake/fake_net.h"
#include "receiver_fixture.h"
#include "shelf/localsend.h"
#include "support/desktop.h"
#include "support/instrumented.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::LoopbackClient;
using test::ReceiverFixture;
using test::taken_in;

constexpr std::string_view PREPARE = "/api/localsend/v2/prepare-upload";
// With no body and no Connection header it leaves the connection open, so it also serves to probe
// whether a connection is still usable.
constexpr std::string_view INFO_REQUEST = "GET /api/localsend/v2/info HTTP/1.1\r\n\r\n";

// Builds one member of the files object; file_entry("f", "a.bin", 3) gives
// `"f":{"id":"f","fileName":"a.bin","size":3,"fileType":"application/octet-stream"}`. Nothing is
// escaped, so the arguments must not hold quotes or backslashes that JSON would trip over.
std::string file_entry(std::string_view id, std::string_view name, uint64_t size,
                       std::string_view type = "application/octet-stream", std::optional<std::string> preview = {}) {
  std::string e =
      fmt::format(R"("{}":{{"id":"{}","fileName":"{}","size":{},"fileType":"{}")", id, id, name, size, type);
  // The object is still open at this point. An empty preview is written as a field of its own,
  // while no preview leaves the field out, and the text message cases depend on that difference.
  if (preview) e += fmt::format(R"(,"preview":"{}")", *preview);
  return e + "}";
}

std::string offer(std::initializer_list<std::string> entries, std::string_view alias = "Phone") {
  std::string files;
  for (const std::string& e : entries) files += (files.empty() ? "" : ",") + e;
  // Doubled braces stand for single ones in a format string, so `{{{}}}` is the list of entries
  // inside one pair of braces.
  return fmt::format(R"({{"info":{{"alias":"{}","version":"2.1","deviceType":"mobile"}},"files":{{{}}}}})", alias,
                     files);
}

struct Session {
  std::string id;
  // Maps a file id to the token that its upload must carry.
  std::map<std::string, std::string> tokens;
};

// Reads the session id and the tokens from an accepted offer's reply. A body that is not JSON is
// reported and gives an empty session, and so does a refusal's JSON, without a report, so tests
// that care about the status check it themselves.
Session session_of(const HttpReply& r) {
  Session s;
  auto doc = json::parse(r.body);
  EXPECT_TRUE(doc) << r.body;
  if (!doc) return s;
  for (const json::Member& m : doc->members) {
    if (m.key == "sessionId") s.id = m.value.text;
    if (m.key == "files") {
      for (const json::Member& f : m.value.members) s.tokens[f.key] = f.value.text;
    }
  }
  return s;
}

std::string upload_path(const Session& s, const std::string& file) {
  // at() throws for a file that the reply gave no token, so a refused offer shows up here and not
  // as a puzzling reply to the upload.
  return fmt::format("/api/localsend/v2/upload?sessionId={}&fileId={}&token={}", s.id, file, s.tokens.at(file));
}

// Without `from` the client connects from 127.0.0.1. An upload counts only from the address that
// made the offer, so both calls need the same `from`.
HttpReply upload(ReceiverFixture& rx, const Session& s, const std::string& file, std::string_view bytes,
                 const char* from = nullptr) {
  return rx.post(upload_path(s, file), bytes, from);
}

// ---- framing over a real connection

TEST(Receiver, InfoTwiceOnOneConnection) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  const std::string own = device_info_json(own_device_info("Cubby", rx.ctx().fingerprint, rx.port(), std::nullopt));
  // The second round also proves the first reply's length: a surplus byte would stand in front of
  // the second status line and spoil its parse.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(c.send(INFO_REQUEST));
    auto r = c.reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, own);
    // The fixture lets the kernel choose the port, and its default range on Linux has five digits
    // throughout. A change to the record's fields or to the default alias changes this number.
    EXPECT_EQ(r->header("content-length"), "177") << "the default alias, a five-digit port";
    EXPECT_EQ(r->header("connection"), "keep-alive");
  }
}

TEST(Receiver, ARequestLineOfOneWordClosesWithoutAReply) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  // No blank line follows, so the receiver has to turn the request line down by itself, without
  // waiting for the rest of a head.
  ASSERT_TRUE(c.send("GET\r\n"));
  EXPECT_TRUE(c.closed_by_server());
}

TEST(Receiver, ConnectionHeaderDecidesWhetherItStaysOpen) {
  ReceiverFixture rx;
  LoopbackClient closing = rx.connect();
  // The header is a list, and `close` wins although `keep-alive` stands before it.
  ASSERT_TRUE(closing.send("GET /api/localsend/v2/info HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n"));
  auto r = closing.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(closing.closed_by_server());

  LoopbackClient old = rx.connect();
  ASSERT_TRUE(old.send("GET /api/localsend/v2/info HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(old.reply());
  ASSERT_TRUE(old.send(INFO_REQUEST));
  EXPECT_TRUE(old.reply()) << "an HTTP/1.0 request without a connection header keeps the connection";
}

TEST(Receiver, ContinueComesBeforeTheNotFoundReply) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  // The interim reply does not depend on the route: a path that nobody serves still gets its 100
  // first and the 404 after it.
  ASSERT_TRUE(c.send("POST /elsewhere HTTP/1.1\r\nExpect: 100-continue\r\n\r\n"));
  auto interim = c.reply();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  auto r = c.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, R"({"message":"Not found"})");
}

TEST(Receiver, TheHundredAndTwentyNinthRequestIsNotRead) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  std::string many;
  for (int i = 0; i < 129; ++i) many += INFO_REQUEST;
  // All 129 requests go out at once, so the last one already lies with the receiver when it stops
  // after 128. Closing with unread bytes may reach the client as a reset, which closed_by_server
  // accepts too.
  ASSERT_TRUE(c.send(many));
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(c.reply()) << i;
  EXPECT_TRUE(c.closed_by_server());
}

TEST(Receiver, ABodyLeftUnreadEndsTheConnection) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  // The 404 route reads no body: what follows must not be served as a request of its own.
  ASSERT_TRUE(c.send(std::string("POST /x HTTP/1.1\r\nContent-Length: 41\r\n\r\n") + std::string(INFO_REQUEST)));
  auto r = c.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_TRUE(c.closed_by_server());
}

// ---- offers

TEST(Receiver, TextOnlyOfferGoesToClipboardShelfAndFile) {
  ReceiverFixture rx;
  // The preview carries the whole text inside the offer, so the 204 ends the exchange and no
  // upload follows.
  auto r = rx.post(PREPARE, offer({file_entry("t1", "x.txt", 10, "text/plain", "Halo dunia")}));
  EXPECT_EQ(r.status, 204);
  // A 204 has no body and thus no length header; the client reads the missing header as a length
  // of zero.
  EXPECT_TRUE(r.header("content-length").empty());
  EXPECT_EQ(rx.clipboard(), std::vector<std::string>{"Halo dunia"});
  const ShelfState s = rx.state();
  ASSERT_EQ(s.items.size(), 1u);
  const ShelfItem& item = s.items[0];
  EXPECT_EQ(item.kind, ShelfItemKind::Text);
  EXPECT_EQ(item.text, "Halo dunia");
  EXPECT_EQ(item.name, "Halo dunia");
  EXPECT_EQ(item.sender, "Phone");
  EXPECT_EQ(item.bytes, 10u);
  EXPECT_EQ(item.path.parent_path(), rx.in());
  // The item's name is the text itself, but the file gets a generated name of two groups of hex
  // digits.
  EXPECT_TRUE(std::regex_match(item.path.filename().string(), std::regex("Teks_[0-9a-f]+-[0-9a-f]+\\.txt")));
  EXPECT_EQ(test::read_file(item.path), "Halo dunia");
  // The notice joins a fixed prefix and the text; the 10 is the size of the text in bytes, not of
  // the joined line.
  EXPECT_EQ(s.notice, std::optional<ShelfNotice>(ShelfReceivedNotice{"Phone", "Teks (disalin): Halo dunia", 10}));
  EXPECT_TRUE(s.sessions.empty());
  EXPECT_FALSE(s.receiving);
}

TEST(Receiver, WhatCountsAsATextMessage) {
  ReceiverFixture rx;
  struct Case {
    std::string entry;
    bool text;
  };
  const Case cases[] = {
      {file_entry("a", "a", 5, "TEXT/Plain", "hello"), true},
      {file_entry("a", "a", 13, "text/plain", "hello"), true},   // preview + 8
      {file_entry("a", "a", 14, "text/plain", "hello"), false},  // longer than the preview allows
      {file_entry("a", "a", 5, "text", "hello"), false},         // no slash
      {file_entry("a", "a", 0, "text/plain", ""), false},        // empty preview
      {file_entry("a", "a", 5, "text/plain"), false},            // no preview
  };
  for (const Case& c : cases) {
    auto r = rx.post(PREPARE, offer({c.entry}));
    // What is no text message opens an ordinary session and gets 200. The four such cases come
    // from one address within the same test clock time, which uses up its share of four open
    // sessions; one more of them would get 409.
    EXPECT_EQ(r.status, c.text ? 204 : 200) << c.entry;
  }
}

TEST(Receiver, OfferRefusalsAndTheirConnections) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  auto post = [&](std::string_view body) {
    EXPECT_TRUE(c.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", PREPARE, body.size(), body)));
    return c.reply().value_or(HttpReply{});
  };
  // The order of the two refusals matters: an offer without files leaves the connection usable for
  // the next post, while broken JSON closes it.
  auto none = post(R"({"info":{"alias":"P"},"files":{}})");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, R"({"message":"No files"})");
  auto bad = post("{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"message":"Invalid JSON"})");
  EXPECT_EQ(bad.header("connection"), "close");
  EXPECT_TRUE(c.closed_by_server());
}

TEST(Receiver, SizeLimitIsInclusiveAndARefusalLeavesANotice) {
  ReceiverFixture rx({}, 10);
  const uint64_t limit = 10ull << 20;
  LoopbackClient c = rx.connect();
  auto post = [&](std::string_view body) {
    EXPECT_TRUE(c.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", PREPARE, body.size(), body)));
    return c.reply().value_or(HttpReply{});
  };
  // The limit applies to the sum of the offer: 10,485,759 + 1 bytes are exactly 10 MiB and pass,
  // while the single file of limit + 1 below does not.
  EXPECT_EQ(post(offer({file_entry("a", "a.bin", limit - 1), file_entry("b", "b.bin", 1)})).status, 200);
  auto over = post(offer({file_entry("a", "big.bin", limit + 1)}, "Tablet"));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, R"({"message":"Exceeds quartzNook shelf size limit"})");
  // The notice names the sender and the limit in MiB, not the size that was offered.
  EXPECT_EQ(rx.state().notice, std::optional<ShelfNotice>(ShelfRejectedNotice{"Tablet", 10}));
  ASSERT_TRUE(c.send(INFO_REQUEST));
  EXPECT_TRUE(c.reply()) << "a refused offer keeps the connection";
}

TEST(Receiver, OffersOfMoreThanAThousandFilesAreRefused) {
  ReceiverFixture rx;
  std::string files;
  // The files come to 1001 bytes in all, far below the size limit, so only their number can cause
  // the refusal. It answers with the same status and the same kind of notice as an offer that is
  // too large.
  for (int i = 0; i < 1001; ++i) files += fmt::format(R"({}"f{}":{{"fileName":"a","size":1}})", i ? "," : "", i);
  auto r = rx.post(PREPARE, fmt::format(R"({{"files":{{{}}}}})", files));
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(std::holds_alternative<ShelfRejectedNotice>(*rx.state().notice));
}

TEST(Receiver, SenderWithoutAliasIsLocalSend) {
  ReceiverFixture rx;
  // The first body has no info object at all, the second an alias of blanks; both count as no
  // name.
  for (const char* body : {R"({"files":{"a":{"fileName":"a","size":1}}})",
                           R"({"info":{"alias":"   "},"files":{"a":{"fileName":"a","size":1}}})"}) {
    ASSERT_EQ(rx.post(PREPARE, body).status, 200);
    EXPECT_EQ(rx.state().receiving->sender, "LocalSend");
  }
}

TEST(Receiver, SessionIdsAndTokensAreLongRandomValues) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("a", "a.bin", 1), file_entry("b", "b.bin", 1)})));
  // 32 hex digits make 128 bits, for the session id as for each token.
  EXPECT_TRUE(std::regex_match(s.id, std::regex("[0-9a-f]{32}"))) << s.id;
  ASSERT_EQ(s.tokens.size(), 2u);
  // Each file has a token of its own, so the token of one file does not open the upload of
  // another.
  EXPECT_NE(s.tokens.at("a"), s.tokens.at("b"));
  for (const auto& [id, token] : s.tokens) EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}")));
}

TEST(Receiver, AtMostFourOpenSessionsPerAddress) {
  ReceiverFixture rx;
  // Nobody uploads to these offers, so each leaves its session open and the address uses up its
  // share.
  for (size_t i = 0; i < MAX_SESSIONS_PER_ADDRESS; ++i) {
    ASSERT_EQ(rx.post(PREPARE, offer({file_entry("a", "a.bin", 1)}), "127.0.0.2").status, 200);
  }
  auto r = rx.post(PREPARE, offer({file_entry("a", "a.bin", 1)}), "127.0.0.2");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, R"({"message":"Blocked by another session"})");
  // The refused offer must not have added a session.
  EXPECT_EQ(rx.state().sessions.size(), MAX_SESSIONS_PER_ADDRESS);
  EXPECT_EQ(rx.post(PREPARE, offer({file_entry("t", "t", 2, "text/plain", "hi")}), "127.0.0.2").status, 204)
      << "texts open no session";
  // Another address is not held up by the first one's abandoned offers.
  for (size_t i = 0; i < MAX_SESSIONS_PER_ADDRESS; ++i) {
    EXPECT_EQ(rx.post(PREPARE, offer({file_entry("a", "a.bin", 1)}), "127.0.0.3").status, 200);
  }
  EXPECT_EQ(rx.post(PREPARE, offer({file_entry("a", "a.bin", 1)}), "127.0.0.3").status, 409);
}

TEST(Receiver, ASessionNobodyUploadsToForAMinuteGoesWithItsCard) {
  ReceiverFixture rx;
  const Session idle = session_of(rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)}), "127.0.0.2"));
  ASSERT_TRUE(rx.state().receiving);
  // At 59 s the first session is still within its minute, so the second offer does not sweep it.
  rx.clock().advance(std::chrono::seconds(59));
  const Session busy = session_of(rx.post(PREPARE, offer({file_entry("g", "b.bin", 6)}), "127.0.0.3"));
  rx.clock().advance(std::chrono::seconds(30));
  // Now at 89 s. The idle session is past its minute and is swept by this request, while the busy
  // one is 30 s old. Three bytes of six fail the upload but restart the busy session's minute
  // here.
  EXPECT_EQ(upload(rx, busy, "g", "abc", "127.0.0.3").status, 400) << "a failed upload is activity too";
  ASSERT_EQ(rx.state().sessions.size(), 1u) << "the idle one went at that request";
  EXPECT_EQ(rx.state().sessions.begin()->second.peer_ip, "127.0.0.3");
  EXPECT_EQ(upload(rx, idle, "f", "abc", "127.0.0.2").body, R"({"message":"Invalid session"})");
  // Without any request the accept loop sweeps once a second while sessions are open.
  rx.clock().advance(std::chrono::seconds(60));
  // At 149 s the busy session has been quiet for exactly 60 s. The loop's own wait runs in real
  // time, so the sweep can take about a second to come.
  EXPECT_TRUE(qn::test::eventually([&] { return rx.state().sessions.empty(); }));
  EXPECT_FALSE(rx.state().receiving);
  // The received tiles are no longer hidden behind a progress card, and new offers are served.
  for (size_t i = 0; i < MAX_SESSIONS_PER_ADDRESS; ++i) {
    EXPECT_EQ(rx.post(PREPARE, offer({file_entry("a", "a.bin", 1)}), "127.0.0.2").status, 200);
  }
}

TEST(Receiver, OldSessionsGoAtTheNextOfferEvenARefusedOne) {
  ReceiverFixture rx({}, 10);
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("a", "a.bin", 3)})));
  rx.clock().advance(std::chrono::seconds(600));
  // 11 MiB is above this fixture's limit of 10. The refusal does not keep the expired session
  // alive.
  EXPECT_EQ(rx.post(PREPARE, offer({file_entry("a", "big", 11ull << 20)})).status, 413);
  EXPECT_TRUE(rx.state().sessions.empty());
  EXPECT_EQ(upload(rx, s, "a", "abc").body, R"({"message":"Invalid session"})");
}

// ---- uploads

TEST(Receiver, AFileArrivesOnTheShelf) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "photo.jpg", 5, "image/jpeg")})));
  // The card shows the sender, the bytes received, the bytes expected and the number of files, and
  // it is there as soon as the offer is accepted.
  EXPECT_EQ(rx.state().receiving, (Receiving{"Phone", 0, 5, 1}));
  auto r = upload(rx, s, "f", "JPEG!");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(test::read_file(rx.in() / "photo.jpg"), "JPEG!");
  const ShelfState st = rx.state();
  ASSERT_EQ(st.items.size(), 1u);
  EXPECT_EQ(st.items[0].name, "photo.jpg");
  EXPECT_EQ(st.items[0].kind, ShelfItemKind::Media);
  EXPECT_EQ(st.items[0].folder, rx.in());
  // The only file has landed, which finishes the session: it leaves the state together with its
  // card.
  EXPECT_FALSE(st.receiving);
  EXPECT_TRUE(st.sessions.empty());
  EXPECT_EQ(st.notice, std::optional<ShelfNotice>(ShelfReceivedNotice{"Phone", "photo.jpg", 5}));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(rx.in()), fs::directory_iterator()), 1);
}

TEST(Receiver, PathsThatClimbLandInsideTheReceiveFolder) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "../../Windows/win.ini", 3)})));
  ASSERT_EQ(upload(rx, s, "f", "ini").status, 200);
  // The climbing parts are dropped and the rest of the path is kept, so `../../Windows/win.ini`
  // becomes `Windows/win.ini` under the receive folder.
  EXPECT_EQ(test::read_file(rx.in() / "Windows" / "win.ini"), "ini");
  EXPECT_FALSE(fs::exists(rx.in().parent_path() / "Windows"));
}

TEST(Receiver, UploadRefusalsInTheirOrder) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)})));
  const std::string base = "/api/localsend/v2/upload";
  // Each row passes the checks that the rows before it failed. The one with session `nope` also
  // has a wrong token, and the one with file `g` carries a token valid for `f`, which fixes the
  // order: session, then file, then token. The last row shows that a right token with a letter
  // added does not count.
  const std::pair<std::string, std::string> cases[] = {
      {base, R"({"message":"Missing sessionId"})"},
      {base + "?fileId=f&token=t", R"({"message":"Missing sessionId"})"},
      {base + "?sessionId=" + s.id + "&token=t", R"({"message":"Missing fileId"})"},
      {base + "?sessionId=" + s.id + "&fileId=f", R"({"message":"Missing token"})"},
      {base + "?sessionId=nope&fileId=f&token=wrong", R"({"message":"Invalid session"})"},
      {base + "?sessionId=" + s.id + "&fileId=g&token=" + s.tokens.at("f"), R"({"message":"Invalid fileId"})"},
      {base + "?sessionId=" + s.id + "&fileId=f&token=" + s.tokens.at("f") + "x", R"({"message":"Invalid token"})"},
  };
  for (const auto& [path, body] : cases) {
    LoopbackClient c = rx.connect();
    ASSERT_TRUE(c.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", path)));
    auto r = c.reply();
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, body) << path;
    // A missing field is a malformed request and gets 400; a field that is there but wrong gets
    // 403.
    EXPECT_EQ(r->status, body.find("Missing") != std::string::npos ? 400 : 403) << path;
    // The three bytes of body were not taken as an upload, so the connection cannot go on to a
    // next request.
    EXPECT_TRUE(c.closed_by_server()) << path;
  }
  EXPECT_FALSE(fs::exists(rx.in() / "a.bin"));
}

TEST(Receiver, UploadsCountOnlyFromTheAddressThatOffered) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)})));
  // Session, file and token are all right here; the address alone causes the refusal.
  auto other = upload(rx, s, "f", "abc", "127.0.0.2");
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.body, R"({"message":"Invalid token or IP address"})");
  EXPECT_FALSE(fs::exists(rx.in() / "a.bin"));
  // A cancel from elsewhere answers as always and cancels nothing.
  EXPECT_EQ(rx.post("/api/localsend/v2/cancel?sessionId=" + s.id, "", "127.0.0.2").body, "{}");
  EXPECT_EQ(rx.state().sessions.size(), 1u);
  EXPECT_TRUE(rx.state().receiving);
  // The session has survived both attempts from the other address, and its owner can still use it.
  EXPECT_EQ(upload(rx, s, "f", "abc").status, 200);
}

// Links inside the receive folder lead nowhere: nothing of any offer is written outside it.
TEST(Receiver, LinksInTheReceiveFolderAreNeverFollowed) {
  ReceiverFixture rx;
  const fs::path elsewhere = rx.in().parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(rx.in());
  fs::create_directory_symlink(elsewhere, rx.in() / "lnk");
  // A plain file now stands where the second entry's path needs a folder.
  std::ofstream(rx.in() / "doc") << "a file";
  // `lnk` and `doc` are in the way when the offer comes, so their files go to folders of another
  // name, `lnk (2)` and `doc (2)`. `sub` is still free then and keeps its name.
  const Session s =
      session_of(rx.post(PREPARE, offer({file_entry("a", "lnk/evil.txt", 3), file_entry("b", "doc/x.txt", 3),
                                         file_entry("c", "sub/late.txt", 3)})));
  // A link put where the offer meant a folder after the offer was accepted.
  fs::create_directory_symlink(elsewhere, rx.in() / "sub");
  EXPECT_EQ(upload(rx, s, "a", "abc").status, 200);
  EXPECT_EQ(upload(rx, s, "b", "def").status, 200);
  // The folder's name was settled with the offer, so a link found in its place fails the upload;
  // the file is not moved to another folder, and the link is not followed.
  auto late = upload(rx, s, "c", "ghi");
  EXPECT_EQ(late.status, 500);
  EXPECT_EQ(late.body, R"({"message":"Create failed"})");
  EXPECT_EQ(test::read_file(rx.in() / "lnk (2)" / "evil.txt"), "abc");
  EXPECT_EQ(test::read_file(rx.in() / "doc (2)" / "x.txt"), "def");
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing created, written or renamed outside the receive folder";
  EXPECT_TRUE(fs::is_symlink(rx.in() / "lnk"));
}

TEST(Receiver, TwoFilesOfOneNameAreKeptApart) {
  ReceiverFixture rx;
  const Session s =
      session_of(rx.post(PREPARE, offer({file_entry("a", "photo.jpg", 1), file_entry("b", "photo.jpg", 1)})));
  // A second offer at the same time with the same name again.
  const Session t = session_of(rx.post(PREPARE, offer({file_entry("c", "photo.jpg", 1)})));
  // None of the three files exists when the second offer is made, and the uploads come in the
  // reverse order of the offers. Which content gets which number is left open: the contents are
  // compared as a set, the names one by one.
  ASSERT_EQ(upload(rx, t, "c", "3").status, 200);
  ASSERT_EQ(upload(rx, s, "b", "2").status, 200);
  ASSERT_EQ(upload(rx, s, "a", "1").status, 200);
  std::multiset<std::string> contents;
  for (const auto& e : fs::directory_iterator(rx.in())) contents.insert(test::read_file(e.path()));
  EXPECT_EQ(contents, (std::multiset<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(fs::exists(rx.in() / "photo.jpg"));
  EXPECT_TRUE(fs::exists(rx.in() / "photo (2).jpg"));
  EXPECT_TRUE(fs::exists(rx.in() / "photo (3).jpg"));
}

TEST(Receiver, ExistingFilesAreNeverOverwritten) {
  ReceiverFixture rx;
  fs::create_directories(rx.in());
  std::ofstream(rx.in() / "photo.jpg") << "mine";
  // The name is taken, so the offer is promised `photo (2).jpg` instead.
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("a", "photo.jpg", 5)})));
  // Another program takes the promised name before the upload arrives.
  std::ofstream(rx.in() / "photo (2).jpg") << "theirs";
  ASSERT_EQ(upload(rx, s, "a", "yours").status, 200);
  EXPECT_EQ(test::read_file(rx.in() / "photo.jpg"), "mine");
  EXPECT_EQ(test::read_file(rx.in() / "photo (2).jpg"), "theirs");
  const ShelfState st = rx.state();
  ASSERT_EQ(st.items.size(), 1u);
  // The file is read through the item's path, not under a name fixed in the test: whatever name
  // the upload ended up with, the item must carry that one and not the promised one.
  EXPECT_EQ(test::read_file(st.items[0].path), "yours");
  EXPECT_EQ(st.items[0].name, st.items[0].path.filename().string());
}

TEST(Receiver, AReUploadReplacesItsOwnFile) {
  ReceiverFixture rx;
  // The second file keeps the session open after the first upload; with a single file the session
  // would be finished and the repeat refused.
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("a", "a.bin", 5), file_entry("b", "b.bin", 1)})));
  ASSERT_EQ(upload(rx, s, "a", "first").status, 200);
  ASSERT_EQ(upload(rx, s, "a", "again").status, 200);
  EXPECT_EQ(test::read_file(rx.in() / "a.bin"), "again");
  EXPECT_FALSE(fs::exists(rx.in() / "a (2).bin"));
  // 5 + 5 bytes, although the offer announced only 6 in all, so the count of received bytes can
  // exceed the expected total.
  EXPECT_EQ(rx.state().sessions.begin()->second.received, 10u) << "both uploads count";
  ASSERT_EQ(upload(rx, s, "b", "b").status, 200);
  // There is one item for each file of the offer, not one for each upload.
  EXPECT_EQ(rx.state().items.size(), 2u);
}

// Two uploads of one file at once: the one that ends later replaces the earlier, leaving one file,
// and the session is finished once both have ended.
TEST(Receiver, TwoUploadsOfOneFileAtOnceLeaveOneFile) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "same.bin", 3)})));
  LoopbackClient slow = rx.connect();
  // Two bytes of three: this upload stays open until the test sends the last one.
  ASSERT_TRUE(slow.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: 3\r\n\r\nAA", upload_path(s, "f"))));
  // The hidden part file shows that the slow upload is really running. Without this wait the quick
  // one could start and finish first, and the session would be complete before the slow one had
  // begun.
  ASSERT_TRUE(qn::test::eventually([&] {
    for (const auto& e : fs::directory_iterator(rx.in())) {
      if (e.path().filename().string().starts_with(".qn-")) return true;
    }
    return false;
  }));
  EXPECT_EQ(upload(rx, s, "f", "bbb").status, 200);
  EXPECT_TRUE(rx.state().items.empty()) << "not finished while another upload of it runs";
  ASSERT_TRUE(slow.send("A"));
  EXPECT_EQ(slow.reply().value_or(HttpReply{}).status, 200);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(rx.in())) names.push_back(e.path().filename().string());
  // One name only: neither a part file nor a numbered second copy may be left.
  EXPECT_EQ(names, std::vector<std::string>{"same.bin"});
  // The slow upload ended last, so its bytes replace the `bbb` that landed before it.
  EXPECT_EQ(test::read_file(rx.in() / "same.bin"), "AAA");
  const ShelfState st = rx.state();
  ASSERT_EQ(st.items.size(), 1u);
  EXPECT_EQ(st.items[0].path, rx.in() / "same.bin");
}

TEST(Receiver, ProgressOfAManyFileOfferCountsEarlierFiles) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("a", "a.bin", 4), file_entry("b", "b.bin", 6)})));
  ASSERT_EQ(upload(rx, s, "a", "aaaa").status, 200);
  // The 4 bytes of the finished file stay in the count, out of 4 + 6 = 10 for the two files.
  EXPECT_EQ(rx.state().receiving, (Receiving{"Phone", 4, 10, 2}));
}

TEST(Receiver, ASizeMismatchRemovesTheFileAndLeavesTheSessionOpen) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "data.bin", 1000)})));
  const std::string path = upload_path(s, "f");
  LoopbackClient c = rx.connect();
  // 0x3e7 is 999, one byte fewer than announced. The chunked body itself is whole and properly
  // ended, so this is a wrong size with 400 and not a broken stream with 500.
  ASSERT_TRUE(c.send(fmt::format("POST {} HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e7\r\n{}\r\n0\r\n\r\n", path,
                                 std::string(999, 'x'))));
  auto r = c.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, R"({"message":"Incomplete upload size mismatch"})");
  EXPECT_EQ(rx.state().status, "File tidak lengkap (999/1000 byte), dibatalkan");
  // Only the card goes; the session stays, which is why the upload below can use the same token.
  EXPECT_FALSE(rx.state().receiving);
  EXPECT_TRUE(fs::is_empty(rx.in()));
  EXPECT_EQ(upload(rx, s, "f", std::string(1000, 'y')).status, 200) << "the same token works again";
  EXPECT_EQ(fs::file_size(rx.in() / "data.bin"), 1000u);
}

TEST(Receiver, ABodyLongerThanAnnouncedIsASizeMismatch) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "data.bin", 1000)})));
  auto r = upload(rx, s, "f", std::string(1001, 'x'));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"message":"Incomplete upload size mismatch"})");
  // The message counts the surplus byte too, so it reads 1001 of 1000.
  EXPECT_EQ(rx.state().status, "File tidak lengkap (1001/1000 byte), dibatalkan");
  EXPECT_TRUE(fs::is_empty(rx.in()));
}

TEST(Receiver, AnUnannouncedSizeIsCappedByWhatIsLeftOfTheLimit) {
  ReceiverFixture rx({}, 10);
  const uint64_t limit = 10ull << 20;
  // A size of 0 counts as not announced: such files are accepted, and the limit for the whole
  // offer is applied while their bytes arrive.
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("a", "a.bin", 0), file_entry("b", "b.bin", 0)})));
  ASSERT_EQ(upload(rx, s, "a", std::string(limit - 10, 'a')).status, 200);
  // The first file has left 10 bytes of the limit, so 11 are one too many.
  auto r = upload(rx, s, "b", std::string(11, 'b'));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"message":"Upload stream failed"})");
  EXPECT_FALSE(rx.state().receiving);
  // Exactly the 10 remaining bytes go through, which also shows that the failed attempt used up
  // nothing.
  EXPECT_EQ(upload(rx, s, "b", std::string(10, 'b')).status, 200);
}

TEST(Receiver, AnUploadCutShortFailsTheStream) {
  ReceiverFixture rx;
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "a.bin", 10)})));
  LoopbackClient c = rx.connect();
  ASSERT_TRUE(c.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd", upload_path(s, "f"))));
  // Only the sending half is shut: the receiver sees the body end after 4 of 10 bytes, and the
  // client can still read the reply.
  c.close_write();
  auto r = c.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_TRUE(fs::is_empty(rx.in()));
  // The session outlives the broken upload, so the sender could try again.
  EXPECT_EQ(rx.state().sessions.size(), 1u);
}

TEST(Receiver, ReceivedTextFilesAndTheClipboard) {
  ReceiverFixture rx;
  const Session one = session_of(rx.post(PREPARE, offer({file_entry("n", "note.txt", 13, "text/plain")})));
  // The 13 bytes are two blanks, `ten bytes`, a line end and a tab; the preview and the clipboard
  // get the 9 bytes in the middle.
  ASSERT_EQ(upload(rx, one, "n", "  ten bytes\n\t").status, 200);
  EXPECT_EQ(rx.state().items[0].text, "ten bytes");
  EXPECT_EQ(rx.clipboard(), std::vector<std::string>{"ten bytes"});

  const Session two =
      session_of(rx.post(PREPARE, offer({file_entry("a", "a.txt", 1, "text/plain"), file_entry("b", "b.log", 1)})));
  ASSERT_EQ(upload(rx, two, "a", "A").status, 200);
  ASSERT_EQ(upload(rx, two, "b", "B").status, 200);
  EXPECT_EQ(rx.state().items[0].text, "A");
  // `b.log` was offered as application/octet-stream and still has a preview, so the announced type
  // is not the only thing that makes a file a text.
  EXPECT_EQ(rx.state().items[1].text, "B");
  // The one entry is still the note from the first session.
  EXPECT_EQ(rx.clipboard().size(), 1u) << "two files leave the clipboard alone";

  const Session bin = session_of(rx.post(PREPARE, offer({file_entry("x", "odd.txt", 2)})));
  ASSERT_EQ(upload(rx, bin, "x", "\xff\xfe").status, 200);
  EXPECT_FALSE(rx.state().items[0].text) << "not UTF-8: no preview";
}

TEST(Receiver, ACompletedSessionListsItsFilesByName) {
  ReceiverFixture rx;
  const Session s = session_of(
      rx.post(PREPARE, offer({file_entry("1", "b.png", 1), file_entry("2", "a.txt", 1), file_entry("3", "C.doc", 1)})));
  // The third upload completes the session, and only then are its files put on the shelf together.
  for (const char* id : {"1", "2", "3"}) ASSERT_EQ(upload(rx, s, id, "x").status, 200);
  const ShelfState st = rx.state();
  ASSERT_EQ(st.items.size(), 3u);
  // The order is by byte value, so the capital C (0x43) comes before a small a (0x61). The notice
  // names the first file in this order, the number of the others and the sum of bytes.
  EXPECT_EQ(st.items[0].name, "C.doc");
  EXPECT_EQ(st.items[1].name, "a.txt");
  EXPECT_EQ(st.items[2].name, "b.png");
  EXPECT_EQ(st.notice, std::optional<ShelfNotice>(ShelfReceivedNotice{"Phone", "C.doc (+2)", 3}));
}

TEST(Receiver, ShelfKeepsTwelveItems) {
  ReceiverFixture rx;
  for (int i = 0; i < 14; ++i) {
    // Texts open no session, so fourteen offers from one address do not run into the session
    // limit.
    ASSERT_EQ(rx.post(PREPARE, offer({file_entry("t", "t", 3, "text/plain", fmt::format("t{}", i))})).status, 204);
  }
  const ShelfState st = rx.state();
  ASSERT_EQ(st.items.size(), 12u);
  // Newest first: t13 down to t2 are twelve items, and t0 and t1 have dropped off the end.
  EXPECT_EQ(st.items.front().text, "t13");
  EXPECT_EQ(st.items.back().text, "t2");
}

TEST(Receiver, CancelEndsTheSessionAndTheProgress) {
  ReceiverFixture rx;
  // A cancel without a session id is answered like any other, even with no session open.
  EXPECT_EQ(rx.post("/api/localsend/v2/cancel", "").body, "{}");
  const Session s = session_of(rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)})));
  // Neither a cancel naming no session nor one from another host touches this peer's progress.
  for (const char* from : {"127.0.0.1", "127.0.0.9"}) {
    auto none = rx.post("/api/localsend/v2/cancel?sessionId=other", "", from);
    EXPECT_EQ(none.status, 200);
    EXPECT_TRUE(rx.state().receiving) << from;
  }
  EXPECT_EQ(rx.post("/api/localsend/v2/cancel?sessionId=" + s.id, "", "127.0.0.9").body, "{}");
  EXPECT_TRUE(rx.state().receiving) << "another host cannot cancel it";
  EXPECT_EQ(rx.state().sessions.size(), 1u);
  // The same request as above, now from the address that made the offer, is the one that takes
  // effect.
  EXPECT_EQ(rx.post("/api/localsend/v2/cancel?sessionId=" + s.id, "").body, "{}");
  EXPECT_TRUE(rx.state().sessions.empty());
  EXPECT_FALSE(rx.state().receiving);
  EXPECT_EQ(upload(rx, s, "f", "abc").body, R"({"message":"Invalid session"})");
}

TEST(Receiver, RegisterStoresThePeerUnlessItIsUs) {
  ReceiverFixture rx;
  const std::string phone =
      device_info_json(DeviceInfo{"Phone", "2.1", "", "mobile", "fp-phone", 53317, "https", false, std::nullopt});
  auto r = rx.post("/api/localsend/v2/register", phone, "127.0.0.3");
  EXPECT_EQ(r.body, device_info_json(own_device_info("Cubby", rx.ctx().fingerprint, rx.port(), std::nullopt)));
  const ShelfState st = rx.state();
  ASSERT_EQ(st.peers.size(), 1u);
  const LanPeer& p = st.peers.at("fp-phone");
  // The record holds no address; the ip is that of the connection it came on. Peers are kept under
  // their fingerprint.
  EXPECT_EQ(p.ip, "127.0.0.3");
  EXPECT_EQ(p.port, 53317);
  EXPECT_EQ(p.protocol, "https");
  // Another alias and another port, but our own fingerprint: that alone marks the record as ours,
  // and it is answered without being stored.
  const std::string us = device_info_json(own_device_info("Me", rx.ctx().fingerprint, 1, std::nullopt));
  EXPECT_EQ(rx.post("/api/localsend/v2/register", us).status, 200);
  EXPECT_EQ(rx.state().peers.size(), 1u);
  EXPECT_EQ(rx.post("/api/localsend/v2/register", "garbage").status, 200);
}

TEST(Receiver, RegisteringInClearCannotTakeOverAPinnedDevice) {
  ReceiverFixture rx;
  const std::string pin(64, 'c');
  auto record = [&](std::string_view protocol, uint16_t port) {
    return device_info_json(DeviceInfo{"Phone", "2.1", "", "mobile", pin, port, std::string(protocol), false, {}});
  };
  rx.post("/api/localsend/v2/register", record("https", 53317), "127.0.0.3");
  // Same fingerprint, but over plain http and from another address. The fingerprint is only a
  // claim in the body, so this record must not replace the one that speaks https.
  rx.post("/api/localsend/v2/register", record("http", 8080), "127.0.0.66");
  EXPECT_EQ(rx.state().peers.at(pin).ip, "127.0.0.3");
  EXPECT_EQ(rx.state().peers.at(pin).protocol, "https");
  // A new address over https may take it: the pin decides at send time.
  rx.post("/api/localsend/v2/register", record("https", 53318), "127.0.0.4");
  EXPECT_EQ(rx.state().peers.at(pin).ip, "127.0.0.4");
}

// What a body from the network may cost: 32 maximal bodies at once, each a 2 MiB offer of a million
// values, or of many file entries, or a 64 KiB device record of zeros, leave the resident size
// within 200 MB of where it started, and are answered as ever.
TEST(Receiver, ThirtyTwoMaximalBodiesAtOnceCostLittleMemory) {
  // Ends at 2,097,151 bytes, one below 2 MiB, holding 1,048,575 zeros. Two bytes of text per value
  // make this the densest of the bodies here, and a parser that stored each value in full would
  // pay many times the body's size.
  std::string zeros = "[0";
  while (zeros.size() + 2 < (2u << 20)) zeros += ",0";
  zeros += "]";
  std::string many = R"({"files":{)";
  // The 32 spare bytes leave room for one more entry and for the closing member, so the body stays
  // below 2 MiB. It holds far more than a thousand files and is refused for that.
  for (int i = 0; many.size() + 32 < (2u << 20); ++i) many += fmt::format(R"("{}":{{}},)", i);
  many += R"("last":{}}})";
  std::string record = "[0";
  while (record.size() + 2 < 65'536) record += ",0";
  record += "]";
  const auto rise = test::peak_rise_mib([&] {
    // The fixture has to be built inside the measured work: that runs in a forked child, and a
    // fork takes along only the thread that calls it, so an accept loop started earlier would be
    // missing there.
    ReceiverFixture rx;
    std::vector<std::thread> peers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 32; ++i) {
      peers.emplace_back([&, i] {
        const std::string from = fmt::format("127.0.0.{}", 2 + i);
        auto c = LoopbackClient::connect(rx.port(), from.c_str());
        if (!c) return;
        // Of the 32 clients 16 send zeros (even i), 8 the many entries (i % 4 == 1) and 8 the
        // device record (i % 4 == 3).
        const std::string& body = i % 4 == 3 ? record : i % 2 == 0 ? zeros : many;
        const char* path = i % 4 == 3 ? "/api/localsend/v2/register" : "/api/localsend/v2/prepare-upload";
        if (!c->send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: {}\r\n\r\n", path, body.size())) ||
            !c->send(body)) {
          return;
        }
        auto r = c->reply();
        // Register answers with the receiver's own record even though this body is no device
        // record, so the alias is what to look for in it.
        const std::string_view want = i % 4 == 3 ? std::string_view(R"("alias":"Cubby")")
                                      : i % 2 == 0
                                          ? std::string_view(R"({"message":"Invalid JSON"})")
                                          : std::string_view(R"({"message":"Exceeds quartzNook shelf size limit"})");
        if (r && r->body.find(want) != std::string::npos) ++answered;
      });
    }
    for (std::thread& t : peers) t.join();
    // A client that could not connect or send returned early and is missing from the count, so the
    // whole measurement is then given up as failed.
    return answered.load() == 32;
  });
  ASSERT_TRUE(rise) << "every body answered as ever, and the peak read";
  // The address sanitizer keeps memory of its own for each allocation, so the bound means nothing
  // in such a build; the replies are still checked.
  if (!qn::test::ADDRESS_SANITIZED) {
    EXPECT_LT(*rise, 200) << "MiB above the start";
  }
  std::printf("peak resident rise under 32 maximal bodies: %d MiB\n", *rise);
}

// What peers call themselves is shown without bidirectional controls, and a blank alias of ours is
// announced as "Cubby" while the settings keep it blank.
TEST(Receiver, AliasesAsShownAndAsAnnounced) {
  ReceiverFixture rx;
  const std::string phone = device_info_json(
      DeviceInfo{"Evil\u202Egnp.exe", "2.1", "", "mobile", "fp-phone", 53317, "https", false, std::nullopt});
  // U+202E turns the reading direction, so this name would be displayed as `Evilexe.png`. With the
  // control removed it shows as it is spelled.
  rx.post("/api/localsend/v2/register", phone);
  EXPECT_EQ(rx.state().peers.at("fp-phone").alias, "Evilgnp.exe");
  rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)}, "Pho\u2066ne\u2069"));
  EXPECT_EQ(rx.state().receiving.value_or(Receiving{}).sender, "Phone");
  rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)}, "\u202E"), "127.0.0.2");
  // Nothing is left of an alias that was only a control, so the default for unnamed senders
  // applies, as it does for blanks.
  EXPECT_EQ(rx.state().receiving.value_or(Receiving{}).sender, "LocalSend");
  rx.post(PREPARE, offer({file_entry("f", "a.bin", 3)}, std::string(1'000'000, 'A')), "127.0.0.3");
  // The sender's name is cut to 256 characters before it reaches the state.
  EXPECT_EQ(rx.state().receiving.value_or(Receiving{}).sender, std::string(256, 'A')) << "far more than is shown";

  for (const char* blank : {"", "   "}) {
    rx.ctx().settings->write([&](ShelfSettings& s) { s.alias = blank; });
    auto info = parse_device_info(rx.request(INFO_REQUEST).body);
    ASSERT_TRUE(info);
    // The default is put in when the record is built, not written back, so the settings below
    // still hold what the user typed.
    EXPECT_EQ(info->alias, "Cubby") << "'" << blank << "'";
    EXPECT_EQ(rx.ctx().settings->read().alias, blank);
  }
}

// ---- connections

size_t open_descriptors() {
  // The iterator's own descriptor is counted too, but equally in each call, so two counts can be
  // compared.
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
size_t threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(Receiver, TheThirtyThirdConnectionIsClosedAndServiceReturnsWhenTheFloodEnds) {
  const size_t fds_before = open_descriptors();
  const size_t threads_before = threads();
  {
    ReceiverFixture rx;
    std::vector<LoopbackClient> flood;
    // From four addresses, each with as many as one address may hold.
    std::vector<std::string> from;
    for (int i = 0; i < 32; ++i) from.push_back(fmt::format("127.0.0.{}", 2 + i / 8));
    for (int i = 0; i < 32; ++i) flood.push_back(rx.connect(from[static_cast<size_t>(i)].c_str()));
    // All 32 must have been accepted before the extra one comes, or it could still find a free
    // place.
    ASSERT_TRUE(test::eventually([&] { return rx.ctx().active_connections.load() == 32; }));
    // This address holds no other connection, so only the limit on the total can turn it away.
    LoopbackClient extra = rx.connect("127.0.0.9");
    EXPECT_TRUE(extra.closed_by_server()) << "closed at once, without a byte";
    flood.clear();  // the slow peers give up
    ASSERT_TRUE(test::eventually([&] { return rx.ctx().active_connections.load() == 0; }));
    EXPECT_EQ(rx.request(INFO_REQUEST).status, 200);
  }
  EXPECT_TRUE(test::eventually([&] { return threads() == threads_before; })) << threads() << " " << threads_before;
  // Compared after the threads are gone, since a connection thread still running could hold its
  // socket open.
  EXPECT_EQ(open_descriptors(), fds_before);
}

// Slow peers: a head trickled past its deadline, an upload below the floor, and one address holding
// more than its share of the connections are all ended, so the others are still served.
TEST(Receiver, AHeadTrickledPastItsDeadlineEndsTheConnection) {
  ReceiverFixture rx;
  LoopbackClient c = rx.connect();
  ASSERT_TRUE(c.send("GET /api/localsend/v2/in"));
  // The head's 30 s count from its first byte as the receiver sees it. If the clock moved before
  // those bytes were read, the deadline would start 25 s later and the head would be in time.
  ASSERT_TRUE(qn::test::eventually([&] { return taken_in(c, rx.port()); }));
  rx.clock().advance(std::chrono::seconds(25));
  ASSERT_TRUE(c.send("fo"));
  // 25 + 6 = 31 s after the first byte; the two letters sent in between do not extend the
  // deadline. The next send may fail because the connection may be gone already, so its result is
  // dropped.
  rx.clock().advance(std::chrono::seconds(6));
  (void)c.send(" HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(c.closed_by_server()) << "30 s after its first byte the head is still not whole";
  // A head that is whole in time is answered, on a connection that waited long for it.
  LoopbackClient d = rx.connect();
  ASSERT_TRUE(d.send("GET /api/localsend/v2/info"));
  // No taken_in is needed here: whether the receiver counts from before or after this move, the
  // head is whole within its 30 s.
  rx.clock().advance(std::chrono::seconds(29));
  ASSERT_TRUE(d.send(" HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(d.reply().value_or(HttpReply{}).status, 200);
}

TEST(Receiver, AnUploadBelowTheFloorFailsAndOneAtItGoesThrough) {
  ReceiverFixture rx;
  const Session s = session_of(
      rx.post(PREPARE, offer({file_entry("slow", "slow.bin", 100'000), file_entry("ok", "ok.bin", 60'000)})));
  LoopbackClient c = rx.connect();
  ASSERT_TRUE(c.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", upload_path(s, "slow"))));
  ASSERT_TRUE(c.send(std::string(1000, 'a')));
  // The upload has begun once its part file is there.
  ASSERT_TRUE(qn::test::eventually([&] {
    for (const auto& e : fs::directory_iterator(rx.in())) {
      if (e.path().filename().string().starts_with(".qn-")) return true;
    }
    return false;
  }));
  // The part file alone is not enough: the first bytes must have been read at the old time too, or
  // the window could begin only after the move below.
  ASSERT_TRUE(qn::test::eventually([&] { return taken_in(c, rx.port()); }));
  rx.clock().advance(std::chrono::seconds(31));
  // The receiver reads in real time and does not notice that the test clock has moved; these bytes
  // bring it back from its read, and it finds 31 s gone with far too little received.
  ASSERT_TRUE(c.send(std::string(1000, 'b')));
  auto r = c.reply();
  ASSERT_TRUE(r) << "ended as a failed upload";
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"message":"Upload stream failed"})");

  // 30 KiB in every 30 s is enough.
  LoopbackClient d = rx.connect();
  ASSERT_TRUE(d.send(fmt::format("POST {} HTTP/1.1\r\nContent-Length: 60000\r\n\r\n", upload_path(s, "ok"))));
  // Two times 30,000 bytes are the whole file. Each part is followed by 29 s, so no single stretch
  // reaches the 30 s window.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(d.send(std::string(30'000, 'c')));
    rx.clock().advance(std::chrono::seconds(29));
  }
  EXPECT_EQ(d.reply().value_or(HttpReply{}).status, 200);
}

TEST(Receiver, OneAddressHoldsAtMostEightConnectionsAndAnotherIsStillServed) {
  ReceiverFixture rx;
  std::vector<LoopbackClient> trickling;
  for (int i = 0; i < 8; ++i) {
    trickling.push_back(rx.connect("127.0.0.2"));
    // One letter is the start of a head that never ends, which keeps the connection and its place
    // occupied.
    ASSERT_TRUE(trickling.back().send("G"));
  }
  ASSERT_TRUE(qn::test::eventually([&] { return rx.ctx().active_connections.load() == 8; }));
  LoopbackClient ninth = rx.connect("127.0.0.2");
  (void)ninth.send(INFO_REQUEST);
  EXPECT_TRUE(ninth.closed_by_server()) << "closed as the 33rd is";
  EXPECT_EQ(rx.request(INFO_REQUEST, "127.0.0.3").status, 200) << "another address is served meanwhile";
  trickling.clear();
  // The places are given back when the connection threads end, not when the client closes, so the
  // last request has to wait for that.
  ASSERT_TRUE(qn::test::eventually([&] { return rx.ctx().active_connections.load() == 0; }));
  EXPECT_EQ(rx.request(INFO_REQUEST, "127.0.0.2").status, 200) << "its share is given back";
}

TEST(Receiver, SilentConnectionsTimeOut) {
  ReceiverOptions options;
  // This timeout runs in real time: the test clock stands still throughout, so the silent
  // connections can only end through it.
  options.receive_timeout = std::chrono::milliseconds(100);
  ReceiverFixture rx(options);
  std::vector<LoopbackClient> flood;
  for (int i = 0; i < 33; ++i) flood.push_back(rx.connect());
  // All 33 come from one address, so some are turned away at once and the others time out; the
  // client sees a closed connection either way.
  for (LoopbackClient& c : flood) EXPECT_TRUE(c.closed_by_server());
  ASSERT_TRUE(test::eventually([&] { return rx.ctx().active_connections.load() == 0; }));
  EXPECT_EQ(rx.request(INFO_REQUEST).status, 200);
}

TEST(Receiver, ADisabledShelfClosesNewConnectionsUnanswered) {
  ReceiverFixture rx;
  // The setting is read anew for new connections, so it works in both directions without
  // restarting the loop.
  rx.ctx().settings->write([](ShelfSettings& s) { s.enabled = false; });
  LoopbackClient c = rx.connect();
  ASSERT_TRUE(c.send(INFO_REQUEST));
  EXPECT_TRUE(c.closed_by_server());
  rx.ctx().settings->write([](ShelfSettings& s) { s.enabled = true; });
  EXPECT_EQ(rx.request(INFO_REQUEST).status, 200);
}

// The accept loop on a scripted listener: how long each wait may last.
TEST(AcceptLoop, WaitsWithoutADeadlineUnlessSessionsAreOpenAndEndsOnItsWakeup) {
  auto clock = std::make_shared<TestClock>();
  auto ctx = std::make_shared<ReceiverContext>();
  ctx->settings = make_shared_record<ShelfSettings>(ShelfSettings{"Cubby", "/in", 250, 53318, true});
  ctx->state = make_shared_record<ShelfState>();
  ctx->clock = clock;
  auto wake = std::make_shared<platform::FakeWakeup>();
  ctx->accept_wake = wake;
  auto owned = std::make_unique<platform::FakeTcpListener>();
  // The loop takes over the listener below, so the test keeps a reference to script it; it is
  // valid as long as the loop lives.
  platform::FakeTcpListener& listener = *owned;
  // The scripted wait moves the clock by its full length instead of sleeping. An endless wait has
  // no length to add and is left out.
  listener.on_idle_wait = [&](std::chrono::milliseconds d) {
    if (d != platform::WAIT_FOREVER) clock->advance(d);
  };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The last argument is what the loop calls to pause; nothing in this script calls for a pause,
  // so any call is a failure.
  AcceptLoop loop(ctx, std::move(owned), stop, [](std::chrono::milliseconds) { ADD_FAILURE() << "paused"; });

  ASSERT_TRUE(loop.turn());
  EXPECT_EQ(listener.waits.back(), platform::WAIT_FOREVER) << "nothing to time out while no session is open";

  ctx->state->write([&](ShelfState& s) { s.sessions["s"] = UploadSession{.last_activity = clock->now()}; });
  // Each turn waits one second, so after the 59th the session is 59 s old and still there; the
  // turn after this loop brings it to 60 s and sweeps it.
  for (int second = 1; second < 60; ++second) {
    ASSERT_TRUE(loop.turn());
    EXPECT_EQ(listener.waits.back(), std::chrono::seconds(1)) << "the sweep is the only deadline";
    EXPECT_EQ(ctx->state->read().sessions.size(), 1u) << second;
  }
  ASSERT_TRUE(loop.turn());
  EXPECT_TRUE(ctx->state->read().sessions.empty()) << "swept a minute after its last activity";
  ASSERT_TRUE(loop.turn());
  // With the last session gone there is nothing left to sweep, and the wait has no end again.
  EXPECT_EQ(listener.waits.back(), platform::WAIT_FOREVER);

  // The stop comes while the loop waits: the wakeup ends the wait and the loop ends.
  listener.on_idle_wait = [&](std::chrono::milliseconds) {
    // The flag is set before the wakeup is raised, so a loop that wakes finds it already set.
    stop->store(true);
    wake->raise();
  };
  // The turn that was waiting still returns true; the next one sees the flag and returns false,
  // which ends the loop.
  EXPECT_TRUE(loop.turn());
  EXPECT_FALSE(loop.turn());
}

TEST(ReceiverPorts, SearchRange) {
  using V = std::vector<uint16_t>;
  auto range = [](uint32_t from, uint32_t to) {
    V v;
    // The counter is wider than a port: a 16-bit one would wrap from 65535 to 0, and a range
    // ending there would never stop.
    for (uint32_t p = from; p <= to; ++p) v.push_back(static_cast<uint16_t>(p));
    return v;
  };
  // From 53318 there are 13 candidates. A start at 53317 counts as one at 53318 and gives the same
  // 13.
  EXPECT_EQ(receiver_port_candidates(53318), range(53318, 53330));
  EXPECT_EQ(receiver_port_candidates(53317), range(53318, 53330));
  // From 53316 the 13 numbers run to 53328, and the discovery port among them is left out, so 12
  // remain.
  V below = range(53316, 53316);
  for (uint16_t p : range(53318, 53328)) below.push_back(p);
  EXPECT_EQ(receiver_port_candidates(53316), below);
  // The range is cut at the highest port number: 65530 leaves six candidates, and 65535 only
  // itself.
  EXPECT_EQ(receiver_port_candidates(65530), range(65530, 65535));
  EXPECT_EQ(receiver_port_candidates(65535), V{65535});
}

}  // namespace
}  // namespace qn::shelf
