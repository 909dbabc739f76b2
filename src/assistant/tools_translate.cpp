/*
 * Translates a text by asking two web services in turn and reading their differently shaped JSON
 * answers. Each parser returns nothing for a body of the wrong shape or a blank translation, and
 * translate treats that like a failed fetch. The second service is therefore asked only when the
 * first yields no usable text.
 */
#include "assistant/tools_translate.h"

#include "base/json/value.h"
#include "base/unicode.h"

namespace qn::assistant {

// The translation arrives in pieces: [[["Halo ","Hello "],["dunia","world"]],null,"en"] joins to
// "Halo dunia" with the source "en".
std::optional<Translation> parse_primary_translation(std::string_view body) {
  const auto doc = json::parse(body);
  if (!doc || doc->kind != json::Value::Kind::Array) return std::nullopt;
  const json::Value* pieces = json::find_item(*doc, 0);
  if (pieces == nullptr || pieces->kind != json::Value::Kind::Array) return std::nullopt;
  std::string joined;
  for (const json::Value& piece : pieces->items) {
    const json::Value* first = json::find_item(piece, 0);
    // A piece whose first element is missing or not a string adds nothing, and the others still
    // count.
    if (first != nullptr && first->kind == json::Value::Kind::String) joined += first->text;
  }
  // Trimmed only after joining, because the blanks at the ends of the pieces separate sentences
  // and words.
  const std::string_view trimmed = trim_white_space(joined);
  if (trimmed.empty()) return std::nullopt;
  const json::Value* source = json::find_item(*doc, 2);
  return Translation{std::string(trimmed),
                     source != nullptr && source->kind == json::Value::Kind::String ? source->text : "auto"};
}

std::optional<std::string> parse_secondary_translation(std::string_view body) {
  const auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  const json::Value* data = json::find_member(*doc, "responseData");
  const json::Value* text = data != nullptr ? json::find_member(*data, "translatedText") : nullptr;
  if (text == nullptr || text->kind != json::Value::Kind::String) return std::nullopt;
  const std::string_view trimmed = trim_white_space(text->text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<Translation> translate(http::HttpClient& agent, const TranslateRoots& roots, std::string_view text,
                                     std::string_view target) {
  const std::string first_url =
      roots.primary + "/translate_a/single?" +
      http::query_string({{"client", "gtx"}, {"sl", "auto"}, {"tl", target}, {"dt", "t"}, {"q", text}});
  if (const auto body = http::fetch_text(agent, http::Request{.url = first_url}, TRANSLATE_BODY_LIMIT)) {
    if (auto translation = parse_primary_translation(*body)) return translation;
  }
  // This service takes both languages in one field: the target "id" gives "autodetect|id".
  const std::string langpair = "autodetect|" + std::string(target);
  const std::string second_url = roots.secondary + "/get?" + http::query_string({{"q", text}, {"langpair", langpair}});
  if (const auto body = http::fetch_text(agent, http::Request{.url = second_url}, TRANSLATE_BODY_LIMIT)) {
    // The second parser reads no source language, so the result always says "auto".
    if (auto translated = parse_secondary_translation(*body)) return Translation{std::move(*translated), "auto"};
  }
  return std::nullopt;
}

}  // namespace qn::assistant
