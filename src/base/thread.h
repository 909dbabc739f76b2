#pragma once
// Named threads, the one way this program starts a thread. The operating system keeps at most 15
// bytes of a thread's name, too few for names like "quartzNook localsend-conn", so the full name is
// kept here as well and the OS gets a prefix that is still valid UTF-8.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace qn {

// Starts `body` on a new thread that carries `name`. A failure to create the thread (the
// std::system_error that std::thread throws, or no memory for it) is returned as its error code.
// The thread's one exception guard: whatever `body` throws ends this thread only, quietly, and what
// `body` holds is released as on a normal return (a worker's channel closes, so its senders learn it
// is gone). No exception crosses a thread boundary; a worker that can fail in a way the user must
// see catches per request and publishes its own failure.
[[nodiscard]] std::expected<std::thread, std::error_code> spawn_named(std::string name,
                                                                      std::move_only_function<void()> body);

// spawn_named for a thread that nobody joins: it ends on its own or with the process.
[[nodiscard]] std::expected<void, std::error_code> spawn_detached(std::string name,
                                                                  std::move_only_function<void()> body);

// The full name given to spawn_named; empty on threads not started by it.
std::string current_thread_name();

// The name the OS gets: cut at 15 bytes on a UTF-8 scalar boundary (and at an embedded NUL),
// "quartzNook overlay" becoming "quartzNook over".
std::string os_thread_name_for(std::string_view name);

}  // namespace qn
