#pragma once
// In-process message windows: created windows and windows the test declares to exist, a scripted
// number of misses before find() sees them, and a record of every find and post.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/message_windows.h"

namespace qn::platform {

class FakeMessageWindows final : public MessageWindows {
 public:
  struct Posted {
    std::string name;
    WindowMessage message;
    bool operator==(const Posted&) const = default;
  };

  // Windows of "another process": they answer find and take posts, which land in `posted`.
  std::set<std::string> existing;
  // find() and post() miss this many times before they see any window (a starting instance that has
  // not made its window yet).
  int misses_before_found = 0;
  bool fail_create = false;
  bool fail_post = false;

  int find_calls = 0;
  std::vector<Posted> posted;

  FakeMessageWindows();
  ~FakeMessageWindows() override;

  [[nodiscard]] std::expected<std::unique_ptr<MessageWindow>, std::error_code> create(std::string_view name) override;
  bool find(std::string_view name) override;
  [[nodiscard]] std::expected<void, std::error_code> post(std::string_view name, uint32_t id, uint64_t wparam,
                                                          int64_t lparam) override;

  // Internal: the queues of windows made by create(), shared with them.
  struct Queue;

 private:
  bool visible(const std::string& name);
  std::map<std::string, std::shared_ptr<Queue>> created_;
};

}  // namespace qn::platform
