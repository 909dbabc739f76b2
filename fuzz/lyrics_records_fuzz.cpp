// The lyrics services' JSON answers: any bytes, through the four record readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/lyrics_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::media::read_lrclib_record(text);
  (void)qn::media::read_lrclib_search(text);
  (void)qn::media::read_netease_search(text);
  (void)qn::media::read_netease_lyric(text);
  return 0;
}
