// Power state on Linux.
//
// - System battery and mains line: /sys/class/power_supply. Entries of type "Battery" whose scope
//   is not "Device" (a mouse or headset battery seen through HID) and that are present make the
//   system battery; several are combined as one (remaining over full energy when every battery
//   reports both, else the mean of their capacities). "Mains" entries that are online are the AC
//   line; a battery whose status is "Charging" sets the charging flag. No battery entry at all is
//   the no-battery case.
// - Battery saver: power-profiles-daemon's ActiveProfile is "power-saver"; tried under its
//   current name (org.freedesktop.UPower.PowerProfiles) and its old one (net.hadess.PowerProfiles).
//   No daemon: false.
// - Bluetooth levels: BlueZ, through its ObjectManager; every connected org.bluez.Device1 that
//   also carries org.bluez.Battery1. Order: devices that have a Class of Device (BR/EDR, the
//   classic devices, listed first on Windows too) before those without one (Bluetooth LE only),
//   each group in object-path order (adapter, then device address).
//
// Every D-Bus call is bounded by the configured time-out. The connection is kept between calls
// and opened again after it broke.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <mutex>

#include "platform/linux/power_source.h"

#include "platform/linux/bus_connect.h"

namespace qn::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

std::optional<uint64_t> read_number(const fs::path& file) {
  auto text = read_line(file);
  if (!text || text->empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return v;
}

std::optional<SystemBattery> read_power_supplies(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());

  SystemBattery out;
  int batteries = 0;
  std::vector<uint64_t> capacities;
  uint64_t now_sum = 0, full_sum = 0;
  bool energy_everywhere = true;
  for (const auto& entry : entries) {
    const auto type = read_line(entry / "type");
    if (type == "Mains") {
      if (read_number(entry / "online") == 1) out.ac_online = true;
      continue;
    }
    if (type != "Battery") continue;
    if (read_line(entry / "scope") == "Device") continue;
    if (read_number(entry / "present") == 0) continue;  // an empty battery bay
    ++batteries;
    if (read_line(entry / "status") == "Charging") out.charging = true;
    if (auto c = read_number(entry / "capacity")) capacities.push_back(*c);
    auto now = read_number(entry / "energy_now");
    auto full = read_number(entry / "energy_full");
    if (!now || !full) {
      now = read_number(entry / "charge_now");
      full = read_number(entry / "charge_full");
    }
    if (now && full && *full > 0) {
      now_sum += *now;
      full_sum += *full;
    } else {
      energy_everywhere = false;
    }
  }
  out.no_system_battery = batteries == 0;
  if (batteries == 1 && capacities.size() == 1) {
    // One battery: its own level, as the firmware reports it (a firmware above 100 % is no level).
    out.percent = static_cast<uint32_t>(std::min<uint64_t>(capacities[0], 255));
  } else if (batteries >= 1 && energy_everywhere && full_sum > 0) {
    const double p = std::round(100.0 * static_cast<double>(now_sum) / static_cast<double>(full_sum));
    out.percent = static_cast<uint32_t>(std::clamp(p, 0.0, 100.0));
  } else if (batteries > 1 && capacities.size() == static_cast<size_t>(batteries)) {
    uint64_t sum = 0;
    for (auto c : capacities) sum += std::min<uint64_t>(c, 100);
    out.percent = static_cast<uint32_t>((sum + capacities.size() / 2) / capacities.size());
  }
  return out;
}

struct BusDevice {
  std::string path;
  std::string name;
  std::string alias;
  bool is_device = false;
  bool connected = false;
  bool has_class = false;
  std::optional<uint8_t> level;
};

// Reads a variant holding exactly `type`, else skips it. Returns false on a malformed message.
template <class T>
bool read_variant(sd_bus_message* m, char type, T* out, bool* matched) {
  const char contents[2] = {type, '\0'};
  int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
  if (r < 0) return sd_bus_message_skip(m, "v") >= 0;  // another type inside
  r = sd_bus_message_read_basic(m, type, out);
  if (r < 0) return false;
  *matched = true;
  return sd_bus_message_exit_container(m) >= 0;
}

// One object of the GetManagedObjects answer: o a{sa{sv}}.
bool read_object(sd_bus_message* m, BusDevice& dev) {
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0) return false;
  dev.path = path;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}") < 0) return false;
  int r;
  while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
    const char* iface = nullptr;
    if (sd_bus_message_read(m, "s", &iface) < 0) return false;
    const std::string_view interface(iface);
    const bool device = interface == "org.bluez.Device1";
    const bool battery = interface == "org.bluez.Battery1";
    if (device) dev.is_device = true;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
      const char* prop = nullptr;
      if (sd_bus_message_read(m, "s", &prop) < 0) return false;
      const std::string_view name(prop);
      bool matched = false;
      bool ok = true;
      if (device && (name == "Name" || name == "Alias")) {
        const char* text = nullptr;
        ok = read_variant(m, SD_BUS_TYPE_STRING, &text, &matched);
        if (matched) (name == "Name" ? dev.name : dev.alias) = text;
      } else if (device && name == "Connected") {
        int flag = 0;
        ok = read_variant(m, SD_BUS_TYPE_BOOLEAN, &flag, &matched);
        if (matched) dev.connected = flag != 0;
      } else if (device && name == "Class") {
        uint32_t cls = 0;
        ok = read_variant(m, SD_BUS_TYPE_UINT32, &cls, &matched);
        if (matched) dev.has_class = true;
      } else if (battery && name == "Percentage") {
        uint8_t level = 0;
        ok = read_variant(m, SD_BUS_TYPE_BYTE, &level, &matched);
        if (matched) dev.level = level;
      } else {
        ok = sd_bus_message_skip(m, "v") >= 0;
      }
      if (!ok || sd_bus_message_exit_container(m) < 0) return false;
    }
    if (r < 0 || sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0) return false;
  }
  return r >= 0 && sd_bus_message_exit_container(m) >= 0;
}

// A method call that does not start its service: a daemon the user has not running stays off,
// and the system log does not get a failed activation every 10 s. Bounded by the bus's method
// call time-out. `first` and `second` are the call's two string arguments, when it takes them.
int call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
         sd_bus_message** reply, const char* first = nullptr, const char* second = nullptr) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, destination, path, interface, member);
  if (r >= 0 && first != nullptr) r = sd_bus_message_append(m, "ss", first, second);
  if (r >= 0) r = sd_bus_message_set_auto_start(m, 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (r >= 0) r = sd_bus_call(bus, m, 0, &error, reply);
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  return r;
}

class LinuxPowerSource final : public PowerSource {
 public:
  explicit LinuxPowerSource(LinuxPowerOptions options) : options_(std::move(options)) {}
  ~LinuxPowerSource() override {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  }

  std::optional<SystemBattery> system_battery() override { return read_power_supplies(options_.sysfs_root); }

  bool battery_saver_on() override {
    struct Daemon {
      const char* name;
      const char* path;
    };
    static constexpr Daemon daemons[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    std::lock_guard lock(mutex_);
    for (const auto& d : daemons) {
      sd_bus* bus = connection();
      if (bus == nullptr) return false;
      sd_bus_message* reply = nullptr;
      if (call(bus, d.name, d.path, "org.freedesktop.DBus.Properties", "Get", &reply, d.name, "ActiveProfile") >= 0) {
        const char* profile = nullptr;
        const bool saver = sd_bus_message_read(reply, "v", "s", &profile) >= 0 && profile != nullptr &&
                           std::string_view(profile) == "power-saver";
        sd_bus_message_unref(reply);
        return saver;
      }
      drop_if_broken();
    }
    return false;
  }

  std::vector<BluetoothBattery> bluetooth_batteries() override {
    std::lock_guard lock(mutex_);
    sd_bus* bus = connection();
    if (bus == nullptr) return {};
    sd_bus_message* reply = nullptr;
    int r = call(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &reply);
    if (r < 0) {
      drop_if_broken();
      return {};
    }
    std::vector<BusDevice> devices;
    bool ok = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") >= 0;
    while (ok && (r = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
      BusDevice dev;
      ok = read_object(reply, dev) && sd_bus_message_exit_container(reply) >= 0;
      if (ok && dev.is_device && dev.connected && dev.level) devices.push_back(std::move(dev));
    }
    sd_bus_message_unref(reply);
    if (!ok || r < 0) return {};

    std::sort(devices.begin(), devices.end(), [](const BusDevice& a, const BusDevice& b) {
      if (a.has_class != b.has_class) return a.has_class;
      return a.path < b.path;
    });
    std::vector<BluetoothBattery> out;
    for (auto& d : devices) out.push_back({d.alias.empty() ? std::move(d.name) : std::move(d.alias), *d.level});
    return out;
  }

 private:
  sd_bus* connection() {
    if (bus_ != nullptr) return bus_;
    sd_bus* bus = nullptr;
    int r = linux_impl::open_bus(linux_impl::BusKind::System, options_.bus_address, &bus);
    if (r >= 0) {
      r = sd_bus_set_method_call_timeout(
          bus, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(options_.call_timeout).count()));
    }
    if (r < 0) {
      if (bus != nullptr) sd_bus_unref(bus);
      return nullptr;
    }
    bus_ = bus;
    return bus_;
  }

  // A method error (no such service) keeps the connection; a dead connection is reopened next time.
  void drop_if_broken() {
    if (bus_ != nullptr && sd_bus_is_open(bus_) <= 0) {
      sd_bus_flush_close_unref(bus_);
      bus_ = nullptr;
    }
  }

  LinuxPowerOptions options_;
  std::mutex mutex_;
  sd_bus* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<PowerSource> make_linux_power_source(LinuxPowerOptions options) {
  return std::make_unique<LinuxPowerSource>(std::move(options));
}

std::unique_ptr<PowerSource> make_power_source() { return make_linux_power_source(); }

}  // namespace qn::platform
