// The LocalSend records as they arrive from the LAN (multicast datagrams, register and
// prepare-upload bodies): both readers on the same bytes, and a device record that reads must
// read back the same after writing it. An offer read with a small file limit is the same offer cut
// to one file past the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shelf/localsend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto info = qn::shelf::parse_device_info(bytes)) {
    if (qn::shelf::parse_device_info(qn::shelf::device_info_json(*info)) != info) std::abort();
  }
  auto offer = qn::shelf::parse_prepare_upload_req(bytes);
  if (offer) (void)qn::shelf::total_offer_size(offer->files);
  auto cut = qn::shelf::parse_prepare_upload_req(bytes, 2);
  if (offer.has_value() != cut.has_value()) std::abort();
  if (offer && (offer->info != cut->info || cut->files.size() != std::min<size_t>(offer->files.size(), 3)))
    std::abort();
  return 0;
}
