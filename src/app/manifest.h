#pragma once
// The two JSON records of a release manifest: the signed envelope the update service answers with,
// and the release record inside its payload.
#include <expected>
#include <string>
#include <string_view>

#include "app/updater.h"

namespace qn::app {

struct Envelope {
  std::string payload;  // base64 of the release record's bytes
  std::string sig;      // base64 of the Ed25519 signature over exactly those bytes
};

// Strict JSON, object form with exactly these fields or an array of them in order; unknown fields are
// skipped, a repeated field is an error; only whitespace may follow. The error is the JSON reader's
// description ("… at line L column C").
[[nodiscard]] std::expected<Envelope, std::string> parse_envelope(std::string_view text);
[[nodiscard]] std::expected<Release, std::string> parse_release(std::string_view text);

}  // namespace qn::app
