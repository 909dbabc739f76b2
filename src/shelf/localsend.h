#pragma once
// The LocalSend v2 records as the shelf reads and writes them: the device record carried in
// multicast datagrams and HTTP bodies, the prepare-upload offer and its reply, and this run's own
// fingerprint. Pure functions over byte strings; any thread may call them.
//
// Reading is strict (shelf peers are outside input): one JSON value and nothing but white space
// after it, exact keys, a known key given twice fails, unknown members are skipped, numbers only as
// integer literals in range. Each record is also read from an array holding its fields in order.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json/value.h"

namespace qn::shelf {

struct DeviceInfo {
  std::string alias;
  std::string version;
  std::string device_model;  // "deviceModel"; a missing or null one reads as ""
  std::string device_type;   // "deviceType"; a missing or null one reads as ""
  std::string fingerprint;
  uint16_t port = 0;
  std::string protocol;  // "http" or "https"
  bool download = false;
  std::optional<bool> announce;  // only in multicast datagrams
  bool operator==(const DeviceInfo&) const = default;
};

struct PrepareInfo {
  std::string alias;
  bool operator==(const PrepareInfo&) const = default;
};

struct PrepareFileMeta {
  std::string file_name;  // "fileName"
  uint64_t size = 0;
  std::string file_type;  // "fileType", a MIME type
  std::optional<std::string> preview;
  bool operator==(const PrepareFileMeta&) const = default;
};

// A prepare-upload body: an offer of files, keyed by the sender's file ids.
struct PrepareUploadReq {
  std::optional<PrepareInfo> info;
  std::map<std::string, PrepareFileMeta> files;
  bool operator==(const PrepareUploadReq&) const = default;
};

// Empty when the bytes are not a valid device record.
std::optional<DeviceInfo> parse_device_info(std::string_view bytes);
// An offer's files beyond `max_files` distinct ids are read but not kept: one more than that stands
// for them all (the offer is refused as too large).
std::optional<PrepareUploadReq> parse_prepare_upload_req(std::string_view bytes, size_t max_files = 1000);

// Whether a step towards a value names one of a record's fields: one of `keys` in its object form,
// or one of its first keys.size() items, and the one after them that makes an array too long, in
// its array form. What the readers of peers' bodies build: nothing the records do not read.
bool record_step(const json::PathStep& step, std::span<const std::string_view> keys);

// Compact JSON in the record's field order; "announce" only when present.
void write_device_info_json(const DeviceInfo& info, std::string& out);
std::string device_info_json(const DeviceInfo& info);

// This computer's record: version "2.0", model "Windows Notch", type "desktop", protocol "http",
// no downloads. A blank alias is announced as "Cubby", as the configuration loader reads one.
DeviceInfo own_device_info(std::string_view alias, std::string_view fingerprint, uint16_t port,
                           std::optional<bool> announce);

// {"sessionId":S,"files":{F:T,...}}.
std::string write_prepare_upload_reply(std::string_view session_id, const std::map<std::string, std::string>& tokens);

// The sum of the offered sizes; a sum past the u64 range stays at its maximum.
uint64_t total_offer_size(const std::map<std::string, PrepareFileMeta>& files);

// "qn" + 16 hex digits of (t XOR pid << 20) + 8 hex digits of pid, t being the nanoseconds since
// 1970 (wrapping) or 0x5A5A1234 for a clock before 1970: 26 characters.
std::string own_fingerprint(std::optional<uint64_t> unix_nanos, uint32_t pid);
// The same from the system clock and this process, made once per run by start_shelf.
std::string own_fingerprint();

}  // namespace qn::shelf
