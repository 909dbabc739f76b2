#pragma once
// The frame key: a 64-bit FNV-1a hash of everything a frame shows that can change without an
// animation. The tick paints only when it differs from the key of the last painted frame (or
// something animates), so every input that a painter draws must be fed here.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace qn::notch {

// FNV-1a over the fields in a fixed order; strings carry their length so neighbours cannot blur.
class FrameKey {
 public:
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ULL;
  }
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void add(T v) {
    bytes(&v, sizeof v);
  }
  void add(std::string_view s) {
    add(static_cast<uint64_t>(s.size()));
    bytes(s.data(), s.size());
  }
  // Never 0: 0 in paint_hash forces a repaint.
  uint64_t value() const { return h_ == 0 ? 1 : h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace qn::notch
