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

[[nodiscard]] std::expected<std::thread, std::error_code> spawn_named(std::string name,
                                                                      std::move_only_function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable noexcept {
      pthread_setname_np(pthread_self(), os_thread_name_for(name).c_str());
      CURRENT_THREAD_NAME = std::move(name);
      try {
        body();
      } catch (...) {
        // The guard: the failure ends this thread and nothing else.
      }
      // Let go of the body's captures here, inside the thread's own frame, whether it returned or threw.
      body = nullptr;
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

[[nodiscard]] std::expected<void, std::error_code> spawn_detached(std::string name,
                                                                  std::move_only_function<void()> body) {
  auto thread = spawn_named(std::move(name), std::move(body));
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

}  // namespace qn
