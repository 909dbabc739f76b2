#pragma once
// The LAN shelf as the overlay uses it: the settings it is given, the notices it leaves for the
// popups, the snapshot the shelf page paints from and the operations behind the page's buttons.
// AbsentShelf stands for no shelf: disabled, no notice, every operation a no-op. The shelf itself
// (receiver, discovery, received items) is started by `start_shelf` (shelf/lan_shelf.h).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "shelf/staging.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::shelf {

// The shelf's view of the configuration, kept equal to it by the overlay.
struct ShelfSettings {
  std::string alias;                  // the name announced to peers
  std::filesystem::path receive_dir;  // already resolved (receive_dir in shelf/receive_files.h)
  uint32_t max_mb = 0;                // the size limit of one offer, MiB
  uint16_t port = 0;                  // the configured port, not necessarily the bound one
  bool enabled = false;
  bool operator==(const ShelfSettings&) const = default;
};

struct ShelfReceivedNotice {
  std::string sender, label;
  uint64_t bytes = 0;
  bool operator==(const ShelfReceivedNotice&) const = default;
};
struct ShelfRejectedNotice {
  std::string sender;  // not shown by the popup
  uint32_t max_mb = 0;
  bool operator==(const ShelfRejectedNotice&) const = default;
};
struct ShelfSentNotice {
  std::string target;
  uint64_t count = 0;
  bool operator==(const ShelfSentNotice&) const = default;
};
struct ShelfErrorNotice {
  std::string msg;
  bool operator==(const ShelfErrorNotice&) const = default;
};
using ShelfNotice = std::variant<ShelfReceivedNotice, ShelfRejectedNotice, ShelfSentNotice, ShelfErrorNotice>;

// A text that every copy of the shelf shares: a snapshot taken each frame hands on the same bytes
// instead of copying a received text of megabytes again. Equal when both are absent or hold equal
// texts.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::nullopt_t) {}
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText(std::optional<std::string> text) {
    if (text) text_ = std::make_shared<const std::string>(std::move(*text));
  }
  explicit operator bool() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  const std::string* get() const { return text_.get(); }
  bool operator==(const SharedText& o) const { return text_ == o.text_ || (text_ && o.text_ && *text_ == *o.text_); }
  bool operator==(std::string_view other) const { return text_ && *text_ == other; }
  bool operator==(const char* other) const { return *this == std::string_view(other); }
  bool operator==(const std::string& other) const { return *this == std::string_view(other); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) {
    return t ? out << '"' << *t << '"' : out << "(none)";
  }

 private:
  std::shared_ptr<const std::string> text_;
};

// Chooses an item's badge colour and fallback badge word on the page.
enum class ShelfItemKind : uint8_t { Text = 0, Media = 1, File = 2 };

// One received file or text on the shelf.
struct ShelfItem {
  std::string id;                // unique; what the remove mark names
  std::string sender;            // the alias of the device that sent it
  std::string name;              // the shown name: the stored file's own name, or a text's short label
  std::filesystem::path path;    // the stored file (a drag out of the notch hands this over)
  std::filesystem::path folder;  // the receive folder when the offer came
  // A received text whole, or a small received text file's trimmed content; a click copies it
  // instead of starting a drag.
  SharedText text;
  uint64_t count = 1;  // files it stands for
  uint64_t bytes = 0;
  ShelfItemKind kind = ShelfItemKind::File;
  bool operator==(const ShelfItem&) const = default;
};

// A device heard on the LAN, by announcement or by registering with the receiver.
struct LanPeer {
  std::string fingerprint;  // its key
  std::string alias, device_model, device_type;
  std::string protocol;  // "http" or "https"
  std::string ip;        // where it was heard from (its port is not kept)
  uint16_t port = 0;     // its own HTTP(S) port
  Instant last_seen{};
  bool operator==(const LanPeer&) const = default;
};

// The offer a peer is sending right now.
struct Receiving {
  std::string sender;
  uint64_t done = 0;   // bytes received so far, earlier files of the offer included
  uint64_t total = 0;  // bytes of the files to upload (texts excluded); never below `done`
  uint64_t files = 0;  // files to upload
  bool operator==(const Receiving&) const = default;
};

// The send in progress.
struct Sending {
  std::string target;  // the receiving device's alias
  std::string line;    // the progress line the page shows
  uint64_t done = 0;   // files finished
  uint64_t count = 0;  // files in the batch (later: the files the device accepted)
  bool operator==(const Sending&) const = default;
};

// A copy of the shelf for painting, owned by the caller.
struct ShelfSnapshot {
  std::string alias;
  std::vector<ShelfItem> items;  // newest first
  std::vector<LanPeer> peers;    // the live ones, by alias ignoring case
  std::optional<Receiving> receiving;
  std::optional<OutgoingBatch> outgoing;
  std::optional<Sending> sending;
  std::optional<std::string> status;  // only while it is fresh
  uint64_t total_bytes = 0;           // of `items`
  uint64_t max_bytes = 0;             // the offer size limit in bytes
  uint64_t version = 0;               // raised with every change that shows
  uint16_t port = 0;                  // the receiver's bound port; 0 when none could be bound
  bool enabled = false;
};

class ShelfService {
 public:
  // An implementation sets its stop flag first when it is destroyed, ending the receiver threads.
  virtual ~ShelfService() = default;
  virtual ShelfSnapshot shelf_snapshot() = 0;
  // The snapshot's `version` alone, without copying the shelf: what the frame key needs each frame.
  virtual uint64_t version() const = 0;
  // Rewrites the shared shelf settings from the configuration when one of them differs.
  virtual void shelf_apply_settings(const app::AppConfig& config) = 0;
  virtual bool enabled() const = 0;
  // The pending notice, leaving none.
  virtual std::optional<ShelfNotice> shelf_take_notice() = 0;
  // The files under the dropped paths become the outgoing batch, and discovery announces at once so
  // the devices to send to show up; a drop with no readable file in it stages nothing.
  virtual void shelf_stage_files(std::span<const std::filesystem::path> paths) = 0;
  // Asks discovery to announce this computer at once (the page's refresh mark).
  virtual void shelf_announce_now() = 0;
  virtual void shelf_clear_prompt() = 0;
  virtual void shelf_send_to_device(std::string_view device_key) = 0;
  virtual void shelf_clear() = 0;
  virtual void shelf_remove_item(std::string_view item_key) = 0;
};

// "{} B", "{:.0} KB", "{:.1} MB", "{:.1} GB" by binary units.
std::string format_size(uint64_t bytes);

// No shelf at all: what the overlay holds when none was started.
class AbsentShelf final : public ShelfService {
 public:
  ShelfSnapshot shelf_snapshot() override { return {}; }
  uint64_t version() const override { return 0; }
  void shelf_apply_settings(const app::AppConfig&) override {}
  bool enabled() const override { return false; }
  std::optional<ShelfNotice> shelf_take_notice() override { return std::nullopt; }
  void shelf_stage_files(std::span<const std::filesystem::path>) override {}
  void shelf_announce_now() override {}
  void shelf_clear_prompt() override {}
  void shelf_send_to_device(std::string_view) override {}
  void shelf_clear() override {}
  void shelf_remove_item(std::string_view) override {}
};

}  // namespace qn::shelf
