#include "base/thread.h"

#include <pthread.h>

#include <new>

#include "base/utf.h"

namespace qn {
namespace {

thread_local std::string CURRENT_THREAD_NAME;

// Linux allows 16 bytes including the terminating NUL.
constexpr std::size_t OS_THREAD_NAME_MAX = 15;

}  // namespace

std::string os_thread_name_for(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return std::string(truncate_utf8(name, OS_THREAD_NAME_MAX));
}

std::string current_thread_name() { return CURRENT_THREAD_NAME; }

[[nodiscard]] std::expected<std::thread, std::error_code> spawn_named(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable noexcept {
      pthread_setname_np(pthread_self(), os_thread_name_for(name).c_str());
      CURRENT_THREAD_NAME = std::move(name);
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

}  // namespace qn
