/*
 * Makes a uniquely named folder under the system's temporary directory, throwing when that fails,
 * and deletes it on destruction, ignoring removal errors.
 */
#include "scratch_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qn::test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qn-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qn::test
