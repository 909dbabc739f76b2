#pragma once
#include <cerrno>
#include <system_error>

namespace qn::platform::posix_impl {

// The error the last failed system call left in errno.
inline std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace qn::platform::posix_impl
