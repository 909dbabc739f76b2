// The tray icon as a StatusNotifierItem with a small com.canonical.dbusmenu, over sd-bus.
//
// The connection is served on the overlay thread: fd() is an epoll set of the bus socket and a wake
// eventfd. The eventfd matters because a synchronous call (asking for our name, adding the match)
// may read other messages off the socket into sd-bus's own queue; the socket then looks idle while
// work waits, so after every operation we check for queued work and wake the loop ourselves.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/tray.h"

#include "platform/linux/bus_connect.h"

namespace qn::platform {
namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";
constexpr const char* MENU_PATH = "/MenuBar";

// dbusmenu reads a single underscore as a mnemonic marker.
std::string menu_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

class SniTray final : public Tray {
 public:
  explicit SniTray(TrayIconSpec spec) : spec_(std::move(spec)) {}

  ~SniTray() override {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
  }

  // Nothing on success.
  std::optional<TrayFailure> open(const std::string& address);

  int fd() const override { return epoll_; }

  std::vector<TrayEvent> drain() override {
    uint64_t count;
    [[maybe_unused]] auto n = ::read(wake_, &count, sizeof(count));
    if (alive_) {
      int r;
      while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (r < 0) {
        lost();
      } else if (sd_bus_flush(bus_) < 0) {
        lost();
      }
    }
    return std::exchange(events_, {});
  }

  void set_menu(std::vector<TrayMenuEntry> entries) override {
    if (entries == menu_) return;
    menu_ = std::move(entries);
    ++revision_;
    if (!alive_) return;
    sd_bus_emit_signal(bus_, MENU_PATH, MENU_IFACE, "LayoutUpdated", "ui", revision_, int32_t{0});
    settle();
  }

  bool show_menu() override { return false; }

  void add_icon() override {
    if (!alive_) return;
    if (!named_) {
      if (sd_bus_request_name(bus_, name_.c_str(), 0) < 0) {
        settle();
        return;
      }
      named_ = true;
    }
    // Sent without waiting for an answer: a watcher that refuses is simply asked again next time.
    sd_bus_call_method_async(bus_, nullptr, WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem", nullptr,
                             nullptr, "s", name_.c_str());
    settle();
  }

  bool has_host() const override { return host_; }

  void remove_icon() override {
    if (!alive_ || !named_) return;
    // The watcher follows the name: once it is gone, so is the icon.
    sd_bus_release_name(bus_, name_.c_str());
    named_ = false;
    settle();
  }

 private:
  static const sd_bus_vtable ITEM_VTABLE[];
  static const sd_bus_vtable MENU_VTABLE[];

  // Writes what is queued and wakes the loop when sd-bus holds work the socket will not announce.
  void settle() {
    if (!alive_) return;
    if (sd_bus_flush(bus_) < 0) {
      lost();
      return;
    }
    uint64_t t = UINT64_MAX;
    if (!events_.empty() || (sd_bus_get_timeout(bus_, &t) > 0 && t == 0)) wake();
  }

  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof(one));
  }

  // The bus went away: stop watching its socket, which would otherwise stay readable (hung up) and
  // spin the loop. The icon is gone with the bus.
  void lost() {
    alive_ = false;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, bus_fd_, nullptr);
  }

  void push(TrayEvent e) { events_.push_back(e); }

  // --- StatusNotifierItem ---

  static SniTray& self(void* userdata) { return *static_cast<SniTray*>(userdata); }

  static int get_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
    auto& t = self(userdata);
    std::string_view p = property;
    const char* v = "";
    if (p == "Category") v = "ApplicationStatus";
    else if (p == "Id") v = t.spec_.id.c_str();
    else if (p == "Title") v = t.spec_.tip.c_str();
    else if (p == "Status") v = "Active";
    else if (p == "IconName") v = t.spec_.icon_name.c_str();
    return sd_bus_message_append(reply, "s", v);
  }

  static int append_pixmaps(sd_bus_message* m, const std::vector<TrayPixmap>& pixmaps) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    for (const auto& p : pixmaps) {
      if (r < 0) return r;
      // An image whose bytes do not match its size would only confuse the shell.
      if (p.width <= 0 || p.height <= 0 || p.argb.size() != static_cast<size_t>(p.width) * p.height * 4) continue;
      r = sd_bus_message_open_container(m, 'r', "iiay");
      if (r >= 0) r = sd_bus_message_append(m, "ii", p.width, p.height);
      if (r >= 0) r = sd_bus_message_append_array(m, 'y', p.argb.data(), p.argb.size());
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
  }

  static int get_pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*) {
    return append_pixmaps(reply, self(userdata).spec_.pixmaps);
  }

  static int get_tooltip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                         sd_bus_error*) {
    auto& t = self(userdata);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", t.spec_.icon_name.c_str());
    if (r >= 0) r = append_pixmaps(reply, {});
    if (r >= 0) r = sd_bus_message_append(reply, "ss", t.spec_.tip.c_str(), "");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }

  static int get_menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "o", MENU_PATH);
  }

  static int get_item_is_menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                              sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
  }

  static int on_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    self(userdata).push({TrayEventKind::Activate, 0});
    return sd_bus_reply_method_return(m, "");
  }

  static int on_context_menu(sd_bus_message* m, void* userdata, sd_bus_error*) {
    self(userdata).push({TrayEventKind::ContextMenu, 0});
    return sd_bus_reply_method_return(m, "");
  }

  // Middle click and wheel over the icon do nothing.
  static int on_ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

  static int on_watcher_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::strcmp(name, WATCHER) != 0) return 0;
    auto& t = self(userdata);
    t.host_ = new_owner[0] != '\0';
    // A watcher that comes up, the first time or after a restart of the panel, knows no items yet.
    if (t.host_) t.push({TrayEventKind::ShellRestarted, 0});
    return 0;
  }

  // --- dbusmenu ---
  // Item ids: 0 is the root, entry i of the menu is i + 1.

  bool wanted(const std::vector<std::string>& names, const char* name) const {
    if (names.empty()) return true;
    for (const auto& n : names)
      if (n == name) return true;
    return false;
  }

  static int append_prop(sd_bus_message* m, const char* name, char type, const void* value) {
    char sig[2] = {type, 0};
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", name);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', sig);
    if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }

  int append_props(sd_bus_message* m, int32_t id, const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    auto put_s = [&](const char* name, const std::string& v) {
      if (r >= 0 && wanted(names, name)) r = append_prop(m, name, 's', v.c_str());
    };
    auto put_i = [&](const char* name, int32_t v) {
      if (r >= 0 && wanted(names, name)) r = append_prop(m, name, 'i', &v);
    };
    if (id == 0) {
      put_s("children-display", "submenu");
    } else {
      const auto& e = menu_[static_cast<size_t>(id - 1)];
      if (e.kind == TrayMenuEntry::Kind::Separator) {
        put_s("type", "separator");
      } else {
        put_s("label", menu_label(e.label));
        if (e.kind == TrayMenuEntry::Kind::Check) {
          put_s("toggle-type", "checkmark");
          put_i("toggle-state", e.checked ? 1 : 0);
        }
      }
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
  }

  // One node (ia{sv}av); the root carries its entries as children while depth allows.
  int append_node(sd_bus_message* m, int32_t id, int32_t depth, const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = append_props(m, id, names);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (id == 0 && depth != 0) {
      for (size_t i = 0; r >= 0 && i < menu_.size(); ++i) {
        r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
        if (r >= 0) r = append_node(m, static_cast<int32_t>(i + 1), depth - 1, names);
        if (r >= 0) r = sd_bus_message_close_container(m);
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }

  bool known(int32_t id) const { return id >= 0 && static_cast<size_t>(id) <= menu_.size(); }

  static int read_names(sd_bus_message* m, std::vector<std::string>& out) {
    char** names = nullptr;
    int r = sd_bus_message_read_strv(m, &names);
    if (r < 0) return r;
    for (char** p = names; p != nullptr && *p != nullptr; ++p) {
      out.emplace_back(*p);
      std::free(*p);
    }
    std::free(names);
    return 0;
  }

  static int on_get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& t = self(userdata);
    int32_t parent = 0;
    int32_t depth = 0;
    std::vector<std::string> names;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r >= 0) r = read_names(m, names);
    if (r < 0) return r;
    if (!t.known(parent)) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "u", t.revision_);
    if (r >= 0) r = t.append_node(reply, parent, depth, names);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  static int on_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& t = self(userdata);
    const void* ids = nullptr;
    size_t size = 0;
    std::vector<std::string> names;
    int r = sd_bus_message_read_array(m, 'i', &ids, &size);
    std::vector<int32_t> wanted_ids(size / sizeof(int32_t));
    if (r >= 0 && size > 0) std::memcpy(wanted_ids.data(), ids, wanted_ids.size() * sizeof(int32_t));
    if (r >= 0) r = read_names(m, names);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int32_t id : wanted_ids) {
      if (r < 0 || !t.known(id)) continue;  // ids that do not exist are left out
      r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
      if (r >= 0) r = sd_bus_message_append(reply, "i", id);
      if (r >= 0) r = t.append_props(reply, id, names);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  static int on_event(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& t = self(userdata);
    int32_t id = 0;
    const char* event = nullptr;
    int r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    if (!t.known(id)) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
    if (id > 0 && std::strcmp(event, "clicked") == 0) {
      const auto& e = t.menu_[static_cast<size_t>(id - 1)];
      if (e.kind != TrayMenuEntry::Kind::Separator) t.push({TrayEventKind::Command, e.command});
    }
    return sd_bus_reply_method_return(m, "");
  }

  // The layout is announced at every change, so opening the menu never needs a fresh one.
  static int on_about_to_show(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", 0);
  }

  static int get_menu_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                              sd_bus_error*) {
    return sd_bus_message_append(reply, "u", uint32_t{3});
  }

  static int get_menu_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                             sd_bus_error*) {
    return sd_bus_message_append(reply, "s", std::string_view(property) == "TextDirection" ? "ltr" : "normal");
  }

  static int get_menu_theme_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                 sd_bus_error*) {
    return sd_bus_message_append_strv(reply, nullptr);
  }

  TrayIconSpec spec_;
  sd_bus* bus_ = nullptr;
  int epoll_ = -1;
  int wake_ = -1;
  int bus_fd_ = -1;
  bool alive_ = false;
  bool named_ = false;
  bool host_ = false;  // a watcher owns its name
  std::string name_;
  std::vector<TrayMenuEntry> menu_;
  uint32_t revision_ = 1;
  std::vector<TrayEvent> events_;
};

const sd_bus_vtable SniTray::ITEM_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_pixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_tooltip, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", get_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_item_is_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", on_context_menu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable SniTray::MENU_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", get_menu_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", get_menu_theme_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", on_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", on_get_group_properties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", on_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", on_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_VTABLE_END,
};

std::optional<TrayFailure> SniTray::open(const std::string& address) {
  int r = linux_impl::open_bus(linux_impl::BusKind::Session, address, &bus_);
  if (r < 0) return TrayFailure::NoSessionBus;

  if (sd_bus_add_object_vtable(bus_, nullptr, ITEM_PATH, ITEM_IFACE, ITEM_VTABLE, this) < 0 ||
      sd_bus_add_object_vtable(bus_, nullptr, MENU_PATH, MENU_IFACE, MENU_VTABLE, this) < 0)
    return TrayFailure::BusError;
  // The watch first, then the question: a watcher that comes up in between is announced by the
  // signal, and registering twice does no harm.
  std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',") +
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + WATCHER + "'";
  if (sd_bus_add_match(bus_, nullptr, rule.c_str(), on_watcher_owner, this) < 0) return TrayFailure::BusError;

  // Only the watcher tells whether anything shows icons; ask the bus whether it is there rather than
  // call it, so a missing one costs no wait. Without one the item stays on the bus, unregistered,
  // until the signal says a watcher came up (a panel that starts after the program).
  sd_bus_message* reply = nullptr;
  int has_watcher = 0;
  r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", nullptr, &reply, "s", WATCHER);
  if (r >= 0) r = sd_bus_message_read(reply, "b", &has_watcher);
  sd_bus_message_unref(reply);
  if (r < 0) return TrayFailure::BusError;
  host_ = has_watcher != 0;

  // The name hosts expect of an item: the process id, then the icon's number.
  name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  if (sd_bus_request_name(bus_, name_.c_str(), 0) < 0) return TrayFailure::BusError;
  named_ = true;

  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (wake_ < 0 || epoll_ < 0) return TrayFailure::BusError;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) return TrayFailure::BusError;
  bus_fd_ = sd_bus_get_fd(bus_);
  ev.data.fd = bus_fd_;
  if (bus_fd_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, bus_fd_, &ev) != 0) return TrayFailure::BusError;
  alive_ = true;

  if (host_) add_icon();
  if (!alive_) return TrayFailure::BusError;
  wake();  // serve whatever arrived during the calls above
  return std::nullopt;
}

}  // namespace

[[nodiscard]] std::expected<std::unique_ptr<Tray>, TrayFailure> create_sni_tray(const TrayIconSpec& spec,
                                                                                const std::string& bus_address) {
  auto tray = std::make_unique<SniTray>(spec);
  if (auto failure = tray->open(bus_address)) return std::unexpected(*failure);
  return tray;
}

std::expected<std::unique_ptr<Tray>, TrayFailure> make_tray(const TrayIconSpec& spec) { return create_sni_tray(spec); }

}  // namespace qn::platform
