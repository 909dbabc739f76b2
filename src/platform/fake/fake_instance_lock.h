#pragma once
#include <string>
#include <vector>

#include "platform/instance_lock.h"

namespace qn::platform {

// Answers what the test set and records the names asked for.
class FakeInstanceLock final : public InstanceLock {
 public:
  InstanceRole role = InstanceRole::First;
  std::vector<std::string> acquired;

  InstanceRole acquire(std::string_view name) override {
    acquired.emplace_back(name);
    return role;
  }
};

}  // namespace qn::platform
