#include "app/tray.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace qn::app {
namespace {

using platform::TrayEvent;
using platform::TrayEventKind;
using platform::TrayMenuEntry;
using platform::TrayPixmap;

// The program's icon: a dark pill, like the collapsed notch, with a light rim so it stays visible on a
// dark panel. Drawn here rather than shipped as a file; 4 × 4 samples per pixel smooth the edge.
TrayPixmap notch_icon(int size) {
  const double s = size;
  const double cx = s / 2, cy = s / 2;
  const double half_w = s * 0.42, half_h = s * 0.24, radius = half_h;
  const double rim = std::max(1.0, s / 16);
  // Signed distance to the pill's outline, negative inside.
  auto distance = [&](double x, double y) {
    double qx = std::abs(x - cx) - (half_w - radius);
    double qy = std::abs(y - cy) - (half_h - radius);
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
  };
  constexpr int SAMPLES = 4;
  constexpr double FILL = 0x16, RIM = 0xD8;

  TrayPixmap image{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int shape = 0, body = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          double d = distance(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
          shape += d <= 0;
          body += d <= -rim;
        }
      }
      if (shape == 0) continue;
      double grey = (body * FILL + (shape - body) * RIM) / shape;
      auto* p = &image.argb[(static_cast<size_t>(py) * size + px) * 4];
      p[0] = static_cast<uint8_t>(std::lround(255.0 * shape / (SAMPLES * SAMPLES)));
      p[1] = p[2] = p[3] = static_cast<uint8_t>(std::lround(grey));
    }
  }
  return image;
}

void ask_for_settings(const TrayGlobals& g) {
  request_show_settings(g.show_settings_requested, g.settings_context, g.settings_request_sender);
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu(bool clock_24h_shown) {
  using Kind = TrayMenuEntry::Kind;
  return {
      {Kind::Item, MENU_SETTINGS, "Pengaturan", false},
      {Kind::Check, MENU_TOGGLE_24H, "Format 24 jam", clock_24h_shown},
      {Kind::Separator, 0, "", false},
      {Kind::Item, MENU_QUIT, "Keluar", false},
  };
}

platform::TrayIconSpec tray_icon_spec() {
  platform::TrayIconSpec spec;
  spec.id = std::string(TRAY_ID);
  spec.tip = std::string(TRAY_TIP);
  for (int size : {16, 22, 32, 48}) spec.pixmaps.push_back(notch_icon(size));
  return spec;
}

TrayHost::TrayHost(std::unique_ptr<platform::MessageWindow> window, std::unique_ptr<platform::Tray> icon,
                   TrayGlobals globals)
    : window_(std::move(window)), icon_(std::move(icon)), globals_(globals) {
  // Each part keeps its descriptor for its life; the wait of every frame asks for them.
  fds_ = {window_ ? window_->fd() : -1, icon_ ? icon_->fd() : -1};
  update_menu();
}

TrayHost::~TrayHost() { remove(); }

std::array<int, 2> TrayHost::fds() const { return fds_; }

void TrayHost::pump() { pump({true, true}); }

void TrayHost::pump(std::array<bool, 2> ready) {
  if (window_ && ready[0]) {
    for (const auto& message : window_->drain()) on_message(message);
  }
  if (icon_ && ready[1]) {
    for (const auto& event : icon_->drain()) on_event(event);
  }
}

void TrayHost::update_menu() {
  if (!icon_) return;
  // Called every overlay turn: the menu is rebuilt only when its check mark changes.
  const bool checked = globals_.clock_24h_shown.load();
  if (menu_checked_ == checked) return;
  menu_checked_ = checked;
  icon_->set_menu(tray_menu(checked));
}

void TrayHost::remove() {
  if (icon_) {
    icon_->remove_icon();
    icon_.reset();
  }
  window_.reset();
  fds_ = {-1, -1};
}

void TrayHost::on_message(const platform::WindowMessage& message) {
  // Anything else posted to the window means nothing to us.
  if (message.id == SHOW_SETTINGS_MESSAGE) request_settings();
}

void TrayHost::on_event(const TrayEvent& event) {
  switch (event.kind) {
    case TrayEventKind::Activate:
      request_settings();
      break;
    case TrayEventKind::ContextMenu:
      // Built afresh each time, so the check mark follows the clock format shown now.
      update_menu();
      (void)icon_->show_menu();
      break;
    case TrayEventKind::Command:
      switch (event.command) {
        case MENU_SETTINGS:
          request_settings();
          break;
        case MENU_TOGGLE_24H:
          globals_.toggle_24h_requested.store(true);
          break;
        case MENU_QUIT:
          globals_.quit_requested.store(true);
          break;
        default:
          break;
      }
      break;
    case TrayEventKind::ShellRestarted:
      icon_->add_icon();
      break;
  }
}

void TrayHost::request_settings() { ask_for_settings(globals_); }

std::unique_ptr<TrayHost> start_tray(platform::MessageWindows& windows, const platform::TrayFactory& make_icon,
                                     TrayGlobals globals) {
  std::unique_ptr<platform::MessageWindow> window;
  if (auto made = windows.create(TRAY_WINDOW_NAME)) window = std::move(*made);
  std::unique_ptr<platform::Tray> icon;
  if (make_icon) {
    if (auto made = make_icon(tray_icon_spec())) icon = std::move(*made);
  }
  auto host = std::make_unique<TrayHost>(std::move(window), std::move(icon), globals);
  if (!host->icon_shown()) ask_for_settings(globals);
  return host;
}

}  // namespace qn::app
