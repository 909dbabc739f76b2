#include "settings/texture.h"

// GLFW brings the system's OpenGL header with it.
#include <GLFW/glfw3.h>

#include <string>

namespace qn::settings {
namespace {

// GL_KHR_debug's label call; its type name differs between GL headers, so it is spelt out here.
using ObjectLabelFn = void (*)(GLenum identifier, GLuint name, GLsizei length, const GLchar* label);

void clear_gl_errors() {
  // Errors are kept one per kind, so a few reads empty the queue.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

void label_texture(GLuint texture, std::string_view name) {
  if (glfwExtensionSupported("GL_KHR_debug") != GLFW_TRUE) return;
  auto label = reinterpret_cast<ObjectLabelFn>(glfwGetProcAddress("glObjectLabel"));
  if (label == nullptr) return;
  const std::string text(name);
  label(GL_TEXTURE, texture, static_cast<GLsizei>(text.size()), text.c_str());
}

}  // namespace

uintptr_t upload_gl_texture(std::string_view name, const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    return 0;
  }
  clear_gl_errors();
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Level 0 only: the sampler never looks for mipmaps that were not made.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Rows are packed: 4-byte pixels keep every row 4-aligned; no row length from an earlier upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  const bool failed = glGetError() != GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (failed) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  label_texture(texture, name);
  return texture;
}

void delete_gl_texture(uintptr_t handle) {
  if (handle == 0) return;
  const auto texture = static_cast<GLuint>(handle);
  glDeleteTextures(1, &texture);
}

}  // namespace qn::settings
