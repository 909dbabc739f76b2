/*
 * Ties receiving, discovery and sending to the shared settings and state that the page reads.
 * start_shelf fills both records, binds the port and starts two detached threads, which share the
 * records, flags and wakeups through shared pointers. The methods work on a record under its lock
 * and wake the threads when they have something new to act on. A claimed send gets a thread of its
 * own. The destructor only signals, so what a thread uses must be owned by the thread as well.
 */
#include "shelf/lan_shelf.h"

#include <thread>

#include "base/thread.h"
#include "platform/atomic_file.h"
#include "shelf/localsend.h"
#include "shelf/receive_files.h"
#include "shelf/staging.h"

namespace qn::shelf {
namespace {

ShelfSettings settings_from(const app::AppConfig& config, std::filesystem::path receive_dir) {
  return ShelfSettings{config.localsend_alias, std::move(receive_dir), config.localsend_max_mb, config.localsend_port,
                       config.localsend_enabled};
}

// Whether the shared settings already say what the configuration asks for. Asked every frame, so
// nothing is copied to answer it, and a folder spelt alike needs no splitting into its parts.
bool same_settings(const ShelfSettings& s, const app::AppConfig& config, const std::filesystem::path& receive_dir) {
  return s.enabled == config.localsend_enabled && s.alias == config.localsend_alias &&
         s.port == config.localsend_port && s.max_mb == config.localsend_max_mb &&
         (s.receive_dir.native() == receive_dir.native() || same_folder(s.receive_dir, receive_dir));
}

}  // namespace

std::unique_ptr<LanShelf> start_shelf(const app::AppConfig& config, ShelfDeps deps) {
  std::unique_ptr<LanShelf> shelf(new LanShelf());
  LanShelf& s = *shelf;
  if (!deps.pause) deps.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  // The dependencies go in first, as wanted_receive_dir reads deps_.folders.
  s.deps_ = std::move(deps);

  const std::filesystem::path dir = s.wanted_receive_dir(config.localsend_save_dir);
  (void)platform::create_private_folders(dir);
  s.settings_ = make_shared_record<ShelfSettings>(settings_from(config, dir));
  s.fingerprint_ = own_fingerprint();
  s.state_ = make_shared_record<ShelfState>();
  s.announce_now_ = std::make_shared<std::atomic<bool>>(true);
  s.stop_ = std::make_shared<std::atomic<bool>>(false);
  // Settings and state exist by now, so without a network the page still has something to read;
  // receiver_ and the wakeups stay null.
  if (!s.deps_.network) return shelf;

  auto listener = bind_receiver_listener(*s.deps_.network, s.deps_.receiver.listen_ip, config.localsend_port);
  if (!listener) return shelf;  // no receiver and no discovery this run; the page says the port is busy
  // This number, not the configured one, goes to the state, the receiver and discovery, so all
  // three name the port really bound.
  const uint16_t port = listener->port();
  s.state_->write([&](ShelfState& st) { st.port = port; });

  // The context must be complete before the accept thread starts, because its fields are set here
  // without a lock.
  s.receiver_ = std::make_shared<ReceiverContext>();
  ReceiverContext& rx = *s.receiver_;
  rx.fingerprint = s.fingerprint_;
  rx.port = port;
  rx.settings = s.settings_;
  rx.state = s.state_;
  rx.clock = s.deps_.clock;
  rx.set_clipboard_text = s.deps_.set_clipboard_text;
  rx.options = s.deps_.receiver;
  // Without a wakeup the loops fall back to looking every few tens of milliseconds.
  if (auto wake = s.deps_.network->make_wakeup()) rx.accept_wake = std::move(*wake);
  if (auto wake = s.deps_.network->make_wakeup()) s.discovery_wake_ = std::move(*wake);

  auto accept = std::make_shared<AcceptLoop>(s.receiver_, std::move(listener), s.stop_, s.deps_.pause);
  if (auto t = spawn_named("quartzNook localsend-http", [accept] { accept->run(); })) t->detach();

  DiscoveryContext dc{s.fingerprint_, port,          s.settings_,   s.state_,          s.announce_now_,
                      s.stop_,        s.deps_.clock, s.deps_.pause, s.deps_.discovery, s.discovery_wake_};
  // Copied into the thread because run_discovery takes the network by reference and may outlive
  // the shelf.
  auto network = s.deps_.network;
  // Without its socket discovery ends silently; the receiver still serves peers that register.
  if (auto t =
          spawn_named("quartzNook localsend-udp", [dc = std::move(dc), network] { run_discovery(dc, *network); })) {
    t->detach();
  }
  return shelf;
}

LanShelf::~LanShelf() {
  // The flag goes up before the wakeups; the other way round, a thread could wake, find no stop
  // and wait again. Nothing is joined.
  if (stop_) stop_->store(true);
  notify_workers();
}

void LanShelf::notify_workers() const {
  // Either wakeup may be null: without a network, with the port busy, or when making one failed.
  if (receiver_ && receiver_->accept_wake) receiver_->accept_wake->raise();
  if (discovery_wake_) discovery_wake_->raise();
}

const std::filesystem::path& LanShelf::wanted_receive_dir(const std::string& configured) {
  // resolved_ marks the first call, when there is no earlier text to compare with. Until the
  // configured text changes, the stored path is returned as it is.
  if (!resolved_ || configured != resolved_for_) {
    resolved_dir_ = receive_dir(configured, deps_.folders.get());
    resolved_for_ = configured;
    resolved_ = true;
  }
  return resolved_dir_;
}

ShelfSnapshot LanShelf::shelf_snapshot() {
  // The settings are copied out first so that their lock is not taken while the state's is held;
  // shelf_apply_settings takes the state's lock inside the settings' one, and opposite orders
  // could deadlock.
  const ShelfSettings settings = settings_->read();
  const Instant now = deps_.clock->now();
  return state_->write([&](ShelfState& s) { return make_snapshot(settings, s, now); });
}

uint64_t LanShelf::version() const {
  return state_->read_with([](const ShelfState& s) { return s.version; });
}

void LanShelf::shelf_apply_settings(const app::AppConfig& config) {
  const std::filesystem::path& dir = wanted_receive_dir(config.localsend_save_dir);
  // The overlay is the only writer, so a look under the read lock decides whether to write at all.
  if (settings_->read_with([&](const ShelfSettings& s) { return same_settings(s, config, dir); })) return;
  const ShelfSettings wanted = settings_from(config, dir);
  (void)platform::create_private_folders(wanted.receive_dir);
  // The version rises while the settings are still locked, so whoever sees the new number and then
  // reads the settings gets the new ones.
  settings_->write([&](ShelfSettings& s) {
    s = wanted;
    state_->write([](ShelfState& st) { st.version += 1; });
  });
  notify_workers();
}

bool LanShelf::enabled() const {
  return settings_->read_with([](const ShelfSettings& s) { return s.enabled; });
}

std::optional<ShelfNotice> LanShelf::shelf_take_notice() {
  return state_->write([](ShelfState& s) { return std::exchange(s.notice, std::nullopt); });
}

void LanShelf::shelf_stage_files(std::span<const std::filesystem::path> paths) {
  // The files are gathered before the lock is taken, so slow disk access does not hold up other
  // users of the state.
  std::vector<SendFile> files = collect_dropped_files(paths);
  if (files.empty()) return;  // nothing readable: an earlier batch stays as it was
  OutgoingBatch batch = outgoing_batch(std::move(files));
  state_->write([&](ShelfState& s) {
    s.outgoing = std::move(batch);
    s.version += 1;
  });
  // The devices to send to answer the announcement, so the page's list fills while the user looks.
  shelf_announce_now();
}

void LanShelf::shelf_announce_now() {
  // Set before the wakeup, so that a woken discovery thread finds the request.
  announce_now_->store(true);
  state_->write([](ShelfState& s) { s.version += 1; });
  notify_workers();
}

void LanShelf::shelf_clear_prompt() {
  state_->write([](ShelfState& s) {
    s.outgoing.reset();
    s.sending.reset();
    s.version += 1;
  });
}

void LanShelf::shelf_send_to_device(std::string_view device_key) {
  std::optional<SendJob> job = state_->write([&](ShelfState& s) { return claim_send(s, device_key); });
  if (!job) return;
  const std::string alias = settings_->read_with([](const ShelfSettings& s) { return s.alias; });
  // Uses job->port, so it must come before the job is moved into the thread's body.
  DeviceInfo info = own_device_info(alias, fingerprint_, job->port, std::nullopt);
  SendEnv env{deps_.network, deps_.clock, deps_.pause, deps_.send_timeouts, deps_.make_client_certificate};
  // Captures values and shared pointers but not this, so a send can outlive the shelf.
  auto body = [job = std::move(*job), info = std::move(info), state = state_, env = std::move(env)] {
    send_files(job.peer, job.batch, info, state, env);
  };
  std::expected<void, std::string> started;
  if (deps_.start_thread) {
    started = deps_.start_thread("quartzNook localsend-send", std::move(body));
  } else if (auto t = spawn_named("quartzNook localsend-send", std::move(body))) {
    t->detach();
  } else {
    started = std::unexpected(t.error().message());
  }
  // Left alone, "Menunggu ..." would stand for a send that never began.
  if (!started) store_transfer_message(*state_, "Gagal: " + started.error(), deps_.clock->now());
}

void LanShelf::shelf_clear() {
  state_->write([](ShelfState& s) {
    s.items.clear();
    s.version += 1;
  });
}

void LanShelf::shelf_remove_item(std::string_view item_key) {
  state_->write([&](ShelfState& s) {
    auto it = std::find_if(s.items.begin(), s.items.end(), [&](const ShelfItem& i) { return i.id == item_key; });
    // An unknown key leaves the version alone, as nothing changed.
    if (it == s.items.end()) return;
    s.items.erase(it);
    s.version += 1;
  });
}

uint16_t LanShelf::port() const {
  return state_->read_with([](const ShelfState& s) { return s.port; });
}

// An atomic count, read without the state's lock; 0 when no receiver was started.
uint32_t LanShelf::active_connections() const { return receiver_ ? receiver_->active_connections.load() : 0; }

}  // namespace qn::shelf
