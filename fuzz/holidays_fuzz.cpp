// The public holidays service's answer: any bytes through the holiday list reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clock/holiday_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qn::clock::read_holidays(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
