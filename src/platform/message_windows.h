#pragma once
// Named hidden windows that another process of the same user can find and post a message to: the
// running instance's address for a second start of the program.
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace qn::platform {

struct WindowMessage {
  uint32_t id = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  bool operator==(const WindowMessage&) const = default;
};

// The owning side of a named window. The name stays taken until this object is gone.
class MessageWindow {
 public:
  virtual ~MessageWindow() = default;
  // Poll it for POLLIN next to the overlay's other inputs: it becomes readable when posted messages
  // may be waiting, and stays readable until drain() has taken them. The same descriptor for the
  // window's life.
  virtual int fd() const = 0;
  // The messages posted since the last call, oldest first. Never blocks.
  virtual std::vector<WindowMessage> drain() = 0;
};

class MessageWindows {
 public:
  virtual ~MessageWindows() = default;
  // Creates the window `name`; fails when a live window of that name exists.
  [[nodiscard]] virtual std::expected<std::unique_ptr<MessageWindow>, std::error_code> create(
      std::string_view name) = 0;
  // Whether a live window of that name, owned by this user, exists now.
  virtual bool find(std::string_view name) = 0;
  // Posts one message to the window `name` without waiting for it to be handled.
  [[nodiscard]] virtual std::expected<void, std::error_code> post(std::string_view name, uint32_t id, uint64_t wparam,
                                                                  int64_t lparam) = 0;
};

// The running system's named windows, for this user.
[[nodiscard]] std::unique_ptr<MessageWindows> make_message_windows();

}  // namespace qn::platform
