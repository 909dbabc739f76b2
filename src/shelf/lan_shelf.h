#pragma once
// The shelf itself: `start_shelf` builds the shared settings and state from the configuration, makes
// this run's fingerprint, binds the receiver (the configured port or one of the twelve above it)
// and, when a port bound, starts the receiver's accept loop and discovery. The LanShelf it returns
// is the overlay's handle; dropping it stops both loops at once (running connections finish on
// their own). The loops wait on their events, never on a timer: writing the settings, asking for an
// announcement and the stop raise their wakeups.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/config.h"
#include "base/clock.h"
#include "platform/known_folders.h"
#include "platform/net.h"
#include "shelf/discovery.h"
#include "shelf/receiver.h"
#include "shelf/sender.h"
#include "shelf/shelf.h"
#include "shelf/shelf_state.h"

namespace qn::shelf {

struct ShelfDeps {
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<platform::Network> network;             // none: no receiver and no discovery
  std::shared_ptr<const platform::KnownFolders> folders;  // none: only a configured receive folder
  // Received texts go to the clipboard through this; empty: they only reach the shelf.
  SetClipboardText set_clipboard_text;
  // Pauses of the loops; empty: the thread sleeps.
  Pause pause;
  ReceiverOptions receiver;
  DiscoveryOptions discovery;
  // Starts a send's thread with its name; the failure's text when it could not. Empty: a detached
  // named thread.
  std::function<std::expected<void, std::string>(std::string name, std::function<void()> body)> start_thread;
  // The sender's time-outs and client certificate (shelf/sender.h).
  LanTimeouts send_timeouts;
  std::function<std::optional<crypto::CertificateAndKey>()> make_client_certificate;
};

class LanShelf final : public ShelfService {
 public:
  ~LanShelf() override;  // sets the stop flag

  ShelfSnapshot shelf_snapshot() override;
  uint64_t version() const override;
  void shelf_apply_settings(const app::AppConfig& config) override;
  bool enabled() const override;
  std::optional<ShelfNotice> shelf_take_notice() override;
  void shelf_stage_files(std::span<const std::filesystem::path> paths) override;
  void shelf_announce_now() override;
  void shelf_clear_prompt() override;
  void shelf_send_to_device(std::string_view device_key) override;
  void shelf_clear() override;
  void shelf_remove_item(std::string_view item_key) override;

  const std::string& fingerprint() const { return fingerprint_; }
  // The receiver's bound port, 0 when none could be bound.
  uint16_t port() const;
  // Connection threads running now.
  uint32_t active_connections() const;
  const SharedState& state() const { return state_; }
  const SharedSettings& settings() const { return settings_; }

 private:
  friend std::unique_ptr<LanShelf> start_shelf(const app::AppConfig& config, ShelfDeps deps);
  LanShelf() = default;
  const std::filesystem::path& wanted_receive_dir(const std::string& configured);
  // Tells the loops that the settings, the stop flag or the announcement request changed.
  void notify_workers() const;

  ShelfDeps deps_;
  std::string fingerprint_;
  SharedSettings settings_;
  SharedState state_;
  std::shared_ptr<std::atomic<bool>> announce_now_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<ReceiverContext> receiver_;
  std::shared_ptr<platform::Wakeup> discovery_wake_;
  // receive_dir of the last configured text: the folder lookup is not redone every frame.
  std::string resolved_for_;
  std::filesystem::path resolved_dir_;
  bool resolved_ = false;
};

std::unique_ptr<LanShelf> start_shelf(const app::AppConfig& config, ShelfDeps deps);

}  // namespace qn::shelf
