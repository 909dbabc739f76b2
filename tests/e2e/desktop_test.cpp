// The built program as a new user meets it on a plain X desktop: a panel that comes up after the
// program, and a home that has no configuration folder yet.
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "program_on_xvfb.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

// How soon the icon is there once a notification area comes up.
constexpr auto ICON_AFTER_PANEL = 2s;

class DesktopOnXvfb : public ProgramOnXvfb {
 protected:
  // A session bus of its own whose notification area the test starts and stops.
  PrivateBus panel_bus_;
};

TEST_F(DesktopOnXvfb, ATrayIconWaitsForAPanelThatComesLateAndReturnsAfterItsRestart) {
  ASSERT_FALSE(panel_bus_.address().empty()) << "dbus-daemon did not start";
  const pid_t program = start({"--silent"}, {"DBUS_SESSION_BUS_ADDRESS=" + panel_bus_.address()});
  // Nothing shows icons yet: the settings window is the way in, as designed.
  ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();

  for (const char* when : {"the panel comes up", "the panel restarts"}) {
    SCOPED_TRACE(when);
    auto panel = std::make_unique<FakeWatcher>(panel_bus_.address());
    ASSERT_TRUE(panel->ok());
    EXPECT_TRUE(eventually([&] { return panel->registrations().size() == 1; }, ICON_AFTER_PANEL));
    EXPECT_EQ(panel->registrations().size(), 1u);
  }
  EXPECT_TRUE(alive(program));
}

TEST_F(DesktopOnXvfb, AFreshHomeGetsOwnerOnlyConfigurationFolders) {
  const mode_t umask_before = ::umask(022);  // a usual desktop's
  const pid_t program = start({"--silent"});
  ::umask(umask_before);
  // The assistant's memory path is the first to make the folder, at the overlay's set-up.
  ASSERT_TRUE(eventually([&] { return std::filesystem::is_directory(config_dir()); }));
  for (const auto& folder : {config_dir().parent_path(), config_dir()}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_TRUE(alive(program));
}

}  // namespace
}  // namespace qn::test
