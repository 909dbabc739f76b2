#pragma once
// The LAN shelf as the overlay uses it: the settings it is given, the notices it leaves for the
// popups, the snapshot the shelf page paints from and the operations behind the page's buttons.
// AbsentShelf stands for no shelf: disabled, no notice, every operation a no-op.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qn::app {
struct AppConfig;
}

namespace qn::shelf {

struct ShelfSettings {
  std::string alias;
  std::filesystem::path receive_dir;
  uint32_t max_mb = 0;
  uint16_t port = 0;
  bool enabled = false;
};

struct ShelfReceivedNotice {
  std::string sender, label;
  uint64_t bytes = 0;
};
struct ShelfRejectedNotice {
  std::string text;  // not shown by the popup
  uint32_t max_mb = 0;
};
struct ShelfSentNotice {
  std::string target;
  uint64_t count = 0;
};
struct ShelfErrorNotice {
  std::string msg;
};
using ShelfNotice = std::variant<ShelfReceivedNotice, ShelfRejectedNotice, ShelfSentNotice, ShelfErrorNotice>;

// What the tick needs of the shelf's copy for painting; the shelf page reads more of it.
struct ShelfSnapshot {
  uint64_t version = 0;
};

class ShelfService {
 public:
  // An implementation sets its stop flag first when it is destroyed, ending the receiver threads.
  virtual ~ShelfService() = default;
  virtual ShelfSnapshot shelf_snapshot() = 0;
  // Rewrites the shared shelf settings from the configuration when one of them differs.
  virtual void shelf_apply_settings(const app::AppConfig& config) = 0;
  virtual bool enabled() const = 0;
  // The pending notice, leaving none.
  virtual std::optional<ShelfNotice> shelf_take_notice() = 0;
  virtual void shelf_stage_files(std::span<const std::filesystem::path> paths) = 0;
  virtual void shelf_announce_now() = 0;
  virtual void shelf_clear_prompt() = 0;
  virtual void shelf_send_to_device(std::string_view device_key) = 0;
  virtual void shelf_clear() = 0;
  virtual void shelf_remove_item(std::string_view item_key) = 0;
};

// "{} B", "{:.0} KB", "{:.1} MB", "{:.1} GB" by binary units.
std::string format_size(uint64_t bytes);

// TODO(shelf): replaced by the shelf with its receiver, discovery and sender.
class AbsentShelf final : public ShelfService {
 public:
  ShelfSnapshot shelf_snapshot() override { return {}; }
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
