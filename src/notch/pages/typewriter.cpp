#include "notch/pages/typewriter.h"

#include "base/unicode.h"
#include "base/utf.h"

namespace qn::notch {

TypewriterReach Typewriter::reach(std::string_view answer, int64_t words) {
  if (words < 1) words = 1;
  if (words == found_words_) return found_;
  const TypewriterReach whole{answer.size(), word_start_, false};
  if (done_) return whole;
  while (pos_ < answer.size()) {
    const size_t at = pos_;
    const bool space = is_white_space(*decode_utf8(answer, pos_));
    if (!space && !in_word_) {
      ++started_;
      word_start_ = at;
    }
    const bool ends_word = space && in_word_;
    in_word_ = !space;
    if (ends_word && started_ == words) {
      // The word ends here; only when another word follows is anything still to come. The white
      // space up to it is passed over once, so the next call starts at that word.
      size_t next = pos_;
      while (next < answer.size()) {
        size_t after = next;
        if (!is_white_space(*decode_utf8(answer, after))) break;
        next = after;
      }
      pos_ = next;
      found_words_ = words;
      if (next >= answer.size()) {
        done_ = true;
        found_ = {answer.size(), word_start_, false};
      } else {
        found_ = {at, word_start_, true};
      }
      return found_;
    }
  }
  done_ = true;
  found_words_ = words;
  found_ = {answer.size(), word_start_, false};
  return found_;
}

}  // namespace qn::notch
