#pragma once
// Standard base64 (RFC 4648 alphabet A-Z a-z 0-9 + /) with "=" padding, strict both ways: padding is
// required to a multiple of four characters and the unused low bits of the last character must be zero,
// so every byte string has exactly one accepted text.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Errors, with the offending byte's value in decimal and its offset from 0:
//   "Invalid symbol {byte}, offset {offset}."   a byte outside the alphabet, or "=" before the end
//   "Invalid input length: {length}"            a lone character left over (it holds no whole byte)
//   "Invalid last symbol {byte}, offset {offset}."  non-zero unused bits in the last character
//   "Invalid padding"                           padding missing, short or too long
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace qn
