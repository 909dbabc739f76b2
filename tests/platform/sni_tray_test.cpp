// The StatusNotifierItem tray against a private session bus with a small watcher written here, the
// way a desktop shell would talk to it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/linux/tray.h"
#include "support/deadline.h"
#include "support/fake_watcher.h"
#include "support/private_bus.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";

// Limits that only keep a broken build from hanging the suite, stretched on a slow machine like
// every other wait on the bus.
const std::chrono::milliseconds GUARD = test::scaled(10s);
const int GUARD_MS = static_cast<int>(GUARD.count());

using test::connect_bus;
using test::FakeWatcher;

// Runs `call` on another thread (the shell side, which blocks on its method calls) while this thread
// serves the tray the way the overlay loop does: poll the descriptor, then drain.
template <typename F>
auto while_serving(Tray& tray, std::vector<TrayEvent>& events, F call) {
  // The descriptor turns the end of `call` into something poll can wait for together with the
  // tray.
  int done = ::eventfd(0, EFD_CLOEXEC);
  // The async policy is essential: a deferred call would start at the wait below, on this thread,
  // with nobody left to answer it.
  auto result = std::async(std::launch::async, [&] {
    auto r = call();
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(done, &one, sizeof(one));
    return r;
  });
  for (;;) {
    pollfd p[2] = {{tray.fd(), POLLIN, 0}, {done, POLLIN, 0}};
    // A timeout or a poll error ends the serving, after which the tray gets no more turns while
    // the wait below lets the call finish.
    if (::poll(p, 2, GUARD_MS) <= 0) break;
    // The tray is looked at before `done`, so when both are ready in the same round its events are
    // still collected.
    if (p[0].revents & POLLIN) {
      auto got = tray.drain();
      events.insert(events.end(), got.begin(), got.end());
    }
    if (p[1].revents & POLLIN) break;
  }
  // The shell side may still be writing `done` (after the guard time ran out): it must be finished
  // before the descriptor is closed, or its write could land on a reused descriptor.
  result.wait();
  ::close(done);
  return result.get();
}

// Serves the tray until an event of `kind` arrives.
bool serve_until(Tray& tray, std::vector<TrayEvent>& events, TrayEventKind kind) {
  // Looks through the whole list, so an event left over from earlier satisfies the wait at once; a
  // caller that wants a fresh one clears the list first.
  auto seen = [&] {
    for (const auto& e : events)
      if (e.kind == kind) return true;
    return false;
  };
  while (!seen()) {
    pollfd p{tray.fd(), POLLIN, 0};
    // The guard time applies to each wait, not to the search as a whole. Events of other kinds
    // stay in the list, which lets the caller check that nothing else arrived.
    if (::poll(&p, 1, GUARD_MS) <= 0) return false;
    auto got = tray.drain();
    events.insert(events.end(), got.begin(), got.end());
  }
  return true;
}

// A shell-side connection; each is used by one thread at a time.
struct Shell {
  explicit Shell(const std::string& address) : bus(connect_bus(address)) {}
  ~Shell() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }
  sd_bus* bus;
};

using Value = std::variant<std::string, int32_t, bool>;

// One entry of the menu tree as it travels over the bus, (ia{sv}av): an id, named properties, and
// children that are each wrapped in a variant. The id stays -1 until one has been read.
struct MenuNode {
  int32_t id = -1;
  std::map<std::string, Value> props;
  std::vector<MenuNode> children;
};

// Reads an a{sv} at the message's current position and leaves the position just after it. Values
// of type s, i and b are understood. A negative result leaves the message somewhere inside the
// containers entered so far, so the caller has to give up on that message.
int read_props(sd_bus_message* m, std::map<std::string, Value>& out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  // Entering gives 1 for another entry, 0 at the end of the array and a negative number on
  // failure; the check after the loop tells the last two apart.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    // A variant can be entered only by naming the type it holds, so that type is looked up first.
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if (contents[0] == 's') {
      const char* s = nullptr;
      r = sd_bus_message_read(m, "s", &s);
      out[key] = std::string(s);
    } else if (contents[0] == 'i') {
      int32_t i = 0;
      r = sd_bus_message_read(m, "i", &i);
      out[key] = i;
    } else if (contents[0] == 'b') {
      // sd-bus stores a boolean through a pointer to int; a bool is too small to be passed here.
      int b = 0;
      r = sd_bus_message_read(m, "b", &b);
      out[key] = b != 0;
    } else {
      return -EBADMSG;
    }
    if (r < 0) return r;
    // Two levels have to be left, the variant and then the dictionary entry, before the next entry
    // can be entered.
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// Reads one node and, by calling itself, everything below it. The first negative result is carried
// in `r` past the remaining steps and returned.
int read_node(sd_bus_message* m, MenuNode& node) {
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_read(m, "i", &node.id);
  if (r >= 0) r = read_props(m, node.props);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
  // At the end of the children `r` becomes 0, which stops the loop yet still lets the two exits
  // below close the array and the struct.
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
    node.children.emplace_back();
    // Reading straight into the new last element works because the nested call appends to that
    // child's own list, so this vector does not grow and the reference stays valid.
    if ((r = read_node(m, node.children.back())) < 0) break;
    r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// The answer to a layout request; `r` is negative when the call or the reading of its reply
// failed, and then the other fields may be only partly filled.
struct Layout {
  int r = -1;
  uint32_t revision = 0;
  MenuNode root;
};

// Blocks until the tray answers, so it has to run on the shell side of while_serving; called on
// the thread that serves the tray, it would wait for itself. The closing 0 in the call is the
// length of the string array, that is, no filter on property names.
Layout get_layout(sd_bus* bus, const std::string& item, int32_t parent, int32_t depth) {
  Layout out;
  sd_bus_message* reply = nullptr;
  out.r = sd_bus_call_method(bus, item.c_str(), "/MenuBar", MENU_IFACE, "GetLayout", nullptr, &reply, "iias", parent,
                             depth, 0);
  if (out.r >= 0) out.r = sd_bus_message_read(reply, "u", &out.revision);
  if (out.r >= 0) out.r = read_node(reply, out.root);
  // The reply is still null when the call failed, which the unref accepts.
  sd_bus_message_unref(reply);
  return out;
}

// The process id makes this the same name throughout the run. Tests do not collide over it because
// each one starts a bus of its own.
std::string item_name() { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"; }

// The bus daemon answers this question, not the tray, so it can be asked without serving the tray.
// A failed call counts as no owner.
bool has_owner(sd_bus* bus, const std::string& name) {
  sd_bus_message* reply = nullptr;
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         nullptr, &reply, "s", name.c_str()) >= 0)
    sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  return owned != 0;
}

// The numbers 2001 to 2003 are the program's commands, which come back in Command events. They are
// not the ids used on the bus; the tests take those from the layout they fetch.
std::vector<TrayMenuEntry> the_menu(bool checked) {
  using K = TrayMenuEntry::Kind;
  return {{K::Item, 2001, "Pengaturan", false},
          {K::Check, 2002, "Format 24 jam", checked},
          {K::Separator, 0, "", false},
          {K::Item, 2003, "Keluar", false}};
}

// The icon is a single pixel, 1 x 1 with four bytes, which gives the width and byte count expected
// when the pixmap is read back.
TrayIconSpec the_spec() { return {"quartzNook", "quartzNook", "quartznook", {{1, 1, {0xff, 0x33, 0xe3, 0x8d}}}}; }

// Gives each test a bus, a watcher on it, and a tray that was created with the watcher already
// present. The members are destroyed in reverse order, so the tray and the watcher go before the
// bus they are connected to.
class SniTrayTest : public ::testing::Test {
 protected:
  test::PrivateBus bus;
  std::unique_ptr<FakeWatcher> watcher;
  std::unique_ptr<Tray> tray;
  std::vector<TrayEvent> events;

  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // The watcher has to be up before the tray is created, as the tests rely on a tray that has
    // found its host and registered from the start.
    watcher = std::make_unique<FakeWatcher>(bus.address());
    ASSERT_TRUE(watcher->ok());
    auto made = create_sni_tray(the_spec(), bus.address());
    ASSERT_TRUE(made) << static_cast<int>(made.error());
    tray = std::move(*made);
    tray->set_menu(the_menu(true));
  }
};

TEST_F(SniTrayTest, RegistersWithTheWatcherUnderItsItemName) {
  EXPECT_TRUE(tray->has_host());
  auto regs = watcher->wait_for(1);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].service, item_name());
  // The name it registered is really its own.
  Shell shell(bus.address());
  sd_bus_message* reply = nullptr;
  const char* owner = nullptr;
  ASSERT_GE(sd_bus_call_method(shell.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", nullptr, &reply, "s", item_name().c_str()),
            0);
  ASSERT_GE(sd_bus_message_read(reply, "s", &owner), 0);
  // The sender is the unique name of the connection that registered, so equality shows that this
  // same connection owns the item name. The owner string is borrowed from the reply and therefore
  // compared before the reply is released.
  EXPECT_EQ(std::string(owner), regs[0].sender);
  sd_bus_message_unref(reply);
}

TEST_F(SniTrayTest, ShowsItsPropertiesToTheShell) {
  struct Props {
    std::map<std::string, std::string> strings;
    std::string menu;
    // Starts at -1 so that a property that could not be read is not mistaken for false.
    int item_is_menu = -1;
    std::string tooltip_title;
    int32_t pixmap_width = 0;
    size_t pixmap_bytes = 0;
  };
  // The properties are read in one served call, since each read blocks until the tray replies.
  // Results are copied into Props because strings read from a message do not outlive it.
  Props got = while_serving(*tray, events, [&] {
    Props p;
    Shell shell(bus.address());
    std::string item = item_name();
    for (const char* name : {"Category", "Id", "Title", "Status", "IconName"}) {
      char* v = nullptr;
      // A property that cannot be read leaves its key out, and the comparison of the whole map
      // below then fails.
      if (sd_bus_get_property_string(shell.bus, item.c_str(), "/StatusNotifierItem", ITEM_IFACE, name, nullptr, &v) >= 0)
        p.strings[name] = v;
      std::free(v);
    }
    sd_bus_get_property_trivial(shell.bus, item.c_str(), "/StatusNotifierItem", ITEM_IFACE, "ItemIsMenu", nullptr, 'b',
                                &p.item_is_menu);
    sd_bus_message* m = nullptr;
    const char* path = nullptr;
    if (sd_bus_get_property(shell.bus, item.c_str(), "/StatusNotifierItem", ITEM_IFACE, "Menu", nullptr, &m, "o") >=
            0 &&
        sd_bus_message_read(m, "o", &path) >= 0)
      p.menu = path;
    sd_bus_message_unref(m);
    // Cleared so that, if the next read fails without setting it, the following unref does not
    // release the same message twice.
    m = nullptr;
    const char* icon = nullptr;
    const char* title = nullptr;
    const char* text = nullptr;
    // The tooltip holds an icon name, a list of pixmaps, a title and a text, in that order; the
    // pixmaps have to be stepped over to reach the title.
    if (sd_bus_get_property(shell.bus, item.c_str(), "/StatusNotifierItem", ITEM_IFACE, "ToolTip", nullptr, &m,
                            "(sa(iiay)ss)") >= 0 &&
        sd_bus_message_enter_container(m, 'r', "sa(iiay)ss") >= 0 && sd_bus_message_read(m, "s", &icon) >= 0 &&
        sd_bus_message_skip(m, "a(iiay)") >= 0 && sd_bus_message_read(m, "ss", &title, &text) >= 0)
      p.tooltip_title = title;
    sd_bus_message_unref(m);
    m = nullptr;
    if (sd_bus_get_property(shell.bus, item.c_str(), "/StatusNotifierItem", ITEM_IFACE, "IconPixmap", nullptr, &m,
                            "a(iiay)") >= 0 &&
        sd_bus_message_enter_container(m, 'a', "(iiay)") > 0 && sd_bus_message_enter_container(m, 'r', "iiay") > 0) {
      int32_t h = 0;
      const void* bytes = nullptr;
      sd_bus_message_read(m, "ii", &p.pixmap_width, &h);
      // The byte pointer is borrowed from the message, so just the length is kept: 1 x 1 pixel at
      // four bytes makes 4.
      sd_bus_message_read_array(m, 'y', &bytes, &p.pixmap_bytes);
    }
    sd_bus_message_unref(m);
    return p;
  });
  const std::map<std::string, std::string> expected = {{"Category", "ApplicationStatus"},
                                                       {"Id", "quartzNook"},
                                                       {"Title", "quartzNook"},
                                                       {"Status", "Active"},
                                                       {"IconName", "quartznook"}};
  EXPECT_EQ(got.strings, expected);
  EXPECT_EQ(got.menu, "/MenuBar");
  EXPECT_EQ(got.item_is_menu, 0);
  EXPECT_EQ(got.tooltip_title, "quartzNook");
  EXPECT_EQ(got.pixmap_width, 1);
  EXPECT_EQ(got.pixmap_bytes, 4u);
  // Looking at the item must not be taken for a click on it.
  EXPECT_TRUE(events.empty());
}

TEST_F(SniTrayTest, LeftAndRightClicksBecomeEventsAndOtherInputDoesNot) {
  struct Call {
    const char* method;
    std::vector<TrayEvent> expected;
  };
  const Call calls[] = {
      {"Activate", {{TrayEventKind::Activate, 0}}},
      {"ContextMenu", {{TrayEventKind::ContextMenu, 0}}},
      {"SecondaryActivate", {}},
      {"Scroll", {}},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.method);
    events.clear();
    int r = while_serving(*tray, events, [&] {
      Shell shell(bus.address());
      // Scroll takes an amount and a direction, the other three methods a screen position, so the
      // signatures differ.
      if (std::string_view(c.method) == "Scroll")
        return sd_bus_call_method(shell.bus, item_name().c_str(), "/StatusNotifierItem", ITEM_IFACE, c.method, nullptr,
                                  nullptr, "is", 1, "vertical");
      return sd_bus_call_method(shell.bus, item_name().c_str(), "/StatusNotifierItem", ITEM_IFACE, c.method, nullptr,
                                nullptr, "ii", 640, 12);
    });
    // The methods without an event must succeed as well: the shell gets a normal reply and the
    // program hears nothing.
    EXPECT_GE(r, 0);
    EXPECT_EQ(events, c.expected);
  }
}

TEST_F(SniTrayTest, MenuLayoutCarriesTheEntriesAndTheCheckMark) {
  Layout layout = while_serving(*tray, events, [&] {
    Shell shell(bus.address());
    return get_layout(shell.bus, item_name(), 0, -1);
  });
  ASSERT_GE(layout.r, 0);
  EXPECT_EQ(layout.root.id, 0);
  EXPECT_EQ(std::get<std::string>(layout.root.props["children-display"]), "submenu");
  ASSERT_EQ(layout.root.children.size(), 4u);
  const auto& c = layout.root.children;
  using P = std::map<std::string, Value>;
  // Whole maps are compared, so an extra property fails the test too, even one that merely spells
  // out a default.
  EXPECT_EQ(c[0].props, (P{{"label", std::string("Pengaturan")}}));
  EXPECT_EQ(c[1].props, (P{{"label", std::string("Format 24 jam")},
                           {"toggle-type", std::string("checkmark")},
                           {"toggle-state", int32_t{1}}}));
  EXPECT_EQ(c[2].props, (P{{"type", std::string("separator")}}));
  EXPECT_EQ(c[3].props, (P{{"label", std::string("Keluar")}}));
  for (const auto& child : c) EXPECT_TRUE(child.children.empty());

  // Depth 0: the root alone. One entry: that entry.
  Layout shallow = while_serving(*tray, events, [&] {
    Shell shell(bus.address());
    return get_layout(shell.bus, item_name(), 0, 0);
  });
  ASSERT_GE(shallow.r, 0);
  EXPECT_TRUE(shallow.root.children.empty());
  Layout one = while_serving(*tray, events, [&] {
    Shell shell(bus.address());
    // Asking for an entry by its own id makes that entry the root of the answer.
    return get_layout(shell.bus, item_name(), c[3].id, -1);
  });
  ASSERT_GE(one.r, 0);
  EXPECT_EQ(one.root.props, (P{{"label", std::string("Keluar")}}));
  Layout missing = while_serving(*tray, events, [&] {
    Shell shell(bus.address());
    // No entry has the id 99, and the tray has to answer with an error rather than an empty
    // layout.
    return get_layout(shell.bus, item_name(), 99, -1);
  });
  EXPECT_LT(missing.r, 0);

  // Group properties, filtered by name; unknown ids are left out.
  std::vector<std::pair<int32_t, P>> group = while_serving(*tray, events, [&] {
    std::vector<std::pair<int32_t, P>> out;
    Shell shell(bus.address());
    sd_bus_message* reply = nullptr;
    // An array is passed as its length followed by its elements: three ids, then one property
    // name.
    if (sd_bus_call_method(shell.bus, item_name().c_str(), "/MenuBar", MENU_IFACE, "GetGroupProperties", nullptr,
                           &reply, "aias", 3, c[1].id, c[3].id, 99, 1, "toggle-state") < 0)
      return out;
    sd_bus_message_enter_container(reply, 'a', "(ia{sv})");
    while (sd_bus_message_enter_container(reply, 'r', "ia{sv}") > 0) {
      std::pair<int32_t, P> e;
      sd_bus_message_read(reply, "i", &e.first);
      read_props(reply, e.second);
      sd_bus_message_exit_container(reply);
      out.push_back(e);
    }
    sd_bus_message_unref(reply);
    return out;
  });
  // The last entry exists but has no toggle state, so it is listed with an empty map, whereas 99
  // is not listed.
  const std::vector<std::pair<int32_t, P>> expected_group = {{c[1].id, {{"toggle-state", int32_t{1}}}},
                                                             {c[3].id, {}}};
  EXPECT_EQ(group, expected_group);

  int need_update = while_serving(*tray, events, [&] {
    Shell shell(bus.address());
    sd_bus_message* reply = nullptr;
    // Stays -1 if the call fails, which keeps a failure apart from the expected answer, 0.
    int b = -1;
    if (sd_bus_call_method(shell.bus, item_name().c_str(), "/MenuBar", MENU_IFACE, "AboutToShow", nullptr, &reply, "i",
                           0) >= 0)
      sd_bus_message_read(reply, "b", &b);
    sd_bus_message_unref(reply);
    return b;
  });
  EXPECT_EQ(need_update, 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(SniTrayTest, AChangedCheckMarkIsAnnouncedAndServed) {
  // This connection stays on the test's own thread to receive the signal; the layout requests open
  // separate ones because they run on another thread.
  Shell shell(bus.address());
  Layout before = while_serving(*tray, events, [&] {
    Shell s(bus.address());
    return get_layout(s.bus, item_name(), 0, -1);
  });
  ASSERT_GE(before.r, 0);

  struct Seen {
    int count = 0;
    uint32_t revision = 0;
    int32_t parent = -1;
  } seen;
  auto on_updated = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
    auto* s = static_cast<Seen*>(userdata);
    sd_bus_message_read(m, "ui", &s->revision, &s->parent);
    ++s->count;
    return 0;
  };
  // The call returns once the bus has accepted the match, so a signal sent by the set_menu calls
  // below cannot slip by unseen.
  ASSERT_GE(sd_bus_match_signal(shell.bus, nullptr, nullptr, "/MenuBar", MENU_IFACE, "LayoutUpdated", on_updated, &seen),
            0);

  tray->set_menu(the_menu(true));  // unchanged: nothing to announce
  tray->set_menu(the_menu(false));
  // The tray is not served in this loop, so the signal has to leave from within set_menu itself.
  while (seen.count == 0) {
    int r = sd_bus_process(shell.bus, nullptr);
    ASSERT_GE(r, 0);
    // Zero means nothing was waiting to be processed, and only then is it right to sleep; waiting
    // first could overlook a message that had already been read in.
    if (r == 0) {
      ASSERT_GT(sd_bus_wait(shell.bus, std::chrono::microseconds(GUARD).count()), 0);
    }
  }
  EXPECT_EQ(seen.count, 1);
  EXPECT_GT(seen.revision, before.revision);
  // Parent 0 is the root, so the shell is told to fetch the whole menu again.
  EXPECT_EQ(seen.parent, 0);

  Layout after = while_serving(*tray, events, [&] {
    Shell s(bus.address());
    return get_layout(s.bus, item_name(), 0, -1);
  });
  ASSERT_GE(after.r, 0);
  // The loop above stops at the first signal. Had the unchanged menu been announced as well, that
  // earlier signal would have been the one recorded, and its revision would fall short of the one
  // served now.
  EXPECT_EQ(after.revision, seen.revision);
  ASSERT_EQ(after.root.children.size(), 4u);
  EXPECT_EQ(std::get<int32_t>(after.root.children[1].props["toggle-state"]), 0);
}

TEST_F(SniTrayTest, ClickedEntriesBecomeCommandsAndNothingElseDoes) {
  Layout layout = while_serving(*tray, events, [&] {
    Shell shell(bus.address());
    return get_layout(shell.bus, item_name(), 0, -1);
  });
  ASSERT_EQ(layout.root.children.size(), 4u);
  // A menu event as the shell sends it, with the tray events it should lead to; an empty list
  // means the event is accepted and ignored.
  struct Click {
    int32_t id;
    const char* event;
    std::vector<TrayEvent> expected;
  };
  const auto& c = layout.root.children;
  // The ids on the left come from the fetched layout, and the numbers on the right are the
  // commands given in the_menu, so the tray has to translate one into the other.
  const Click clicks[] = {
      {c[0].id, "clicked", {{TrayEventKind::Command, 2001}}},
      {c[1].id, "clicked", {{TrayEventKind::Command, 2002}}},
      {c[3].id, "clicked", {{TrayEventKind::Command, 2003}}},
      {c[2].id, "clicked", {}},  // the separator
      {c[0].id, "hovered", {}},
      {0, "opened", {}},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE(std::to_string(click.id) + " " + click.event);
    events.clear();
    int r = while_serving(*tray, events, [&] {
      Shell shell(bus.address());
      // The arguments are the entry, the kind of event, a variant given as its type and then its
      // content, and a timestamp.
      return sd_bus_call_method(shell.bus, item_name().c_str(), "/MenuBar", MENU_IFACE, "Event", nullptr, nullptr,
                                "isvu", click.id, click.event, "s", "", 0u);
    });
    EXPECT_GE(r, 0);
    EXPECT_EQ(events, click.expected);
  }
  // The entry stays as the program set it: the check mark follows the program's flag, not the click.
  EXPECT_FALSE(tray->show_menu());
}

TEST_F(SniTrayTest, AWatcherThatComesBackIsTheShellRestart) {
  ASSERT_EQ(watcher->wait_for(1).size(), 1u);
  // The old watcher has to be gone before the new one is made. A bare assignment would construct
  // the new one first, while the old one still held the watcher's name.
  watcher.reset();  // the shell goes away...
  watcher = std::make_unique<FakeWatcher>(bus.address());  // ...and comes back
  ASSERT_TRUE(watcher->ok());
  ASSERT_TRUE(serve_until(*tray, events, TrayEventKind::ShellRestarted));
  // Exactly one event is expected for the whole restart, so the old watcher's departure must not
  // produce one of its own.
  EXPECT_EQ(events, (std::vector<TrayEvent>{{TrayEventKind::ShellRestarted, 0}}));

  // The program's part after a restart: adding the icon again registers the item with the new
  // watcher.
  tray->add_icon();
  auto regs = watcher->wait_for(1);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].service, item_name());
}

TEST_F(SniTrayTest, RemovedIconGivesUpItsNameAndCanBeAddedAgain) {
  ASSERT_EQ(watcher->wait_for(1).size(), 1u);
  Shell shell(bus.address());
  EXPECT_TRUE(has_owner(shell.bus, item_name()));
  tray->remove_icon();
  // Nothing serves the tray between the two calls, so the name must already be given up when
  // remove_icon returns.
  EXPECT_FALSE(has_owner(shell.bus, item_name()));
  tray->add_icon();
  EXPECT_TRUE(has_owner(shell.bus, item_name()));
  // The same watcher saw both registrations, the one at creation and the one after the removal,
  // hence two.
  EXPECT_EQ(watcher->wait_for(2).size(), 2u);
}

TEST_F(SniTrayTest, ABusThatGoesAwayLeavesAQuietDescriptor) {
  bus.stop();
  pollfd p{tray->fd(), POLLIN, 0};
  // Losing the connection wakes the descriptor once, which gives the tray its turn to notice.
  ASSERT_EQ(::poll(&p, 1, GUARD_MS), 1);
  EXPECT_TRUE(tray->drain().empty());
  p.revents = 0;
  // A loop that polls this descriptor would spin if it stayed ready. Since poll reports a hang-up
  // even when it was not asked for, the descriptor must not be left in that state either.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  tray->set_menu(the_menu(false));  // harmless now
  tray->add_icon();
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// A panel that starts after the program (an autostart that wins the race): the item waits on the
// bus and is announced when the watcher comes up, and again when it comes back after a restart.
TEST(SniTrayCreation, WithoutAWatcherTheItemWaitsForOneAndHearsItComeUp) {
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  auto made = create_sni_tray(the_spec(), bus.address());
  ASSERT_TRUE(made) << static_cast<int>(made.error());
  // A reference into `made`, which keeps ownership of the tray until the test ends.
  Tray& tray = **made;
  EXPECT_FALSE(tray.has_host());
  std::vector<TrayEvent> events = tray.drain();
  EXPECT_TRUE(events.empty());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the watcher comes up" : "the watcher comes back");
    // Without this the second round would find the first round's event and stop waiting before the
    // new watcher was noticed.
    events.clear();
    // Lives for one round; its destruction at the end of the first is what makes the second a
    // return.
    FakeWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.ok());
    ASSERT_TRUE(serve_until(tray, events, TrayEventKind::ShellRestarted));
    EXPECT_EQ(events, (std::vector<TrayEvent>{{TrayEventKind::ShellRestarted, 0}}));
    EXPECT_TRUE(tray.has_host());
    tray.add_icon();
    auto regs = watcher.wait_for(1);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].service, item_name());
  }
  // The watcher gone again: nothing shows the icon.
  while (tray.has_host()) {
    // The departure arrives as news on the bus, so has_host turns false only after a drain has
    // read it. That may take several wake-ups, none of which may yield an event.
    pollfd p{tray.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, GUARD_MS), 1);
    EXPECT_TRUE(tray.drain().empty());
  }
}

TEST(SniTrayCreation, WithoutABusThereIsNoIcon) {
  // Nothing exists at this path. A missing bus makes creation itself fail, unlike a missing
  // watcher, which leaves a tray that waits.
  auto made = create_sni_tray(the_spec(), "unix:path=/nonexistent/quartznook-test-bus");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), TrayFailure::NoSessionBus);
}

}  // namespace
}  // namespace qn::platform
