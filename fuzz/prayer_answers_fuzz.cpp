// The prayer-times worker's answers: any bytes as an Aladhan schedule, as either geolocation answer,
// and as a time text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clock/prayer_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::clock::read_aladhan_times(text);
  (void)qn::clock::read_geolocation(text, qn::clock::GeoService::Primary);
  (void)qn::clock::read_geolocation(text, qn::clock::GeoService::Secondary);
  (void)qn::clock::parse_prayer_time(text);
  return 0;
}
