/*
 * Answers the LocalSend requests of other devices and carries an upload from offer to shelf.
 * AcceptLoop admits a connection and gives it a thread, where handle_connection reads one request
 * after another and route_request picks the handler. An offer opens a session with a promised name
 * and a token per file; uploads fill it, and the one that completes it takes it out of the shared
 * state and hands it to add_completed_files. Cancelling or idling ends a session too, and whoever
 * removes one must release its promised names. Where both locks are needed, the shelf state is
 * locked before NamePromises.
 */
#include "shelf/receiver.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <thread>

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "platform/atomic_file.h"
#include "platform/temp_file.h"
#include "shelf/http_framing.h"
#include "shelf/localsend.h"
#include "shelf/receive_files.h"
#include "shelf/received_items.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Without a wakeup this is also the longest a quiet accept loop takes to notice the stop flag.
constexpr milliseconds ACCEPT_WAIT{45};  // without a wakeup
constexpr milliseconds SWEEP_INTERVAL{1000};
constexpr milliseconds ACCEPT_ERROR_PAUSE{120};
// At most about 12 progress writes a second for one upload.
constexpr milliseconds PROGRESS_INTERVAL{80};
constexpr int LISTEN_BACKLOG = 128;
constexpr uint64_t OFFER_BODY_LIMIT = 2 * 1024 * 1024;
constexpr uint64_t OFFER_BODY_LIMIT_UNFRAMED = 256 * 1024;
constexpr uint64_t DEVICE_BODY_LIMIT = 64 * 1024;
constexpr size_t SECRET_BYTES = 16;  // session ids and tokens: 128 bits
// Moving a finished upload into place gives up after this many names taken by others meanwhile.
constexpr int PLACE_ATTEMPTS = 8;

// GoOn lets handle_connection read another request on the connection, provided the body was read
// to its end; End closes it.
enum class Next : uint8_t { GoOn, End };

// The settings a request is served with, copied once per request.
struct RequestSettings {
  std::string alias;
  fs::path receive_dir;
  uint32_t max_mb = 0;
};

// One request being served: what every route needs.
struct Request {
  // These are references, so a Request must not outlive the route_request call that builds it.
  ReceiverContext& ctx;
  Connection& conn;
  const RequestHead& head;
  const RequestSettings& settings;

  bool keep_alive() const { return !head.close; }
  // A reply that keeps the connection as the request asked.
  Next reply(std::string_view status, std::string_view body) const {
    write_json_response(conn, status, body, keep_alive());
    return keep_alive() ? Next::GoOn : Next::End;
  }
  // Also ends requests whose body has not been read, such as a refused upload, where the next
  // request could not be found in the stream.
  Next reply_and_close(std::string_view status, std::string_view body) const {
    write_json_response(conn, status, body, false);
    return Next::End;
  }
  std::string peer_ip() const {
    auto peer = conn.stream().peer();
    return peer ? peer->ip : std::string();
  }
  ReceivedItemsEnv items_env() const { return {*ctx.clock, ctx.set_clipboard_text, *ctx.state}; }
};

std::string own_info_json(const Request& r) {
  return device_info_json(own_device_info(r.settings.alias, r.ctx.fingerprint, r.ctx.port, std::nullopt));
}

// ---- info and register

Next route_info(const Request& r) {
  // The content is ignored, but it has to be consumed or its bytes would stand before the next
  // request.
  if (r.head.content_length) (void)read_limited_body(r.conn, r.head, DEVICE_BODY_LIMIT, std::nullopt);
  return r.reply("200 OK", own_info_json(r));
}

Next route_register(const Request& r) {
  if (r.head.content_length) {
    const std::string body = read_limited_body(r.conn, r.head, DEVICE_BODY_LIMIT, std::nullopt);
    auto peer = parse_device_info(body);
    // A device that meets its own fingerprint is not listed as a peer. The stored address is the
    // one the connection came from; only the port is taken from the body. A body that does not
    // parse still gets the normal answer.
    if (peer && peer->fingerprint != r.ctx.fingerprint) {
      if (auto from = r.conn.stream().peer()) {
        LanPeer p{peer->fingerprint, shown_alias(peer->alias), peer->device_model,
                  peer->device_type, peer->protocol,           from->ip,
                  peer->port,        r.ctx.clock->now()};
        r.ctx.state->write([&](ShelfState& s) { store_peer(s, std::move(p)); });
      }
    }
  }
  return r.reply("200 OK", own_info_json(r));
}

// ---- prepare-upload

bool is_text_message(const PrepareFileMeta& meta) {
  // The preview must hold practically the whole text: with a preview of 100 bytes a file of up to
  // 108 bytes is a message, and one of 109 is uploaded like any other file.
  return ascii_lowercase(meta.file_type).starts_with("text/") && meta.preview && !meta.preview->empty() &&
         meta.size <= add_saturating(meta.preview->size(), 8);
}

constexpr std::string_view BLOCKED = R"({"message":"Blocked by another session"})";

// Whether an address may open no further session: it has as many open as one address may, or the
// receiver holds as many as it keeps at all.
bool session_refused(const ShelfState& s, const std::string& from) {
  return s.sessions.size() >= MAX_SESSIONS || sessions_from(s, from) >= MAX_SESSIONS_PER_ADDRESS;
}

// Nothing has been promised or opened when this is called, so there is nothing to give back; the
// shelf only gets a notice naming the sender and the limit.
Next refuse_offer(const Request& r, const std::string& sender) {
  const uint32_t max_mb = r.settings.max_mb;
  r.ctx.state->write([&](ShelfState& s) {
    s.notice = ShelfRejectedNotice{sender, max_mb};
    s.version += 1;
  });
  return r.reply("413 Payload Too Large", R"({"message":"Exceeds quartzNook shelf size limit"})");
}

// Names and tokens are prepared without the shelf lock, and the session is inserted only once it
// is whole. Every way out after the first promise and before that insertion must therefore release
// the session's names.
Next route_prepare_upload(const Request& r) {
  const std::string body = read_limited_body(r.conn, r.head, OFFER_BODY_LIMIT, OFFER_BODY_LIMIT_UNFRAMED);
  auto offer = parse_prepare_upload_req(body);
  if (!offer) return r.reply_and_close("400 Bad Request", R"({"message":"Invalid JSON"})");
  if (offer->files.empty()) return r.reply("400 Bad Request", R"({"message":"No files"})");

  const std::string shown = offer->info ? shown_alias(offer->info->alias) : std::string();
  // An alias that is blank after trimming is replaced; otherwise it is kept untrimmed.
  const std::string sender = trim_white_space(shown).empty() ? std::string("LocalSend") : shown;
  const uint64_t offer_size = total_offer_size(offer->files);
  const fs::path& dir = r.settings.receive_dir;
  if (!platform::create_private_folders(dir))
    return r.reply_and_close("500 Internal Server Error", R"({"message":"IO error"})");

  const Instant now = r.ctx.clock->now();
  const std::string from = r.peer_ip();
  std::vector<UploadSession> purged;
  bool too_large = false;
  bool blocked = false;
  r.ctx.state->write([&](ShelfState& s) {
    // Purging comes first, so that the sessions it removes no longer count in session_refused
    // below.
    purged = purge_sessions(s, now);
    // The shift turns megabytes into bytes, 100 into 104857600. It is done in 64 bits because a
    // 32-bit value would overflow from 4096 on.
    too_large = offer_size > (uint64_t{r.settings.max_mb} << 20) || offer->files.size() > MAX_OFFER_FILES;
    blocked = session_refused(s, from);
  });
  for (const UploadSession& session : purged) r.ctx.names.release_session(session);
  if (too_large) return refuse_offer(r, sender);
  // An offer made of texts alone needs no session, so a full session table does not hold it back.
  const bool has_files =
      std::any_of(offer->files.begin(), offer->files.end(), [](const auto& e) { return !is_text_message(e.second); });
  if (blocked && has_files) return r.reply("409 Conflict", BLOCKED);

  // The files to upload, each with a name promised to it alone; the texts travel in the offer.
  UploadSession session{sender, from, dir, now, {}, 0, 0, now};
  std::map<std::string, std::string> tokens;
  std::vector<std::string> texts;
  NameSearch names;
  for (const auto& [id, meta] : offer->files) {
    if (is_text_message(meta)) {
      texts.push_back(*meta.preview);
      continue;
    }
    auto token = crypto::random_hex(SECRET_BYTES);
    if (!token) {
      // The files handled before this one already have promised names, and no session in the state
      // would ever free them.
      r.ctx.names.release_session(session);
      return r.reply_and_close("500 Internal Server Error", R"({"message":"IO error"})");
    }
    const std::string file_name = meta.file_name.empty() ? "file.bin" : meta.file_name;
    // `names` is shared by the whole offer: three files called a.txt in an empty folder get
    // "a.txt", "a (2).txt" and "a (3).txt", and the third search goes on from where the second
    // stopped.
    const fs::path target = r.ctx.names.promise(dir, sanitize_relative_path(file_name), *r.ctx.clock, &names);
    session.files.insert_or_assign(id, UploadFile{file_name, meta.file_type, target, *token, meta.size, false, false});
    tokens.emplace(id, std::move(*token));
    session.total = add_saturating(session.total, meta.size);
  }

  std::string session_id;
  if (!session.files.empty()) {
    auto id = crypto::random_hex(SECRET_BYTES);
    // `blocked` covers both failures from here on; whether `id` is set later tells a missing
    // random id (500) from a refused session (409).
    blocked = !id;
    if (id) {
      session_id = std::move(*id);
      r.ctx.state->write([&](ShelfState& s) {
        // The lock was free while the names were chosen, so other offers may have opened sessions
        // since the first check. Testing and inserting under one lock keeps the limits exact.
        if (session_refused(s, from)) {
          blocked = true;
          return;
        }
        // The shelf shows one progress at a time, so the newest session takes the display over
        // from an earlier one.
        s.receiving = Receiving{sender, 0, session.total, session.files.size()};
        s.receiving_session = session_id;
        s.sessions.emplace(session_id, session);
        s.version += 1;
      });
      // The accept loop sweeps once a second from now on.
      if (!blocked && r.ctx.accept_wake) r.ctx.accept_wake->raise();
    }
    if (blocked) {
      r.ctx.names.release_session(session);
      if (!id) return r.reply_and_close("500 Internal Server Error", R"({"message":"IO error"})");
      return r.reply("409 Conflict", BLOCKED);
    }
  }

  // Texts are stored only once the session is in, so an offer answered with 409 leaves none of
  // them on the shelf.
  for (const std::string& text : texts) store_text_message(r.items_env(), sender, dir, text);

  // With nothing left to upload there is no session id or token to send, and an empty reply tells
  // the sender it is finished.
  if (session.files.empty()) {
    write_no_content(r.conn, r.keep_alive());
    return r.keep_alive() ? Next::GoOn : Next::End;
  }
  return r.reply("200 OK", write_prepare_upload_reply(session_id, tokens));
}

// ---- upload

// What an upload may write, copied out of its session after the checks.
struct UploadPermit {
  fs::path receive_dir;
  fs::path target;
  uint64_t size = 0;      // announced
  uint64_t received = 0;  // by the session's earlier uploads
  // An earlier upload of this file already stands at the target, so the move may replace it.
  bool landed = false;
};

// Puts the finished file at its promised name (replacing only an earlier upload of the same file);
// a stranger's file that appeared there meanwhile makes it take the next free name.
std::optional<fs::path> place_upload(ReceiverContext& ctx, platform::TempFile& file, fs::path target, bool replace) {
  // Each round has three outcomes: an error gives up, true means the file is in place, and false
  // means the name is occupied. If a stranger's a.txt is in the way, the next round tries "a
  // (2).txt".
  for (int attempt = 0; attempt < PLACE_ATTEMPTS; ++attempt) {
    auto moved = file.move_to(target, replace);
    if (!moved) return std::nullopt;
    if (*moved) return target;
    const fs::path taken = target;
    // The new name is promised before the old one is released, so the old one still counts as
    // taken during the search.
    target = ctx.names.promise(taken.parent_path(), taken.filename(), *ctx.clock);
    ctx.names.release(taken);
    // The new name has never held an upload of this file, so nothing found there may be
    // overwritten.
    replace = false;
  }
  return std::nullopt;
}

// The session, out of `sessions`, once every file of it is done and no upload of one is under way.
std::optional<UploadSession> take_if_complete(ShelfState& s, const std::string& session_id) {
  // Call this with the state locked. The session is moved out and erased in one step, so when two
  // uploads end together only one of them gets it and its files reach the shelf once.
  auto node = s.sessions.find(session_id);
  if (node == s.sessions.end()) return std::nullopt;
  const auto& files = node->second.files;
  // A file can be done and uploading at once when it is sent again; completing then would put it
  // on the shelf while it is about to be replaced.
  const bool complete =
      std::all_of(files.begin(), files.end(), [](const auto& e) { return e.second.done && e.second.uploading == 0; });
  if (!complete) return std::nullopt;
  UploadSession session = std::move(node->second);
  s.sessions.erase(node);
  return session;
}

// An upload that ended without being placed; its session may be complete now.
std::optional<UploadSession> upload_ended(ShelfState& s, const std::string& session_id, const std::string& file_id) {
  UploadSession* session = find_session(s, session_id);
  if (session == nullptr) return std::nullopt;
  auto f = session->files.find(file_id);
  if (f == session->files.end()) return std::nullopt;
  f->second.uploading -= 1;
  // A failed re-upload can be what completes a session: the file stays done from its first upload,
  // and its count falling from 1 to 0 removes the last obstacle.
  auto completed = take_if_complete(s, session_id);
  if (completed) s.version += 1;
  return completed;
}

// Its files onto the shelf, outside the lock.
void finish_session(const Request& r, std::optional<UploadSession> completed) {
  if (!completed) return;
  // The promises can go before the items are added, because the files exist by now and
  // unique_target_path finds their names taken on the disk.
  r.ctx.names.release_session(*completed);
  add_completed_files(r.items_env(), *completed);
}

// Only the progress display is cleared. The session stays open, so the sender can try the file
// again with the same token.
Next upload_failed(const Request& r) {
  r.ctx.state->write([](ShelfState& s) {
    s.receiving.reset();
    s.receiving_session.clear();
    s.version += 1;
  });
  return r.reply_and_close("500 Internal Server Error", R"({"message":"Upload stream failed"})");
}

// For a body of 700 bytes announced as 1000 the status reads "File tidak lengkap (700/1000 byte),
// dibatalkan". As in upload_failed, the session is left in place.
Next size_mismatch(const Request& r, uint64_t got, uint64_t announced) {
  const Instant now = r.ctx.clock->now();
  r.ctx.state->write([&](ShelfState& s) {
    s.receiving.reset();
    s.receiving_session.clear();
    s.status = fmt::format("File tidak lengkap ({}/{} byte), dibatalkan", got, announced);
    s.status_at = now;
    s.version += 1;
  });
  return r.reply_and_close("400 Bad Request", R"({"message":"Incomplete upload size mismatch"})");
}

// Works in three stages: the request is checked and counted under the lock, the body is written to
// a temporary file without it, and the result is placed under the lock again. The session may
// vanish during the middle stage, so the last one looks it up afresh.
Next route_upload(const Request& r) {
  const Query query = parse_query(r.head.query);
  const auto session_id = query_get(query, "sessionId");
  if (!session_id) return r.reply_and_close("400 Bad Request", R"({"message":"Missing sessionId"})");
  const auto file_id = query_get(query, "fileId");
  if (!file_id) return r.reply_and_close("400 Bad Request", R"({"message":"Missing fileId"})");
  const auto token = query_get(query, "token");
  if (!token) return r.reply_and_close("400 Bad Request", R"({"message":"Missing token"})");

  const std::string from = r.peer_ip();
  std::string_view refusal;
  UploadPermit permit;
  // The checks and the count share one lock, so the session cannot complete between being found
  // valid and being held open by this upload.
  r.ctx.state->write([&](ShelfState& s) {
    UploadSession* session = find_session(s, *session_id);
    if (session == nullptr) {
      refusal = R"({"message":"Invalid session"})";
      return;
    }
    if (from.empty() || from != session->peer_ip) {
      refusal = R"({"message":"Invalid token or IP address"})";
      return;
    }
    auto file = session->files.find(*file_id);
    if (file == session->files.end()) {
      refusal = R"({"message":"Invalid fileId"})";
      return;
    }
    // The comparison takes the same time wherever the tokens differ, so the delay of the reply
    // does not tell how much of a guess was right.
    if (!crypto::equal_constant_time(file->second.token, *token)) {
      refusal = R"({"message":"Invalid token"})";
      return;
    }
    // Copied by value, because `session` and `file` point into the state and may dangle as soon as
    // the lock is released.
    permit = {session->receive_dir, file->second.target, file->second.size, session->received, file->second.landed};
    session->last_activity = r.ctx.clock->now();
    file->second.uploading += 1;
  });
  if (!refusal.empty()) return r.reply_and_close("403 Forbidden", refusal);
  // Until it has been placed this upload holds its session open; one that fails lets it finish.
  bool counted = true;
  auto uncount = [&] {
    // The exchange makes the count go back once at most, however this function is left.
    if (!std::exchange(counted, false)) return;
    std::optional<UploadSession> completed =
        r.ctx.state->write([&](ShelfState& s) { return upload_ended(s, *session_id, *file_id); });
    finish_session(r, std::move(completed));
  };
  // Declared before `file` and so destroyed after it: on an early return the temporary file is
  // dealt with before the session can be finished.
  struct Uncount {
    decltype(uncount)& f;
    ~Uncount() { f(); }
  } uncount_on_return{uncount};

  // Written under a temporary name beside the target, so the target only ever holds a whole upload;
  // the folders on the way are made and opened without following a link, so a link that appeared
  // in the receive folder since the offer cannot lead the bytes out of it.
  (void)platform::create_private_folders(permit.receive_dir);
  auto file = platform::TempFile::create_below(
      permit.receive_dir, path_below(permit.receive_dir, permit.target).parent_path(), ".qn-", 12, ".part");
  if (!file) return r.reply_and_close("500 Internal Server Error", R"({"message":"Create failed"})");

  const uint64_t budget = uint64_t{r.settings.max_mb} << 20;
  // An announced size is the limit itself. A file announced with 0 bytes gets what is left of the
  // budget: with 100 MB allowed and 30 MB received, 70 MB. The min keeps the subtraction from
  // wrapping when more than the budget has come in.
  const uint64_t limit = permit.size != 0 ? permit.size : budget - std::min(budget, permit.received);
  Instant last_progress = r.ctx.clock->now();
  auto progress = [&](uint64_t written) {
    const Instant now = r.ctx.clock->now();
    // Leaves before the lock is taken, so small chunks do not contend for the shelf state.
    if (now - last_progress < PROGRESS_INTERVAL) return;
    last_progress = now;
    const uint64_t done = add_saturating(permit.received, written);
    r.ctx.state->write([&](ShelfState& s) {
      // Without this a file that takes long to arrive would let its own session expire as idle.
      if (UploadSession* session = find_session(s, *session_id)) session->last_activity = now;
      if (!s.receiving) return;
      // Parallel uploads each report the session's earlier bytes plus their own, so their sums
      // differ; keeping the larger stops the display from jumping back between them.
      s.receiving->done = std::max(s.receiving->done, done);
      // Files announced with 0 bytes add nothing to the total, so the bytes received can pass it
      // and have to lift it.
      s.receiving->total = std::max(s.receiving->total, s.receiving->done);
      s.version += 1;
    });
  };
  auto sink = [&](std::span<const char> bytes) { return file->write(bytes); };
  const UploadPace pace{r.ctx.clock.get(), r.ctx.options.min_upload_bytes, r.ctx.options.upload_window,
                        r.ctx.options.receive_timeout, r.ctx.options.send_timeout};
  auto copied = copy_upload_body(r.conn, r.head, sink, limit, progress, pace);
  // A failed upload leaves nothing behind by the time the sender hears of it.
  auto drop_part = [&] { platform::TempFile gone = std::move(*file); };
  if (!copied) {
    drop_part();
    // Longer than announced counts as the wrong size; past the offer's budget as a failed stream.
    if (copied.error().kind == UploadErrorKind::TooLarge && permit.size != 0) {
      return size_mismatch(r, copied.error().seen, permit.size);
    }
    return upload_failed(r);
  }
  (void)file->flush_to_disk();
  const uint64_t written = *copied;
  // Catches a body that ended early; a file announced with 0 bytes is accepted at whatever length
  // it had.
  if (permit.size != 0 && written != permit.size) {
    drop_part();
    return size_mismatch(r, written, permit.size);
  }

  std::optional<fs::path> placed;
  std::optional<UploadSession> completed;
  bool session_gone = false;
  // The locked block below gives the count back itself, so the guard must not do it a second time.
  counted = false;
  r.ctx.state->write([&](ShelfState& s) {
    s.version += 1;
    UploadSession* session = find_session(s, *session_id);
    // When the session is gone, `f` is an empty iterator that only fills the variable; the test
    // below stops at the null session and never compares it.
    auto f = session != nullptr ? session->files.find(*file_id) : decltype(session->files.end()){};
    if (session == nullptr || f == session->files.end()) {
      // Cancelled or purged meanwhile: the file stays, but not on the shelf.
      session_gone = true;
      // The session's own record is gone, so the target and the landed flag come from the permit.
      placed = place_upload(r.ctx, *file, permit.target, permit.landed);
      return;
    }
    // Must come before take_if_complete, which would otherwise still see this upload under way.
    f->second.uploading -= 1;
    // Placed under the lock: of two uploads of one file, the one that ends later replaces what the
    // earlier one put there, as a re-upload does.
    placed = place_upload(r.ctx, *file, f->second.target, f->second.landed);
    if (placed) {
      session->last_activity = r.ctx.clock->now();
      // place_upload may have moved to another name and released the first, so the record has to
      // follow for release_session to free the right one.
      f->second.target = *placed;
      f->second.landed = true;
      f->second.done = true;
      // From here on the item and the notice show the real size, which matters for a file
      // announced with 0 bytes.
      f->second.size = written;
      session->received = add_saturating(session->received, written);
    }
    completed = take_if_complete(s, *session_id);
    if (!completed && placed) {
      // A repeated upload is added to `received` again, so it can exceed the announced total; the
      // max keeps done from passing total.
      s.receiving = Receiving{session->sender, session->received, std::max(session->received, session->total),
                              session->files.size()};
      s.receiving_session = *session_id;
    }
  });
  // Runs after the lock is released, because add_completed_files reads files and then writes to
  // the state itself.
  finish_session(r, std::move(completed));
  if (!placed) {
    drop_part();
    return upload_failed(r);
  }
  // The original name was released together with the session, but a name promised by place_upload
  // afterwards belongs to no session and would stay promised forever.
  if (session_gone && *placed != permit.target) r.ctx.names.release(*placed);
  return r.reply("200 OK", "{}");
}

// ---- cancel

Next route_cancel(const Request& r) {
  const Query query = parse_query(r.head.query);
  if (auto id = query_get(query, "sessionId")) {
    const std::string from = r.peer_ip();
    std::optional<UploadSession> cancelled;
    r.ctx.state->write([&](ShelfState& s) {
      // Only its own peer may cancel a session, and a cancel touches no other peer's progress.
      UploadSession* session = find_session(s, *id);
      if (session == nullptr || session->peer_ip != from) return;
      auto node = s.sessions.find(*id);
      if (node->first == s.receiving_session) {
        s.receiving.reset();
        s.receiving_session.clear();
      }
      // Uploads still running are not interrupted here; they find the session missing when they
      // come to place their file.
      cancelled = std::move(node->second);
      s.sessions.erase(node);
      s.version += 1;
    });
    if (cancelled) r.ctx.names.release_session(*cancelled);
  }
  // The answer is the same for an unknown session, another peer's session and a cancelled one.
  return r.reply("200 OK", "{}");
}

Next route_request(ReceiverContext& ctx, Connection& conn, const RequestHead& head, const RequestSettings& settings) {
  const Request r{ctx, conn, head, settings};
  constexpr std::string_view API = "/api/localsend/v2/";
  // "/api/localsend/v2/info" leaves the route "info". A known route asked for with the wrong
  // method falls through to the 404 as well.
  if (head.path.starts_with(API)) {
    const std::string_view route = std::string_view(head.path).substr(API.size());
    if (head.method == "GET" && route == "info") return route_info(r);
    if (head.method == "POST") {
      if (route == "register") return route_register(r);
      if (route == "prepare-upload") return route_prepare_upload(r);
      if (route == "upload") return route_upload(r);
      if (route == "cancel") return route_cancel(r);
    }
  }
  return r.reply("404 Not Found", R"({"message":"Not found"})");
}

}  // namespace

fs::path NamePromises::promise(const fs::path& folder, const fs::path& relative, const Clock& clock,
                               NameSearch* search) {
  std::lock_guard lock(mutex_);
  // Searching and inserting happen under one lock, so two offers cannot be given the same name.
  // The callback reads `names_` directly, since promised() would lock the mutex that is already
  // held.
  fs::path target = unique_target_path(
      folder, relative, clock, [&](const fs::path& p) { return names_.contains(p.string()); }, search);
  names_.insert(target.string());
  return target;
}

bool NamePromises::promised(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  return names_.contains(path.string());
}

void NamePromises::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  names_.erase(path.string());
}

void NamePromises::release_session(const UploadSession& session) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, file] : session.files) names_.erase(file.target.string());
}

// Returns whether sessions remain open. The names are released after the state lock is gone, from
// the sessions moved out of it.
bool sweep_idle_sessions(ReceiverContext& ctx) {
  const Instant now = ctx.clock->now();
  bool open = false;
  std::vector<UploadSession> gone = ctx.state->write([&](ShelfState& s) {
    auto expired = expire_idle_sessions(s, now);
    open = !s.sessions.empty();
    return expired;
  });
  for (const UploadSession& session : gone) ctx.names.release_session(session);
  return open;
}

std::vector<uint16_t> receiver_port_candidates(uint16_t configured) {
  const uint32_t first = configured == DISCOVERY_PORT ? DISCOVERY_PORT + 1 : configured;
  // Worked out in 32 bits: near the top of the range the sum would wrap in 16 bits, and a 16-bit
  // counter could never pass 65535 to end the loop.
  const uint32_t last = std::min<uint32_t>(first + PORT_SEARCH_SPAN, 65535);
  std::vector<uint16_t> ports;
  for (uint32_t p = first; p <= last; ++p) {
    if (p != DISCOVERY_PORT) ports.push_back(static_cast<uint16_t>(p));
  }
  return ports;
}

std::unique_ptr<platform::TcpListener> bind_receiver_listener(platform::Network& network, const std::string& ip,
                                                              uint16_t configured) {
  for (uint16_t port : receiver_port_candidates(configured)) {
    // Whatever the reason a port cannot be opened, the next one is tried, so the port in use may
    // differ from the configured one; null means that none was free.
    if (auto listener = network.listen_tcp(ip, port, LISTEN_BACKLOG)) return std::move(*listener);
  }
  return nullptr;
}

void handle_connection(ReceiverContext& ctx, std::unique_ptr<platform::TcpStream> stream) {
  (void)stream->set_timeouts(ctx.options.receive_timeout, ctx.options.send_timeout);
  Connection conn(std::move(stream));
  for (uint32_t served = 0; served < ctx.options.max_requests; ++served) {
    // The head is timed as a whole from its first byte: a peer trickling it ends the connection.
    if (!conn.await_bytes()) break;
    // Set after the first byte has arrived, so the idle time between two requests does not count
    // against the head.
    conn.set_read_deadline(*ctx.clock, ctx.clock->now() + ctx.options.head_deadline, ctx.options.receive_timeout,
                           ctx.options.send_timeout);
    auto head = read_request_head(conn);
    // Cleared before the request is served, or a long upload body would be cut off by the deadline
    // meant for the head.
    conn.clear_read_deadline(ctx.options.receive_timeout, ctx.options.send_timeout);
    if (!head) break;
    sweep_idle_sessions(ctx);
    // Copying frees the settings at once instead of holding them through an upload; a change
    // applies from the next request on.
    const RequestSettings settings = ctx.settings->read_with([](const ShelfSettings& s) {
      return RequestSettings{s.alias, s.receive_dir, s.max_mb};
    });
    if (route_request(ctx, conn, *head, settings) == Next::End) break;
    // Unread body bytes would be taken for the next request.
    if (!conn.body_finished()) break;
  }
}

AcceptLoop::AcceptLoop(std::shared_ptr<ReceiverContext> ctx, std::unique_ptr<platform::TcpListener> listener,
                       std::shared_ptr<std::atomic<bool>> stop, Pause pause)
    : ctx_(std::move(ctx)), listener_(std::move(listener)), stop_(std::move(stop)), pause_(std::move(pause)) {}

// One round of the loop: at most one connection is accepted. False comes only after a stop, while
// errors and refused connections return true.
bool AcceptLoop::turn() {
  if (stop_->load()) {
    listener_.reset();
    return false;
  }
  // Read before waiting. A session opened during an endless wait is noticed because
  // route_prepare_upload raises the wakeup, which brings the loop back here to choose the
  // one-second wait.
  const bool open = ctx_->state->read_with([](const ShelfState& s) { return !s.sessions.empty(); });
  platform::Wakeup* wake = ctx_->accept_wake.get();
  auto sweep = [&] {
    last_sweep_ = ctx_->clock->now();
    (void)sweep_idle_sessions(*ctx_);
  };
  // Needed under steady traffic, when accept keeps returning connections and its timeout never
  // comes.
  if (open && ctx_->clock->now() - last_sweep_ >= SWEEP_INTERVAL) sweep();
  // With a wakeup and no open session the wait has no end, so whoever sets the stop flag must
  // raise the wakeup too.
  const milliseconds wait = wake == nullptr ? ACCEPT_WAIT : open ? SWEEP_INTERVAL : platform::WAIT_FOREVER;
  auto accepted = listener_->accept(wait, wake);
  if (!accepted) {
    switch (accepted.error().kind) {
      case platform::NetErrorKind::WouldBlock:
        // The second passed: a clock of its own that stood still must not keep sessions alive.
        if (open) sweep();
        break;
      case platform::NetErrorKind::Woken:
        break;
      default:
        // An error that persists would otherwise make the loop spin.
        pause_(ACCEPT_ERROR_PAUSE);
    }
    return true;
  }
  // Shared between this function and the thread, so the stream can still be shut down here when
  // the thread does not start.
  auto stream = std::make_shared<std::unique_ptr<platform::TcpStream>>(std::move(*accepted));
  const bool enabled = ctx_->settings->read_with([](const ShelfSettings& s) { return s.enabled; });
  auto from = (*stream)->peer();
  const std::string ip = from ? from->ip : std::string();
  auto admitted = [&] {
    // Connection threads only lower the total, and it is raised on this thread below, so it cannot
    // grow between this check and the add.
    if (!enabled || ctx_->active_connections.load() >= ctx_->options.max_connections) return false;
    std::lock_guard lock(ctx_->per_address_mutex);
    // A first connection creates the entry at 0. Peers whose address cannot be read share the
    // entry of the empty string.
    uint32_t& mine = ctx_->per_address[ip];
    if (mine >= ctx_->options.max_connections_per_address) return false;
    ++mine;
    return true;
  };
  if (!admitted()) {
    (*stream)->shutdown();  // closed without a reply
    return true;
  }
  // Erasing at zero keeps the map down to addresses with open connections. The captured context
  // stays alive for a detached thread that outlasts the loop.
  auto leave = [ctx = ctx_, ip] {
    std::lock_guard lock(ctx->per_address_mutex);
    if (--ctx->per_address[ip] == 0) ctx->per_address.erase(ip);
  };
  // Counted before the thread starts, so a connection that ends at once cannot subtract first.
  ctx_->active_connections.fetch_add(1);
  auto started = spawn_detached("quartzNook localsend-conn", [ctx = ctx_, stream, leave] {
    try {
      handle_connection(*ctx, std::move(*stream));
    } catch (...) {
      // A failure inside ends this connection only; the counts are given back below.
    }
    leave();
    ctx->active_connections.fetch_sub(1);
  });
  // No thread will give the counts back in this case, so both are undone here.
  if (!started) {
    if (*stream) (*stream)->shutdown();
    leave();
    ctx_->active_connections.fetch_sub(1);
  }
  return true;
}

void AcceptLoop::run() {
  while (turn()) {
  }
}

}  // namespace qn::shelf
