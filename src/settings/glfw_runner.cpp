#include "settings/glfw_runner.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <memory>
#include <mutex>

#include "app/flags.h"
#include "settings/frame.h"
#include "settings/gui.h"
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
      glfwShowWindow(window_);
    } else {
      dragging_ = false;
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
  // Whether input came in since the last call: the pointer, a button, the wheel, a key.
  bool take_input() { return std::exchange(input_, false); }
  void note_input() { input_ = true; }
  void cancel_close() override { glfwSetWindowShouldClose(window_, GLFW_FALSE); }
  // X11 has no request for rounded corners of a client window.
  bool round_corners() override { return false; }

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
  bool input_ = false;
  bool dragging_ = false;
  double grab_x_ = 0;
  double grab_y_ = 0;
};

// The handle other threads hold in SETTINGS_CONTEXT. GLFW may be called only from the main
// thread, except for glfwPostEmptyEvent; so raising the window is left to the next frame, which
// takes SHOW_SETTINGS_REQUESTED (request_show_settings sets it first) and shows, restores and
// focuses the window there.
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
    if (alive_) glfwPostEmptyEvent();
  }
  bool take_repaint_request() { return repaint_requested_.exchange(false); }
  // Before glfwTerminate: later requests find nothing to wake.
  void shut_down() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }

 private:
  std::mutex mutex_;
  bool alive_ = true;
  std::atomic<bool> repaint_requested_{false};
};

GlfwShell* shell_of(GLFWwindow* window) { return static_cast<GlfwShell*>(glfwGetWindowUserPointer(window)); }

std::string glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "unknown GLFW error";
}

void render(GLFWwindow* window) {
  ImGui::Render();
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(12 / 255.0f, 12 / 255.0f, 14 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> run_settings_window(SharedConfig config, SettingsServices services,
                                                                   const std::atomic<bool>* stop) {
  if (glfwInit() != GLFW_TRUE) return std::unexpected("no display for the settings window: " + glfw_error());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "quartzNook");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "quartzNook");
  GLFWwindow* window = glfwCreateWindow(800, 640, SETTINGS_WINDOW_TITLE, nullptr, nullptr);
  if (window == nullptr) {
    const std::string why = glfw_error();
    glfwTerminate();
    return std::unexpected("cannot create the settings window: " + why);
  }
  glfwSetWindowSizeLimits(window, 660, 520, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  GlfwShell shell(window);
  glfwSetWindowUserPointer(window, &shell);
  // Installed before ImGui's, which calls these after its own.
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { shell_of(w)->on_close(); });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    shell_of(w)->note_input();
    shell_of(w)->on_cursor(x, y);
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
    shell_of(w)->note_input();
    shell_of(w)->on_button(button, action);
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { shell_of(w)->note_input(); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { shell_of(w)->note_input(); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { shell_of(w)->note_input(); });

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Nothing of the window is kept between runs.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  auto context = std::make_shared<GlfwSettingsContext>();
  SettingsApp app = create_settings_app(context, std::move(config), std::move(services), upload_gl_texture);

  auto frame = [&] {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // The backend reads the pointer only while the window has the focus or has seen the pointer
    // enter; a window that was just moved under the pointer (by its title bar) may have neither,
    // and the first click on it would be lost.
    if (io.MousePos.x == -FLT_MAX && glfwGetWindowAttrib(window, GLFW_HOVERED) != 0) {
      double x = 0;
      double y = 0;
      glfwGetCursorPos(window, &x, &y);
      io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    ImGui::NewFrame();
    settings_update(app, shell, app::SHOW_SETTINGS_REQUESTED,
                    [&](SettingsApp& a, app::AppConfig& working, const app::PowerReading& power) {
                      draw_panels(a, working, power, shell);
                    });
    render(window);
  };

  // A press and its release that arrive together show as "down" for one frame; the release needs
  // a frame of its own, or the click would wait for the next input.
  auto release_pending = [&] {
    for (int b = 0; b < 5; ++b) {
      if (io.MouseDown[b] && glfwGetMouseButton(window, b) == GLFW_RELEASE) return true;
    }
    return false;
  };

  frame();
  // The first frame uploaded the font atlas; its pixels and the font files it was built from (some
  // megabytes for every size and the fallback scripts) are not needed again.
  release_font_sources(io);
  while (stop == nullptr || !stop->load()) {
    // Asleep until input, a repaint request, or the time a page asked to be drawn again at. Every
    // wake runs two frames: what a click changes (the sidebar's highlight, a tile's sub-page) is
    // drawn from the frame after it.
    if (!context->take_repaint_request()) {
      if (app.repaint_due) {
        const auto wait = std::chrono::duration<double>(*app.repaint_due - app.services.clock->now()).count();
        glfwWaitEventsTimeout(std::max(wait, 0.001));
      } else {
        glfwWaitEvents();
      }
      // Whatever woke the loop, the frames below draw what was asked for until now.
      (void)context->take_repaint_request();
    }
    // Input taken in by the last poll of these frames (a slow frame on a loaded machine lets a
    // whole click in at once) is drawn by frames of its own too; left for the next wake, it would
    // wait unseen for input that may never come.
    (void)shell.take_input();
    for (int frames = 2; frames > 0; --frames) {
      frame();
      glfwPollEvents();
      if (release_pending() || shell.take_input()) frames = std::max(frames, 3);
    }
  }

  context->shut_down();
  delete_gl_texture(app.logo);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

}  // namespace qn::settings
