#pragma once
// How far a new answer has typed itself out: one more word every 48 ms. The typewriter keeps where
// it reached, so each frame looks only at the words that came into view since the last one, and an
// answer of any length costs the same per frame.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qn::notch {

// The first `words` words of an answer: shown = answer up to `cut` and " ▍" while `more` words are
// still to come; the whole answer when not.
struct TypewriterReach {
  size_t cut = 0;         // the first white space after the last word shown
  size_t word_start = 0;  // where that word starts
  bool more = false;
};

class Typewriter {
 public:
  // Words are runs between white space (Unicode White_Space). `words` at least 1; fewer words than
  // before, or another answer, must come after reset().
  TypewriterReach reach(std::string_view answer, int64_t words);
  void reset() { *this = Typewriter{}; }

 private:
  size_t pos_ = 0;          // the next byte to look at
  int64_t started_ = 0;     // words started before pos_
  size_t word_start_ = 0;   // where the last started word starts
  bool in_word_ = false;
  bool done_ = false;       // no word after the last one found
  int64_t found_words_ = 0;
  TypewriterReach found_;
};

}  // namespace qn::notch
