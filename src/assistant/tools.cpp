/*
 * Expires cached tool answers, recognises price questions, and gives the tool set without services
 * its search text, which is the trimmed prompt with the history ignored.
 */
#include "assistant/tools.h"

#include "assistant/words.h"
#include "base/unicode.h"

namespace qn::assistant {
namespace {

constexpr std::string_view PRICE_WORDS[] = {"harga", "menu", "tarif", "biaya", "ongkir", "promo", "diskon", "tiket"};

}  // namespace

void purge_tool_cache(ToolCache& cache, Instant now) {
  std::erase_if(cache, [&](const auto& entry) {
    const Instant stored = entry.second.stored_at;
    // Testing the order first keeps the subtraction from giving a negative age.
    return stored <= now && now - stored >= TOOL_CACHE_MAX_AGE;
  });
}

bool is_price_question(std::string_view text) { return contains_any(to_lower_full(text), PRICE_WORDS); }

std::string AbsentTools::search_query(std::string_view prompt, std::span<const ChatTurn>) {
  return std::string(trim_white_space(prompt));
}

}  // namespace qn::assistant
