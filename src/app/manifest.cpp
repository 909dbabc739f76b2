/*
 * Turns the two JSON texts of a release manifest into records, both through one template that
 * picks the field table by type. Base64 decoding and the signature check are not done here:
 * parse_envelope hands both strings over as they stand.
 */
#include "app/manifest.h"

#include "base/json/record.h"

namespace qn::app {

constexpr auto json_record(json::Tag<Envelope>) {
  using json::field, json::required;
  return json::record("Envelope", field("payload", &Envelope::payload, required),
                      field("sig", &Envelope::sig, required));
}

constexpr auto json_record(json::Tag<Release>) {
  using json::field, json::required;
  return json::record("Release", field("version", &Release::version, required),
                      field("download_url", &Release::download_url, required),
                      field("sha256", &Release::sha256, required),
                      field("changelog", &Release::changelog, required));
}

namespace {

template <class T>
[[nodiscard]] std::expected<T, std::string> read_record(std::string_view text) {
  auto value = json::read<T>(text);
  if (!value) return std::unexpected(value.error().message());
  // The record is moved out of the result, so its strings are not copied.
  return *std::move(value);
}

}  // namespace

std::expected<Envelope, std::string> parse_envelope(std::string_view text) { return read_record<Envelope>(text); }

std::expected<Release, std::string> parse_release(std::string_view text) { return read_record<Release>(text); }

}  // namespace qn::app
