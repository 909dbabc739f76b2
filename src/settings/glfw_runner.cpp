#include "settings/glfw_runner.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "app/flags.h"
#include "platform/memory.h"
#include "settings/frame.h"
#include "settings/gui.h"
#include "settings/logo.h"
#include "settings/texture.h"

namespace qn::settings {
namespace {

// Window commands on the GLFW window. Moving the window by its title bar is ours: the window has
// no frame for the window manager to drag by.
class GlfwShell final : public WindowShell {
 public:
  explicit GlfwShell(GLFWwindow* window) : window_(window) {}

  void set_visible(bool visible) override {
    if (visible) {
      hidden_ = false;
      glfwShowWindow(window_);
    } else {
      dragging_ = false;
      // The runner lets the window go whole once this frame is done.
      hidden_ = true;
      glfwHideWindow(window_);
    }
  }
  void set_minimized(bool minimized) override {
    if (minimized) {
      dragging_ = false;
      glfwIconifyWindow(window_);
    } else if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0) {
      glfwRestoreWindow(window_);
    }
  }
  void set_maximized(bool maximized) override {
    if (maximized) {
      glfwMaximizeWindow(window_);
    } else {
      glfwRestoreWindow(window_);
    }
  }
  std::optional<bool> maximized() const override { return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0; }
  void focus() override { glfwFocusWindow(window_); }
  void start_drag() override {
    // The frame that sees the press may run after the release was already taken in; a drag
    // begun then would follow the pointer with no button held.
    if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) return;
    dragging_ = true;
    double x = 0;
    double y = 0;
    glfwGetCursorPos(window_, &x, &y);
    on_cursor(x, y);
  }
  bool take_close_request() override { return std::exchange(close_requested_, false); }
  void cancel_close() override { glfwSetWindowShouldClose(window_, GLFW_FALSE); }
  // X11 has no request for rounded corners of a client window.
  bool round_corners() override { return false; }

  bool hidden() const { return hidden_; }
  void on_close() { close_requested_ = true; }
  void on_cursor(double x, double y) {
    if (!dragging_) return;
    int wx = 0;
    int wy = 0;
    glfwGetWindowPos(window_, &wx, &wy);
    // Keep the pointer on the spot of the window where the press began.
    const int nx = wx + static_cast<int>(x - grab_x_);
    const int ny = wy + static_cast<int>(y - grab_y_);
    if (nx != wx || ny != wy) glfwSetWindowPos(window_, nx, ny);
  }
  void on_button(int button, int action) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    if (action == GLFW_PRESS) {
      // The spot of the window under the pointer at the press stays under it while dragging.
      glfwGetCursorPos(window_, &grab_x_, &grab_y_);
    } else if (action == GLFW_RELEASE) {
      dragging_ = false;
    }
  }

 private:
  GLFWwindow* window_;
  bool close_requested_ = false;
  bool dragging_ = false;
  bool hidden_ = false;
  double grab_x_ = 0;
  double grab_y_ = 0;
};

// The handle other threads hold in SETTINGS_CONTEXT. GLFW may be called only from the main
// thread, except for glfwPostEmptyEvent, and only while it is initialised; so raising the window is
// left to the next frame, which takes SHOW_SETTINGS_REQUESTED (request_show_settings sets it
// first) and shows, restores and focuses the window there. While the window is hidden there is no
// GLFW at all, and a request wakes the runner's own wait instead.
class GlfwSettingsContext final : public app::SettingsContext {
 public:
  bool raise_window() override {
    std::lock_guard lock(mutex_);
    return alive_;
  }
  void request_repaint() override {
    // Marked before the wake-up is posted: the loop may take the posted event in with the input of
    // a frame already running, and then still finds the mark before it sleeps.
    repaint_requested_.store(true);
    std::lock_guard lock(mutex_);
    if (alive_ && glfw_up_) glfwPostEmptyEvent();
    woken_.notify_all();
  }
  bool take_repaint_request() { return repaint_requested_.exchange(false); }
  // Around glfwInit and glfwTerminate: no wake-up is posted to a GLFW that is not there.
  void set_glfw_up(bool up) {
    std::lock_guard lock(mutex_);
    glfw_up_ = up;
  }
  // While the window is hidden: until a request to show it (or `stop`, which a repaint request
  // makes the loop look at).
  void wait_for_show(std::atomic<bool>& show_requested, const std::atomic<bool>* stop) {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [&] {
      (void)repaint_requested_.exchange(false);
      return show_requested.load() || (stop != nullptr && stop->load());
    });
  }
  // Before the loop ends: later requests find nothing to wake.
  void shut_down() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool alive_ = true;
  bool glfw_up_ = false;
  std::atomic<bool> repaint_requested_{false};
};

// What a look at the window's input brought, for the loop to tell whether to draw again, and the
// input held back so that each frame sees what it must. ImGui reads the keys as they are down at the
// frame, and a button as down when it went down since the last frame or is down now. So when a
// press and a release come in between two frames (Ctrl+A sent at once: Control down, A down,
// Control up, A up), a frame would see the press without the keys held with it, or not at all;
// and two clicks between two frames would show as one. Hence, for the keys ImGui reads (the
// modifiers and the keys of its key map; text comes as characters): a key that went down or up
// since the last frame waits for the next one to change again, and once one went down, the
// release of any waits for the next frame; a button press waits until a frame has seen the button
// down and one has seen it up again after the press before it; and whatever comes after something
// held waits in order behind it.
class InputFeed {
 public:
  // Installed over ImGui's key, character and button callbacks.
  void take_over(GLFWwindow* window) {
    imgui_key_ = glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
      feed_of(w).take(w, {Kind::Key, key, scancode, action, mods, 0});
    });
    imgui_char_ = glfwSetCharCallback(window, [](GLFWwindow* w, unsigned c) {
      feed_of(w).take(w, {Kind::Char, 0, 0, 0, 0, c});
    });
    imgui_button_ = glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
      feed_of(w).take(w, {Kind::Button, button, 0, action, mods, 0});
    });
  }
  void note() { ++events_; }
  uint64_t events() const { return events_; }
  bool holding() const { return !held_.empty(); }
  // After a frame: the held input goes to ImGui, up to the next that must wait again.
  void frame_done(GLFWwindow* window) {
    key_pressed_ = false;
    changed_.clear();
    ++frames_since_click_;
    while (!held_.empty() && !must_wait(held_.front())) {
      const Input next = held_.front();
      held_.pop_front();
      ++events_;
      deliver(window, next);
    }
  }

 private:
  enum class Kind { Key, Char, Button };
  struct Input {
    Kind kind = Kind::Key;
    int code = 0, scancode = 0, action = 0, mods = 0;
    unsigned c = 0;
  };
  static InputFeed& feed_of(GLFWwindow* w);

  // The keys whose state ImGui looks at.
  static bool read_by_imgui(int key) {
    switch (key) {
      case GLFW_KEY_LEFT_CONTROL:
      case GLFW_KEY_RIGHT_CONTROL:
      case GLFW_KEY_LEFT_SHIFT:
      case GLFW_KEY_RIGHT_SHIFT:
      case GLFW_KEY_LEFT_ALT:
      case GLFW_KEY_RIGHT_ALT:
      case GLFW_KEY_LEFT_SUPER:
      case GLFW_KEY_RIGHT_SUPER:
        return true;
      default:
        break;
    }
    const ImGuiIO& io = ImGui::GetIO();
    return std::find(std::begin(io.KeyMap), std::end(io.KeyMap), key) != std::end(io.KeyMap);
  }
  bool must_wait(const Input& in) const {
    if (in.kind == Kind::Key) {
      if (in.action == GLFW_REPEAT || !read_by_imgui(in.code)) return false;
      return changed_.contains(in.code) || (in.action == GLFW_RELEASE && key_pressed_);
    }
    if (in.kind == Kind::Button) return in.action == GLFW_PRESS && frames_since_click_ < 2;
    return false;
  }
  void take(GLFWwindow* w, const Input& in) {
    ++events_;
    if (!held_.empty() || must_wait(in)) {
      held_.push_back(in);
      return;
    }
    deliver(w, in);
  }
  void deliver(GLFWwindow* w, const Input& in) {
    switch (in.kind) {
      case Kind::Key:
        if (in.action != GLFW_REPEAT && read_by_imgui(in.code)) {
          changed_.insert(in.code);
          if (in.action == GLFW_PRESS) key_pressed_ = true;
        }
        if (imgui_key_ != nullptr) imgui_key_(w, in.code, in.scancode, in.action, in.mods);
        break;
      case Kind::Char:
        if (imgui_char_ != nullptr) imgui_char_(w, in.c);
        break;
      case Kind::Button:
        if (in.action == GLFW_PRESS) frames_since_click_ = 0;
        if (imgui_button_ != nullptr) imgui_button_(w, in.code, in.action, in.mods);
        break;
    }
  }

  GLFWkeyfun imgui_key_ = nullptr;
  GLFWcharfun imgui_char_ = nullptr;
  GLFWmousebuttonfun imgui_button_ = nullptr;
  uint64_t events_ = 0;
  bool key_pressed_ = false;     // ImGui was told of a key it reads going down since the last frame
  std::set<int> changed_;        // the keys it reads that it was told went down or up since then
  int frames_since_click_ = 2;  // frames since ImGui was told of a button going down
  std::deque<Input> held_;
};

std::string glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "unknown GLFW error";
}

// Where the window was and how big, to put it back there when it is made again.
struct Placement {
  int x = 0, y = 0, width = 800, height = 640;
  bool maximized = false;
};

// The window while it is shown: GLFW, the window with its OpenGL context, and ImGui's backends on
// them. Made when the window is shown and given back whole (GLFW terminated, so the driver and its
// renderer threads go with it) when it is hidden; the ImGui context and the app outlive it.
class ShownWindow {
 public:
  static std::expected<std::unique_ptr<ShownWindow>, std::string> open(GlfwSettingsContext& context,
                                                                        const std::optional<Placement>& placement) {
    if (glfwInit() != GLFW_TRUE) return std::unexpected("no display for the settings window: " + glfw_error());
    context.set_glfw_up(true);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, placement ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "quartzNook");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quartzNook");
    const Placement size = placement.value_or(Placement{});
    GLFWwindow* window = glfwCreateWindow(size.width, size.height, SETTINGS_WINDOW_TITLE, nullptr, nullptr);
    if (window == nullptr) {
      const std::string why = glfw_error();
      context.set_glfw_up(false);
      glfwTerminate();
      return std::unexpected("cannot create the settings window: " + why);
    }
    glfwSetWindowSizeLimits(window, 660, 520, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (placement) {
      glfwSetWindowPos(window, placement->x, placement->y);
      if (placement->maximized) glfwMaximizeWindow(window);
      glfwShowWindow(window);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    return std::unique_ptr<ShownWindow>(new ShownWindow(context, window));
  }

  ~ShownWindow() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    glfwDestroyWindow(window_);
    context_.set_glfw_up(false);
    glfwTerminate();
  }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;

  GLFWwindow* window() const { return window_; }
  GlfwShell& shell() { return shell_; }
  InputFeed& feed() { return feed_; }
  Placement placement() const {
    Placement p;
    p.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0;
    glfwGetWindowPos(window_, &p.x, &p.y);
    glfwGetWindowSize(window_, &p.width, &p.height);
    return p;
  }

  void render() {
    ImGui::Render();
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(12 / 255.0f, 12 / 255.0f, 14 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
  }

  // A press and its release that arrive together show as "down" for one frame; the release needs
  // a frame of its own, or the click would wait for the next input.
  bool release_pending() const {
    const ImGuiIO& io = ImGui::GetIO();
    for (int b = 0; b < 5; ++b) {
      if (io.MouseDown[b] && glfwGetMouseButton(window_, b) == GLFW_RELEASE) return true;
    }
    return false;
  }

  static ShownWindow& of(GLFWwindow* w) { return *static_cast<ShownWindow*>(glfwGetWindowUserPointer(w)); }

 private:
  ShownWindow(GlfwSettingsContext& context, GLFWwindow* window) : context_(context), window_(window), shell_(window) {
    glfwSetWindowUserPointer(window, this);
    // Installed before ImGui's, which calls these after its own. Every one counts what a poll
    // brought in.
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
      of(w).feed_.note();
      of(w).shell_.on_close();
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
      of(w).feed_.note();
      of(w).shell_.on_cursor(x, y);
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
      of(w).shell_.on_button(button, action);
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { of(w).feed_.note(); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { of(w).feed_.note(); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { of(w).feed_.note(); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { of(w).feed_.note(); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { of(w).feed_.note(); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { of(w).feed_.note(); });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { of(w).feed_.note(); });
    glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int) { of(w).feed_.note(); });
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    feed_.take_over(window);
  }

  GlfwSettingsContext& context_;
  GLFWwindow* window_;
  GlfwShell shell_;
  InputFeed feed_;
};

InputFeed& InputFeed::feed_of(GLFWwindow* w) { return ShownWindow::of(w).feed(); }

// One frame on the shown window.
void draw_frame(ShownWindow& shown, SettingsApp& app) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  // The backend reads the pointer only while the window has the focus or has seen the pointer
  // enter; a window that was just moved under the pointer (by its title bar) may have neither,
  // and the first click on it would be lost.
  if (io.MousePos.x == -FLT_MAX && glfwGetWindowAttrib(shown.window(), GLFW_HOVERED) != 0) {
    double x = 0;
    double y = 0;
    glfwGetCursorPos(shown.window(), &x, &y);
    io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
  ImGui::NewFrame();
  settings_update(app, shown.shell(), app::SHOW_SETTINGS_REQUESTED,
                  [&](SettingsApp& a, app::AppConfig& working, const app::PowerReading& power) {
                    draw_panels(a, working, power, shown.shell());
                  });
  shown.render();
}

// Gives back what the hidden window held: its textures and fonts (to the stash when it holds
// them), the window, its context and GLFW (and with them the driver and its renderer threads), the
// heap the driver left free and the pages of the libraries it left mapped.
void let_go(std::unique_ptr<ShownWindow>& shown, SettingsApp& app, FontStash& fonts,
            const platform::MemoryMark& before_window) {
  delete_gl_texture(app.logo);
  app.logo = 0;
  shown.reset();
  ImGuiIO& io = ImGui::GetIO();
  if (fonts.holds()) {
    fonts.put_away(io);
  } else {
    drop_fonts(io);
  }
  // No key the hidden window saw go down is held when it comes back.
  io.AddFocusEvent(false);
  platform::give_back_memory(before_window);
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> run_settings_window(app::SharedConfig config, SettingsServices services,
                                                                   const std::atomic<bool>* stop) {
  auto context = std::make_shared<GlfwSettingsContext>();
  const platform::MemoryMark before_window = platform::mark_memory();
  // The ImGui context lives as long as the loop: the scroll positions and the state of every widget
  // stay in it while the window is hidden.
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Nothing of the window is kept between runs.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  auto opened = ShownWindow::open(*context, std::nullopt);
  if (!opened) {
    ImGui::DestroyContext();
    return std::unexpected(opened.error());
  }
  std::unique_ptr<ShownWindow> shown = std::move(*opened);
  SettingsApp app = create_settings_app(context, std::move(config), std::move(services), upload_gl_texture);

  bool first_frame = true;
  std::optional<Placement> placement;
  FontStash fonts;
  // Where the baked fonts go while the window is hidden: a folder on the disk, where there is one.
  std::error_code no_temp;
  std::filesystem::path spill_folder = std::filesystem::temp_directory_path(no_temp);
  if (app.services.folders) {
    spill_folder = app.services.folders->roaming_app_data().value_or(app.services.folders->temp());
  }
  while (stop == nullptr || !stop->load()) {
    if (!shown) {
      // Hidden: no window, no context, no GLFW, until a request to show it.
      context->wait_for_show(app::SHOW_SETTINGS_REQUESTED, stop);
      if (stop != nullptr && stop->load()) break;
      auto again = ShownWindow::open(*context, placement);
      if (!again) {
        // Left hidden; the next request tries again.
        (void)app::SHOW_SETTINGS_REQUESTED.exchange(false);
        continue;
      }
      shown = std::move(*again);
      if (fonts.holds() && fonts.bring_back(io)) {
        app.logo = upload_gl_texture(LOGO_TEXTURE_NAME, logo_image());
      } else {
        remake_window_resources(app, upload_gl_texture);
      }
      first_frame = true;
    } else if (!first_frame && !context->take_repaint_request()) {
      // Asleep until input, a repaint request, or the time a page asked to be drawn again at.
      if (app.repaint_due) {
        const auto wait = std::chrono::duration<double>(*app.repaint_due - app.services.clock->now()).count();
        glfwWaitEventsTimeout(std::max(wait, 0.001));
      } else {
        glfwWaitEvents();
      }
      // Whatever woke the loop, the frames below draw what was asked for until now.
      (void)context->take_repaint_request();
    }
    // Frames for as long as a look at the input finds any (a frame is what takes it in), and one
    // more after the last that did: what a click changes, the sidebar's highlight or a tile's
    // sub-page, is drawn from the frame after it. So every wake runs two frames at least, and the
    // loop sleeps only after a look that found nothing. A window hidden by one of them still takes
    // the rest, so it goes with no input half taken.
    for (int frames_left = 2; frames_left > 0;) {
      draw_frame(*shown, app);
      if (first_frame) {
        // The first frame uploaded the font atlas; its pixels and the font files it was built from
        // (some megabytes for every size and the fallback scripts) are not needed again, once the
        // baked fonts are in the stash for the next time the window is shown.
        if (!fonts.holds()) (void)fonts.take(io, spill_folder);
        release_font_sources(io);
        first_frame = false;
      }
      InputFeed& feed = shown->feed();
      const uint64_t seen = feed.events();
      feed.frame_done(shown->window());
      glfwPollEvents();
      const bool more = feed.events() != seen || feed.holding() || shown->release_pending();
      frames_left = more ? 2 : frames_left - 1;
    }
    if (shown->shell().hidden()) {
      placement = shown->placement();
      let_go(shown, app, fonts, before_window);
    }
  }

  context->shut_down();
  if (shown) let_go(shown, app, fonts, before_window);
  ImGui::DestroyContext();
  return {};
}

}  // namespace qn::settings
