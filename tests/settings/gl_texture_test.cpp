// The OpenGL textures on a real context: a hidden GLFW window on a private Xvfb display, its
// texture read back through OpenGL.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/logo.h"
#include "settings/texture.h"
#include "support/child_process.h"

namespace qn::settings {
namespace {

using ObjectLabelGetter = void (*)(GLenum identifier, GLuint name, GLsizei size, GLsizei* length, GLchar* label);

// Gives a test a current OpenGL context and undoes it afterwards. SetUp builds in the order
// display, GLFW, window, and TearDown goes the other way.
class GlContext : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = qn::test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb could not be started";
    // Each test runs in a process of its own (CTest), so the display is this process's alone.
    setenv("DISPLAY", xvfb_->display.c_str(), 1);
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // Hints only count for windows created after them, and glfwInit sets them back to their
    // defaults, so they stand between the two calls.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    window_ = glfwCreateWindow(16, 16, "textures", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
  }
  // googletest runs this even when an ASSERT in SetUp stopped it half way, so the window may still
  // be null. The display goes last because GLFW holds its connection until glfwTerminate.
  void TearDown() override {
    if (window_ != nullptr) glfwDestroyWindow(window_);
    glfwTerminate();
    xvfb_.reset();
  }

  // Reads from whichever texture is bound to GL_TEXTURE_2D, so the test binds the one it means
  // first.
  static GLint parameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
  }

  std::optional<qn::test::Xvfb> xvfb_;
  GLFWwindow* window_ = nullptr;
};

TEST_F(GlContext, TheLogoBecomesALinearClampedTextureWithItsPixelsAndName) {
  // A texture other than 0 is bound beforehand. With 0 bound, an upload that merely reset the
  // binding to 0 would pass the check below.
  GLuint before = 0;
  glGenTextures(1, &before);
  glBindTexture(GL_TEXTURE_2D, before);

  const uintptr_t handle = upload_gl_texture(LOGO_TEXTURE_NAME, logo_image());
  ASSERT_NE(handle, 0u);
  // The caller's binding is left as it was.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), before);

  const auto texture = static_cast<GLuint>(handle);
  glBindTexture(GL_TEXTURE_2D, texture);
  EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(parameter(GL_TEXTURE_MAX_LEVEL), 0);
  GLint w = 0;
  GLint h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  std::vector<std::uint8_t> back(64 * 64 * 4);
  // A row is 64 * 4 = 256 bytes, a multiple of 4, so no padding is added and the read fills the
  // 16384 bytes exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  const auto logo = logo_image().pixels;
  EXPECT_TRUE(std::equal(back.begin(), back.end(), logo.begin(), logo.end()));

  // The debug label, where the driver keeps labels (Mesa does).
  if (glfwExtensionSupported("GL_KHR_debug") == GLFW_TRUE) {
    auto get_label = reinterpret_cast<ObjectLabelGetter>(glfwGetProcAddress("glGetObjectLabel"));
    ASSERT_NE(get_label, nullptr);
    char label[64] = {};
    GLsizei length = 0;
    // The length leaves out the closing null, so the string built from it compares exactly.
    get_label(GL_TEXTURE, texture, sizeof label, &length, label);
    EXPECT_EQ(std::string(label, static_cast<size_t>(length)), "orvex_logo_white");
  }
  delete_gl_texture(handle);
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  glDeleteTextures(1, &before);
}

TEST_F(GlContext, AnImageWhoseBytesDoNotMatchItsSizeGetsNoTexture) {
  const auto pixels = logo_image().pixels;
  // One pixel short: 16380 bytes where 64 * 64 * 4 = 16384 are needed.
  EXPECT_EQ(upload_gl_texture("short", {64, 64, pixels.first(pixels.size() - 4)}), 0u);
  EXPECT_EQ(upload_gl_texture("empty", {0, 0, {}}), 0u);
  // Two negative sides multiply to the right byte count, -64 * -64 * 4 = 16384, so comparing sizes
  // alone would let this through.
  EXPECT_EQ(upload_gl_texture("negative", {-64, -64, pixels}), 0u);
}

}  // namespace
}  // namespace qn::settings
