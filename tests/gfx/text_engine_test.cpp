// The Pango text engine: embedded fonts, collections, metrics, trimming, repair, quiet logs.

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/canvas.h"
#include "gfx/text.h"

namespace qn::gfx {
namespace {

// Unwraps the result of create. A failure is recorded against the calling test and comes back as
// null; passing false leaves the embedded fonts out.
std::shared_ptr<TextEngine> engine(bool embedded = true) {
  auto e = TextEngine::create(embedded);
  EXPECT_TRUE(e.has_value());
  return e ? *e : nullptr;
}

TEST(TextEngine, EmbeddedFamiliesResolveToTheEmbeddedFonts) {
  auto e = engine();
  ASSERT_TRUE(e->has_embedded_collection());
  EXPECT_EQ(e->embedded_families(), (std::vector<std::string>{"Geist", "Geist Mono"}));
  for (const char* family : {"Geist", "Geist Mono"}) {
    auto f = e->create_format(family, FontCollection::Embedded, 13, 600);
    ASSERT_TRUE(f);
    // A format alone does not prove that the font was found, as the system lookup below also gives
    // one for a family it does not know. So the family is asked back from the format.
    EXPECT_EQ(e->resolved_family(**f), family);
  }
  // The system collection does not know them: the default sans-serif stands in.
  auto sys = e->create_format("Geist", FontCollection::System, 13, 400);
  ASSERT_TRUE(sys);
  EXPECT_NE(e->resolved_family(**sys), "Geist");
}

TEST(TextEngine, WithoutEmbeddedFontsThereIsOnlyTheSystemCollection) {
  auto e = engine(false);
  EXPECT_FALSE(e->has_embedded_collection());
  EXPECT_TRUE(e->embedded_families().empty());
  // A request for the embedded collection fails here instead of falling back to the system fonts.
  EXPECT_FALSE(e->create_format("Geist", FontCollection::Embedded, 13, 400));
}

TEST(TextEngine, GeistMonoAdvanceIsExactlySixTenthsOfTheSize) {
  auto e = engine();
  for (float size : {11.5f, 13.0f, 13.5f, 15.0f}) {
    for (std::uint32_t weight : {400u, 500u, 600u, 700u}) {
      auto f = *e->create_format("Geist Mono", FontCollection::Embedded, size, weight);
      auto layout = e->create_layout("0123456789", *f, 500, 40);
      ASSERT_TRUE(layout);
      auto m = layout->metrics();
      ASSERT_TRUE(m);
      // Ten digits at size 11.5 are 10 * 6.9 = 69 wide. Advances rounded to whole pixels would
      // give 70, far outside the tolerance, which covers the whole run and not one digit.
      EXPECT_NEAR(m->width, 10 * 0.6 * size, 0.01) << size << " " << weight;
    }
  }
}

TEST(TextEngine, WeightsAreDistinctNamedInstances) {
  auto e = engine();
  // Starting from 0, the first weight just needs some width. After that the comparison is strict,
  // so two weights served by the same instance would measure equal and fail.
  float previous = 0;
  for (std::uint32_t weight : {400u, 500u, 600u, 700u}) {
    auto f = *e->create_format("Geist", FontCollection::Embedded, 20, weight);
    auto w = e->create_layout("Mengisi daya", *f, 500, 40)->metrics()->width;
    EXPECT_GT(w, previous) << weight;  // heavier instances are wider
    previous = w;
  }
}

TEST(TextEngine, TrailingWhitespaceIsMeasuredSeparately) {
  auto e = engine();
  auto f = *e->create_format("Geist Mono", FontCollection::Embedded, 10, 400);
  auto m = *e->create_layout("ab  ", *f, 500, 40)->metrics();
  // At size 10 each character advances 6: the two letters make 12, and the two blanks bring the
  // full width to 24.
  EXPECT_NEAR(m.width, 12, 0.01);
  EXPECT_NEAR(m.width_including_trailing_whitespace, 24, 0.01);
  EXPECT_GT(m.height, 10);
  EXPECT_EQ(m.line_count, 1);
}

TEST(TextEngine, NoWrapStaysOnOneLineAndTrimmingCutsWithAnEllipsis) {
  auto e = engine();
  auto f = *e->create_format("Geist", FontCollection::Embedded, 12.5, 600);
  const std::string text = "Terkirim ke perangkat dengan nama yang sangat panjang sekali";
  auto plain = *e->create_layout(text, *f, 80, 20);
  auto pm = *plain.metrics();
  EXPECT_EQ(pm.line_count, 1);
  // The box is 80 wide, so this also shows that metrics report the text's own extent and not the
  // box.
  EXPECT_GT(pm.width, 200);  // not wrapped, not cut

  // Trimming is set on the format, so both `cut` and `wrapped` are made with it, while `plain` was
  // measured before.
  f->set_trimming(Trimming::EllipsisCharacter);
  auto cut = *e->create_layout(text, *f, 80, 20);
  auto cm = *cut.metrics();
  EXPECT_EQ(cm.line_count, 1);
  EXPECT_LE(cm.width, 80.01f);
  EXPECT_GT(cm.width, 50);  // the real trimmed text, not an empty or padded box

  auto wrapped = *e->create_layout(text, *f, 80, 34);
  // Wrapping is switched on the layout itself after it was made, and the metrics read next have to
  // reflect it.
  wrapped.set_word_wrapping(WordWrapping::Wrap);
  auto wm = *wrapped.metrics();
  EXPECT_EQ(wm.line_count, 2);  // two lines fit in 34 px, the second ends with the ellipsis
  EXPECT_LE(wm.width, 80.01f);
}

TEST(TextEngine, InvalidUtf8IsRepairedBeforeLayout) {
  auto e = engine();
  auto f = *e->create_format("Geist", FontCollection::Embedded, 12, 400);
  // The literal is split because a hex escape takes every hex digit that follows, and 'c' is one:
  // joined, it would read as a single escape \xfec.
  auto layout = e->create_layout("ab\xff\xfe" "c", *f, 100, 20);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(g_utf8_validate(layout->text().data(), static_cast<gssize>(layout->text().size()), nullptr));
  EXPECT_EQ(layout->text().substr(0, 2), "ab");
  // These are the UTF-8 bytes of U+FFFD, the replacement character. How many of them stand for the
  // two bad bytes is left open.
  EXPECT_NE(layout->text().find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(layout->text().back(), 'c');
}

TEST(TextEngine, SymbolsMissingFromGeistStillGetGlyphs) {
  auto e = engine();
  auto f = *e->create_format("Geist", FontCollection::Embedded, 14, 500);
  for (const char* s : {"\u26A1", "\u23F1", "\u21BB", "\u266A", "\u258D", "\u6587"}) {
    // Zero unknown glyphs means that some font drew the symbol in place of a missing-glyph box;
    // which font it was is not checked.
    EXPECT_EQ(e->create_layout(s, *f, 100, 20)->metrics()->unknown_glyphs, 0) << s;
  }
}

TEST(TextEngine, GlibWarningsNeverReachStandardError) {
  // GLib prints both kinds of message to standard error by default. The engine is built before the
  // capture starts, so the comparison covers just the two calls.
  auto e = engine();
  ::testing::internal::CaptureStderr();
  g_warning("this must stay quiet");
  g_message("and this");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TextEngine, InjectedFailures) {
  auto e = engine();
  // An injected failure is used up by the next call of its kind: the same create_format call fails
  // once and then succeeds. Layout and metrics follow the same pattern, and a failed metrics call
  // leaves the layout usable.
  e->inject_failure(TextFailPoint::Format);
  EXPECT_FALSE(e->create_format("Geist", FontCollection::Embedded, 12, 400));
  auto f = *e->create_format("Geist", FontCollection::Embedded, 12, 400);
  e->inject_failure(TextFailPoint::Layout);
  EXPECT_FALSE(e->create_layout("x", *f, 10, 10));
  auto layout = *e->create_layout("x", *f, 10, 10);
  e->inject_failure(TextFailPoint::Metrics);
  EXPECT_FALSE(layout.metrics());
  EXPECT_TRUE(layout.metrics());
}

}  // namespace
}  // namespace qn::gfx
