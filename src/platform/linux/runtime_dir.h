#pragma once
// The per-user folder that holds the single-instance lock and the message-window sockets.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/environment.h"

namespace qn::platform::linux_impl {

// $XDG_RUNTIME_DIR/quartzNook when the runtime folder is usable (absolute, a folder owned by this
// user), else <temp>/quartzNook-<uid>. The folder is created owner-only; an existing one must be a
// real folder (not a link) owned by this user without group or other access, since the temporary
// folder is shared and anyone could have made that name first.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> private_runtime_dir(const EnvLookup& env);

// Names of locks and windows become file names: only letters, digits, '.', '_' and '-', not
// starting with a dot, at most 64 bytes.
bool valid_object_name(std::string_view name);

}  // namespace qn::platform::linux_impl
