#include <gtest/gtest.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/power_source.h"
#include "support/bus_service.h"
#include "support/private_bus.h"

namespace qn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the generated suffix over the X characters, so it needs this writable local
    // copy.
    std::string tmpl = (fs::temp_directory_path() / "qn-power-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed cleanup through `ec` instead of throwing a
    // filesystem error out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One power_supply entry: file name -> content.
using Supply = std::map<std::string, std::string>;

// Rebuilds the tree from nothing, so no supply from the previous case survives. An empty map still
// leaves `root` in place as an empty directory, which is a different case from a missing one.
void write_supplies(const fs::path& root, const std::map<std::string, Supply>& supplies) {
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [name, files] : supplies) {
    fs::create_directories(root / name);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the source reads it. The newline mimics sysfs attributes.
    for (const auto& [file, content] : files) std::ofstream(root / name / file) << content << "\n";
  }
}

TEST(LinuxPowerSysfs, Table) {
  const Supply ac_on{{"type", "Mains"}, {"online", "1"}};
  const Supply ac_off{{"type", "Mains"}, {"online", "0"}};
  struct Case {
    const char* name;
    std::map<std::string, Supply> supplies;
    SystemBattery expected;
  };
  // Fields left out of an expected value keep their defaults and are still compared. Percentages
  // round to nearest: 50 / 75 gives 66.7 and is expected as 67, and capacities of 90 and 21
  // average 55.5 and are expected as 56. With two batteries, one that is charging is enough to set
  // `charging`.
  const Case cases[] = {
      {"desktop with mains only", {{"AC", ac_on}}, {.ac_online = true, .no_system_battery = true}},
      {"nothing at all", {}, {.no_system_battery = true}},
      {"on mains, full",
       {{"AC", ac_on}, {"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}},
       {.ac_online = true, .percent = 100}},
      {"discharging",
       {{"AC", ac_off}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "57"}}}},
       {.percent = 57}},
      {"charging",
       {{"ADP1", ac_on}, {"BAT1", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "12"}}}},
       {.ac_online = true, .charging = true, .percent = 12}},
      {"firmware above 100 % is passed on",
       {{"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "104"}}}},
       {.percent = 104}},
      {"no level", {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}}}}, {.percent = 255}},
      {"level only as energy",
       {{"BAT0", {{"type", "Battery"}, {"energy_now", "30000"}, {"energy_full", "40000"}}}},
       {.percent = 75}},
      {"peripheral battery is not the system's",
       {{"AC", ac_on}, {"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "30"}}}},
       {.ac_online = true, .no_system_battery = true}},
      {"empty battery bay",
       {{"BAT1", {{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}}}},
       {.no_system_battery = true}},
      {"USB supply is not the mains line",
       {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "80"}}}},
       {.percent = 80}},
      // Remaining over full energy of both: (45 + 5) / (50 + 25) = 67 %, not the mean 55 %.
      {"two batteries",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "90"}, {"energy_now", "45"}, {"energy_full", "50"}}},
        {"BAT1",
         {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "20"}, {"charge_now", "5"}, {"charge_full", "25"}}}},
       {.charging = true, .percent = 67}},
      {"two batteries, capacities only",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "90"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "21"}}}},
       {.percent = 56}},
  };
  TempDir dir;
  const fs::path root = dir.path() / "power_supply";
  // One source serves all the cases, so it passes only if system_battery() looks at the files
  // again on each call.
  auto source = make_linux_power_source({.sysfs_root = root, .bus_address = "unix:path=/nonexistent"});
  for (const auto& c : cases) {
    write_supplies(root, c.supplies);
    EXPECT_EQ(source->system_battery(), c.expected) << c.name;
  }
  // Without the directory the answer is nullopt, meaning unknown, whereas the empty directory in
  // the table means there is no system battery.
  fs::remove_all(root);
  EXPECT_EQ(source->system_battery(), std::nullopt);
}

using test::BusService;

struct Profile {
  const char* active;
};

// With a null getter, sd-bus reads the value straight from the userdata object at the given
// offset. A test can therefore change the served profile by assigning to the field.
const sd_bus_vtable PROFILES_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ActiveProfile", "s", nullptr, offsetof(Profile, active), SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Field types must match what sd-bus reads for each signature: int for "b", uint32_t for "u",
// uint8_t for "y" and a char pointer for "s".
struct Device {
  const char* name;
  const char* alias;
  int connected;
  uint32_t cls;
  uint8_t percentage;
};

// Shared by both device tables, which differ only in whether they offer Class.
#define QN_DEVICE1_PROPERTIES                                                                        \
  SD_BUS_PROPERTY("Name", "s", nullptr, offsetof(Device, name), SD_BUS_VTABLE_PROPERTY_CONST),        \
      SD_BUS_PROPERTY("Alias", "s", nullptr, offsetof(Device, alias), SD_BUS_VTABLE_PROPERTY_CONST), \
      SD_BUS_PROPERTY("Connected", "b", nullptr, offsetof(Device, connected), SD_BUS_VTABLE_PROPERTY_CONST)

const sd_bus_vtable DEVICE_VTABLE[] = {SD_BUS_VTABLE_START(0), QN_DEVICE1_PROPERTIES, SD_BUS_VTABLE_END};
// A classic (BR/EDR) device also has a Class of Device.
const sd_bus_vtable CLASSIC_DEVICE_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    QN_DEVICE1_PROPERTIES,
    SD_BUS_PROPERTY("Class", "u", nullptr, offsetof(Device, cls), SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};
// Battery1 is a separate interface on the same object path, served from the same Device, so a
// device can exist without it.
const sd_bus_vtable BATTERY_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Percentage", "y", nullptr, offsetof(Device, percentage), SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Each test gets its own bus. Services are locals of the test body and so are destroyed before
// `bus_`.
class PowerBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<test::PrivateBus>();
    ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
  }
  std::unique_ptr<PowerSource> source(std::chrono::milliseconds timeout = 1000ms) {
    return make_linux_power_source({.sysfs_root = "/nonexistent", .bus_address = bus_->address(), .call_timeout = timeout});
  }
  // Uses `name` both as the interface and as the bus name. The object is added before the name is
  // claimed, so a client that sees the name also finds the property. sd-bus keeps the raw
  // `profile` pointer, so the profile must outlive the returned service. The checks are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<BusService> profiles_service(const char* name, const char* path, Profile* profile) {
    auto s = std::make_unique<BusService>(bus_->address());
    EXPECT_TRUE(s->started());
    sd_bus_slot* slot = nullptr;
    EXPECT_GE(sd_bus_add_object_vtable(s->bus(), &slot, path, name, PROFILES_VTABLE, profile), 0);
    // Releasing the slot would unregister the object, so the service holds it.
    s->keep(slot);
    EXPECT_TRUE(s->own(name));
    return s;
  }

  std::unique_ptr<test::PrivateBus> bus_;
};

TEST_F(PowerBusTest, BatterySaverFromEitherPowerProfilesName) {
  EXPECT_FALSE(source()->battery_saver_on());  // no daemon on the bus

  Profile saver{"power-saver"};
  {
    // The block ends the service before the next one starts, so each check sees just one of the
    // two names on the bus.
    auto s = profiles_service("org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", &saver);
    s->run();
    EXPECT_TRUE(source()->battery_saver_on());
  }
  {
    auto s = profiles_service("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", &saver);
    s->run();
    EXPECT_TRUE(source()->battery_saver_on());
  }
  Profile balanced{"balanced"};
  {
    auto s = profiles_service("org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
                              &balanced);
    s->run();
    auto src = source();
    EXPECT_FALSE(src->battery_saver_on());
    // The same source keeps working once the daemon switches profile.
    balanced.active = "power-saver";
    EXPECT_TRUE(src->battery_saver_on());
  }
}

TEST_F(PowerBusTest, HungServiceIsBoundedByTheCallTimeout) {
  Profile saver{"power-saver"};
  auto s = profiles_service("org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", &saver);
  // The name is owned but calls get no reply, which exercises the timeout rather than the quick
  // error for an unknown name.
  s->run(/*answer=*/false);
  // Both names are tried; neither answers within the bound, so the answer is "off".
  auto src = source(50ms);
  EXPECT_FALSE(src->battery_saver_on());
  // Nothing owns the BlueZ name here; this checks that the source can still be queried after its
  // earlier calls timed out.
  EXPECT_TRUE(src->bluetooth_batteries().empty());
}

TEST_F(PowerBusTest, BluetoothLevelsOfConnectedDevicesInBlueZOrder) {
  EXPECT_TRUE(source()->bluetooth_batteries().empty());  // no BlueZ

  BusService bluez(bus_->address());
  ASSERT_TRUE(bluez.started());
  sd_bus_slot* slot = nullptr;
  // The object manager lets a client list all objects below "/" in one call, as BlueZ does.
  ASSERT_GE(sd_bus_add_object_manager(bluez.bus(), &slot, "/"), 0);
  bluez.keep(slot);
  // dev_AA is Bluetooth LE only (no Class); the classic devices come first, in path order.
  Device le_mouse{"MX Anywhere", "", 1, 0, 55};
  // A non-empty alias wins over the name, so this one is expected as "Headphones"; the devices
  // with an empty alias fall back to their name.
  Device headphones{"WH-1000XM4", "Headphones", 1, 0x240404, 80};
  Device speaker{"Speaker", "", 1, 0x240414, 255};
  Device away{"Earbuds", "", 0, 0x240404, 90};    // paired, not connected
  Device keyboard{"Keyboard", "", 1, 0x2540, 0};  // connected, no battery interface
  struct Object {
    const char* path;
    Device* device;
    bool classic;
    bool battery;
  };
  // Speaker (CC) is registered ahead of headphones (BB), so the expected order cannot come from
  // the order of registration.
  const Object objects[] = {
      {"/org/bluez/hci0/dev_AA_00_00_00_00_01", &le_mouse, false, true},
      {"/org/bluez/hci0/dev_CC_00_00_00_00_03", &speaker, true, true},
      {"/org/bluez/hci0/dev_BB_00_00_00_00_02", &headphones, true, true},
      {"/org/bluez/hci0/dev_DD_00_00_00_00_04", &away, true, true},
      {"/org/bluez/hci0/dev_EE_00_00_00_00_05", &keyboard, true, false},
  };
  for (const auto& o : objects) {
    ASSERT_GE(sd_bus_add_object_vtable(bluez.bus(), &slot, o.path, "org.bluez.Device1",
                                       o.classic ? CLASSIC_DEVICE_VTABLE : DEVICE_VTABLE, o.device),
              0);
    bluez.keep(slot);
    // The keyboard skips this step, so it is left out for lacking the interface and not because
    // its level is 0.
    if (o.battery) {
      ASSERT_GE(sd_bus_add_object_vtable(bluez.bus(), &slot, o.path, "org.bluez.Battery1", BATTERY_VTABLE, o.device),
                0);
      bluez.keep(slot);
    }
  }
  ASSERT_TRUE(bluez.own("org.bluez"));
  bluez.run();

  // Classic devices BB and CC come first, then the LE mouse AA despite its lower path. DD is
  // dropped as not connected and EE for having no battery interface. The speaker's 255 is passed
  // through unchanged.
  const std::vector<BluetoothBattery> expected{{"Headphones", 80}, {"Speaker", 255}, {"MX Anywhere", 55}};
  EXPECT_EQ(source()->bluetooth_batteries(), expected);
}

}  // namespace
}  // namespace qn::platform
