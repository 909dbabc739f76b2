/*
 * Reads peers' JSON bytes into the shelf's records and writes replies and device records back as
 * compact JSON. Reading takes two steps: a sieve picks the paths the parser keeps, then
 * json::read_value fills a typed record from what is left. For an offer, OfferSieve already reads
 * each file during the parse, and parse_prepare_upload_req collects the finished map afterwards.
 * No state is shared between calls, but the field names are repeated in the json_record tables,
 * the key lists and the writers, which have to agree.
 */
#include "shelf/localsend.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/json/record.h"
#include "base/unicode.h"
#include "platform/process.h"

namespace qn::shelf {
namespace {

// The device record as it travels. Real LocalSend apps leave deviceModel and deviceType out (or
// send null), so those two are optional here; every other field but announce is required.
struct DeviceInfoWire {
  std::string alias, version;
  std::optional<std::string> device_model, device_type;
  std::string fingerprint;
  uint16_t port = 0;
  std::string protocol;
  bool download = false;
  std::optional<bool> announce;
};

// The order here is also the order of the array form, so moving or inserting a field changes which
// item it is read from; DEVICE_INFO_KEYS and DEVICE_INFO_FIELDS have to follow.
constexpr auto json_record(json::Tag<DeviceInfoWire>) {
  using json::field, json::required;
  return json::record(
      "DeviceInfo", field("alias", &DeviceInfoWire::alias, required),
      field("version", &DeviceInfoWire::version, required), field("deviceModel", &DeviceInfoWire::device_model),
      field("deviceType", &DeviceInfoWire::device_type), field("fingerprint", &DeviceInfoWire::fingerprint, required),
      field("port", &DeviceInfoWire::port, required), field("protocol", &DeviceInfoWire::protocol, required),
      field("download", &DeviceInfoWire::download, required), field("announce", &DeviceInfoWire::announce));
}
constexpr size_t DEVICE_INFO_FIELDS = 9;
// The sieve drops a member not named here before read_value runs, so a required field missing from
// this list would make object-form records fail.
constexpr std::string_view DEVICE_INFO_KEYS[] = {"alias", "version",  "deviceModel", "deviceType", "fingerprint",
                                                 "port",  "protocol", "download",    "announce"};
constexpr std::string_view OFFER_KEYS[] = {"info", "files"};
constexpr std::string_view PREPARE_INFO_KEYS[] = {"alias"};
constexpr std::string_view FILE_META_KEYS[] = {"fileName", "size", "fileType", "preview"};

// A flat record: its fields, nothing below them.
class RecordSieve final : public json::Sieve {
 public:
  explicit RecordSieve(std::span<const std::string_view> keys) : keys_(keys) {}
  bool keep(std::span<const json::PathStep> path) override { return path.size() == 1 && record_step(path[0], keys_); }

 private:
  std::span<const std::string_view> keys_;
};

void key(std::string& out, std::string_view k) {
  json::append_string(out, k);
  out += ':';
}

}  // namespace

constexpr auto json_record(json::Tag<PrepareInfo>) {
  return json::record("PrepareInfo", json::field("alias", &PrepareInfo::alias));
}

constexpr auto json_record(json::Tag<PrepareFileMeta>) {
  using json::field;
  return json::record("PrepareFileMeta", field("fileName", &PrepareFileMeta::file_name),
                      field("size", &PrepareFileMeta::size), field("fileType", &PrepareFileMeta::file_type),
                      field("preview", &PrepareFileMeta::preview));
}

namespace {

// An offer: "info" with its alias, and each file of "files" read into its record as soon as it is
// complete, so no file's tree outlives it and files past the limit leave nothing.
class OfferSieve final : public json::Sieve {
 public:
  explicit OfferSieve(size_t max_files) : max_files_(max_files) {}

  // Decides by depth: one step is "info" or "files", two are info's alias or a whole file, three
  // are a field of one file. Files are kept under object keys only, because the key is the file's
  // id.
  bool keep(std::span<const json::PathStep> path) override {
    if (path.size() == 1) return record_step(path[0], OFFER_KEYS);
    switch (part(path[0])) {
      case Part::Info:
        return path.size() == 2 && record_step(path[1], PREPARE_INFO_KEYS);
      case Part::Files:
        if (path.size() == 2) return path[1].in_object;
        return path.size() == 3 && record_step(path[2], FILE_META_KEYS);
      case Part::Other:
        return false;
    }
    return false;
  }

  // Consumes whole files only; info stays in the document for parse_prepare_upload_req. With
  // max_files_ 2, the ids a, b and c are stored (sizes 0, 1 and 2 pass the test), d is dropped,
  // and a repeated b still replaces its entry. A file that will be dropped is read first all the
  // same, so a malformed one is refused wherever it stands.
  Taken take(std::span<const json::PathStep> path, json::Value& value) override {
    if (path.size() != 2 || part(path[0]) != Part::Files) return Taken::No;
    PrepareFileMeta meta;
    if (!json::read_value(value, meta)) return Taken::Refused;
    // A later id replaces an earlier one; past the limit one more id stands for all the rest.
    if (files.size() <= max_files_ || files.contains(path[1].key)) files.insert_or_assign(path[1].key, std::move(meta));
    return Taken::Yes;
  }

  std::map<std::string, PrepareFileMeta> files;

 private:
  enum class Part : uint8_t { Info, Files, Other };
  static Part part(const json::PathStep& step) {
    // Relies on keep() letting only OFFER_KEYS through at the first step: a key other than "info"
    // counts as "files".
    if (step.in_object) return step.key == "info" ? Part::Info : Part::Files;
    return step.index == 0 ? Part::Info : step.index == 1 ? Part::Files : Part::Other;
  }
  size_t max_files_;
};

}  // namespace

bool record_step(const json::PathStep& step, std::span<const std::string_view> keys) {
  // With four keys, items 0 to 4 pass: item 4 is the surplus one that shows the array is too long.
  if (!step.in_object) return step.index <= keys.size();
  return std::find(keys.begin(), keys.end(), step.key) != keys.end();
}

std::optional<DeviceInfo> parse_device_info(std::string_view bytes) {
  RecordSieve sieve(DEVICE_INFO_KEYS);
  auto doc = json::parse(bytes, sieve);
  if (!doc) return std::nullopt;
  // The array form carries every field, announce included (as null when absent).
  if (doc->kind == json::Value::Kind::Array && doc->items.size() != DEVICE_INFO_FIELDS) return std::nullopt;
  DeviceInfoWire w;
  if (!json::read_value(*doc, w)) return std::nullopt;
  return DeviceInfo{std::move(w.alias),
                    std::move(w.version),
                    w.device_model.value_or(""),
                    w.device_type.value_or(""),
                    std::move(w.fingerprint),
                    w.port,
                    std::move(w.protocol),
                    w.download,
                    w.announce};
}

std::optional<PrepareUploadReq> parse_prepare_upload_req(std::string_view bytes, size_t max_files) {
  OfferSieve sieve(max_files);
  auto doc = json::parse(bytes, sieve);
  if (!doc) return std::nullopt;
  const json::Value* info = nullptr;
  const json::Value* files = nullptr;
  if (doc->kind == json::Value::Kind::Object) {
    for (const json::Member& m : doc->members) {
      // The pointer doubles as the seen mark. A second "files" has to fail the whole offer, since
      // the sieve collects the entries of both into one map.
      const json::Value** slot = m.key == "info" ? &info : m.key == "files" ? &files : nullptr;
      if (slot == nullptr) continue;
      if (*slot != nullptr) return std::nullopt;  // a key given twice
      *slot = &m.value;
    }
  } else if (doc->kind == json::Value::Kind::Array) {
    if (doc->items.empty() || doc->items.size() > 2) return std::nullopt;
    info = &doc->items[0];
    if (doc->items.size() == 2) files = &doc->items[1];
  } else {
    return std::nullopt;
  }

  PrepareUploadReq req;
  if (info != nullptr && info->kind != json::Value::Kind::Null) {
    PrepareInfo p;
    if (!json::read_value(*info, p)) return std::nullopt;
    req.info = std::move(p);
  }
  if (files != nullptr) {
    // The value left in the document serves only as a check of the shape: null or an array fails
    // the offer, while a missing "files" gives an empty map.
    if (files->kind != json::Value::Kind::Object) return std::nullopt;
    req.files = std::move(sieve.files);  // each file was read as it completed
  }
  return req;
}

void write_device_info_json(const DeviceInfo& info, std::string& out) {
  bool first = true;
  // Puts the comma in front of each member but the first. The members written by hand below add
  // their own comma, so none of them may come first.
  auto text = [&](std::string_view k, std::string_view v) {
    if (!first) out += ',';
    first = false;
    key(out, k);
    json::append_string(out, v);
  };
  out += '{';
  text("alias", info.alias);
  text("version", info.version);
  text("deviceModel", info.device_model);
  text("deviceType", info.device_type);
  text("fingerprint", info.fingerprint);
  out += ',';
  key(out, "port");
  out += fmt::format("{}", info.port);
  text("protocol", info.protocol);
  out += ',';
  key(out, "download");
  out += info.download ? "true" : "false";
  if (info.announce) {
    out += ',';
    key(out, "announce");
    out += *info.announce ? "true" : "false";
  }
  out += '}';
}

std::string device_info_json(const DeviceInfo& info) {
  std::string out;
  out.reserve(128);
  write_device_info_json(info, out);
  return out;
}

DeviceInfo own_device_info(std::string_view alias, std::string_view fingerprint, uint16_t port,
                           std::optional<bool> announce) {
  // Only the test is trimmed: " Desk " is announced with its spaces, while "   " becomes "Cubby".
  const std::string announced = trim_white_space(alias).empty() ? std::string("Cubby") : std::string(alias);
  return DeviceInfo{announced, "2.0",  "Windows Notch", "desktop", std::string(fingerprint),
                    port,      "http", false,           announce};
}

std::string write_prepare_upload_reply(std::string_view session_id, const std::map<std::string, std::string>& tokens) {
  std::string out;
  out.reserve(128);
  out += '{';
  key(out, "sessionId");
  json::append_string(out, session_id);
  out += ',';
  key(out, "files");
  out += '{';
  bool first = true;
  for (const auto& [id, token] : tokens) {
    if (!first) out += ',';
    first = false;
    key(out, id);
    json::append_string(out, token);
  }
  out += "}}";
  return out;
}

uint64_t total_offer_size(const std::map<std::string, PrepareFileMeta>& files) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  uint64_t sum = 0;
  // Compares with the room left instead of adding first, so the sum cannot wrap. At MAX - 5 a size
  // of 10 exceeds the room of 5 and gives MAX; from then on the room is 0 and the sum stays there.
  for (const auto& [id, meta] : files) sum = meta.size > MAX - sum ? MAX : sum + meta.size;
  return sum;
}

std::string own_fingerprint(std::optional<uint64_t> unix_nanos, uint32_t pid) {
  const uint64_t t = unix_nanos.value_or(0x5A5A1234ull);
  // The pid is widened before the shift so that its upper bits survive. Without a clock value, pid
  // 1 gives 0x5A5A1234 XOR 0x100000 = 0x5A4A1234, hence "qn000000005a4a123400000001".
  const uint64_t v = t ^ (uint64_t{pid} << 20);
  return fmt::format("qn{:016x}{:08x}", v, pid);
}

std::string own_fingerprint() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::optional<uint64_t> nanos;
  if (since_epoch.count() >= 0) {
    nanos = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  }
  return own_fingerprint(nanos, platform::own_process_id());
}

}  // namespace qn::shelf
