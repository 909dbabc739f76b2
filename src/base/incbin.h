#pragma once
// Files compiled into the program: the assembler pulls the file's bytes into read-only data
// (.incbin), so nothing is read from disk at run time. QN_INCBIN(name, "/full/path") at namespace
// scope in one source file declares name_begin and name_end; a zero byte follows the data, and
// the data starts 16-byte aligned.
#include <cstddef>
#include <cstdint>
#include <span>

#define QN_INCBIN(name, path)                          \
  __asm__(".section .rodata\n"                         \
          ".balign 16\n"                               \
          ".global " #name "_begin\n" #name "_begin:\n" \
          ".incbin \"" path "\"\n"                     \
          ".global " #name "_end\n" #name "_end:\n"     \
          ".byte 0\n"                                  \
          ".previous\n");                              \
  extern "C" const std::uint8_t name##_begin[];        \
  extern "C" const std::uint8_t name##_end[];

namespace qn {

inline std::span<const std::uint8_t> incbin_bytes(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace qn
