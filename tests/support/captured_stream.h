#pragma once
// A temporary FILE* for code that writes to standard error, and its whole content read back.
#include <cstdio>
#include <string>

namespace qn::test {

inline std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

}  // namespace qn::test
