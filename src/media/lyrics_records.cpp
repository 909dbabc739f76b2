/*
 * Turns the services' JSON text into the record structs. Each read_ function names the type it
 * expects and passes the text to json::read; the read_value overloads share one template that
 * takes the field list from the type's json_record.
 */
#include "media/lyrics_records.h"

#include <tuple>

namespace qn::media {
namespace {

// A new record type needs its own json_record overload for the table and its own read_value below,
// because this template is local to the file.
template <class T>
json::Status read_object(const json::Value& v, T& out) {
  static constexpr auto table = json_record(json::Tag<T>{});
  // Must come before read_record, which would also accept an array.
  if (v.kind != json::Value::Kind::Object) {
    return std::unexpected(json::invalid_type(v, "struct " + std::string(table.name)));
  }
  // Unpacks the table's tuple of fields into separate arguments for read_record.
  return std::apply([&](const auto&... f) { return json::read_record(v, out, table.name, f...); }, table.fields);
}

}  // namespace

json::Status read_value(const json::Value& v, LrcLibRecord& out) { return read_object(v, out); }
json::Status read_value(const json::Value& v, NetEaseArtist& out) { return read_object(v, out); }
json::Status read_value(const json::Value& v, NetEaseSong& out) { return read_object(v, out); }
json::Status read_value(const json::Value& v, NetEaseSearchResult& out) { return read_object(v, out); }
json::Status read_value(const json::Value& v, NetEaseSearchResp& out) { return read_object(v, out); }
json::Status read_value(const json::Value& v, NetEaseLrcBody& out) { return read_object(v, out); }
json::Status read_value(const json::Value& v, NetEaseLyricResp& out) { return read_object(v, out); }

std::expected<LrcLibRecord, json::Error> read_lrclib_record(std::string_view text) {
  return json::read<LrcLibRecord>(text);
}

std::expected<std::vector<LrcLibRecord>, json::Error> read_lrclib_search(std::string_view text) {
  return json::read<std::vector<LrcLibRecord>>(text);
}

std::expected<NetEaseSearchResp, json::Error> read_netease_search(std::string_view text) {
  return json::read<NetEaseSearchResp>(text);
}

std::expected<NetEaseLyricResp, json::Error> read_netease_lyric(std::string_view text) {
  return json::read<NetEaseLyricResp>(text);
}

}  // namespace qn::media
