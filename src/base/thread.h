#pragma once
// Named threads. The operating system keeps at most 15 bytes of a thread's name, too few for
// names like "quartzNook localsend-conn", so the full name is kept here as well and the OS gets
// a prefix that is still valid UTF-8.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace qn {

// Starts `body` on a new thread that carries `name`. A failure to create the thread (the
// std::system_error that std::thread throws) is returned as its error code. `body` must not
// throw: no exception crosses a thread boundary, and one that escapes ends the process.
[[nodiscard]] std::expected<std::thread, std::error_code> spawn_named(std::string name, std::function<void()> body);

// The full name given to spawn_named; empty on threads not started by it.
std::string current_thread_name();

// The name the OS gets: cut at 15 bytes on a UTF-8 scalar boundary (and at an embedded NUL),
// "quartzNook overlay" becoming "quartzNook over".
std::string os_thread_name_for(std::string_view name);

}  // namespace qn
