/*
 * Encodes three bytes at a time into four symbols, and decodes in two stages: the whole text is
 * checked for symbols, length and padding before any byte is produced. The bit loop can therefore
 * rely on valid symbols, and only the unused bits of the last one remain to be tested.
 */
#include "base/base64.h"

#include <fmt/format.h>

namespace qn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet. "=" also gives -1, so the decoder must test for padding first.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 4D 61 6E, which splits into 19, 22, 5, 46 and gives "TWFu".
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    // Eight bits fill one symbol and two bits of the next, the rest being zero: "M" gives "TQ==".
    uint32_t v = uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text) {
  // The symbols run up to the first "="; from there on only "=" may follow.
  size_t symbols = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      symbols = i;
      break;
    }
    if (symbol_value(c) < 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
  }
  for (size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') {
      // A symbol after padding: the "=" that came too early is the fault.
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<int>('='), symbols));
    }
  }
  size_t padding = text.size() - symbols;
  if (symbols % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", text.size()));
  // The outer remainder turns 4 into 0 for text made of whole groups.
  size_t needed = (4 - symbols % 4) % 4;
  if (padding != needed) return std::unexpected(std::string("Invalid padding"));

  std::vector<uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    // Old bits are shifted out at the top, which is harmless: at most 12 bits are pending here.
    acc = (acc << 6) | static_cast<uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Four bits are left after two symbols, two after three. "TR==" leaves 0001 and is refused with
  // symbol 82, offset 1.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    unsigned char last = static_cast<unsigned char>(text[symbols - 1]);
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", last, symbols - 1));
  }
  return out;
}

}  // namespace qn
