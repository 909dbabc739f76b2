// The text helpers: family resolution, the format cache and its key, layouts and extents.

#include <gtest/gtest.h>

#include <string>

#include "notch/text.h"

namespace qn::notch {
namespace {

TextContext context(bool embedded = true) {
  auto t = create_text_context(embedded);
  EXPECT_TRUE(t.has_value());
  return t ? std::move(*t) : TextContext{};
}

TEST(TextHelpers, SizeKeyRoundsToTenthsHalvesAwayAndRaisesToOne) {
  struct Case {
    float size;
    std::uint32_t key;
  };
  const Case cases[] = {{13.49f, 135}, {13.5f, 135}, {13.4f, 134}, {0.0f, 10}, {-4.0f, 10}, {0.96f, 10},
                        {1.06f, 11}, {1.25f, 13}, {1e12f, UINT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(size_key(c.size), c.key) << c.size;
}

TEST(TextHelpers, FamilyResolutionWithAndWithoutEmbeddedFonts) {
  const TextContext with = context(true);
  const TextContext without = context(false);
  struct Case {
    const char* requested;
    const TextContext* ctx;
    const char* family;
    bool embedded;
  };
  const Case cases[] = {
      {"Geist", &with, "Geist", true},
      {"geist mono", &with, "geist mono", true},   // ASCII case ignored, name unchanged
      {" Geist ", &with, " Geist ", false},        // not a listed family: system, unchanged
      {"Segoe UI", &with, "Segoe UI", false},
      {"Geist", &without, "Segoe UI", false},
      {" Geist Mono ", &without, "Segoe UI", false},
      {"GEIST", &without, "Segoe UI", false},
      {"DejaVu Sans", &without, "DejaVu Sans", false},
  };
  for (const auto& c : cases) {
    const ResolvedFamily r = resolve_family(*c.ctx, c.requested);
    EXPECT_EQ(r.family, c.family) << "'" << c.requested << "'";
    EXPECT_EQ(r.embedded, c.embedded) << "'" << c.requested << "'";
  }
}

TEST(TextHelpers, CacheSharesFormatsBySizeKey) {
  TextContext t = context();
  auto a = get_text_format(t, "Geist", 13.49f, 500);
  auto b = get_text_format(t, "Geist", 13.5f, 500);
  auto c = get_text_format(t, "Geist", 13.4f, 500);
  auto d = get_text_format(t, "Geist", 13.5f, 600);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_FLOAT_EQ((*b)->size(), 13.49f);  // made for the first request, shared with the second
  EXPECT_NE(a->get(), c->get());
  EXPECT_NE(b->get(), d->get());
  EXPECT_EQ(t.formats.size(), 3u);
  // Size 0 is size 1, with key 10.
  auto zero = get_text_format(t, "Geist", 0, 400);
  ASSERT_TRUE(zero);
  EXPECT_FLOAT_EQ((*zero)->size(), 1.0f);
  EXPECT_TRUE(t.formats.contains(FormatKey{"Geist", 10, 400}));
}

TEST(TextHelpers, TheNinetySeventhFormatEmptiesTheCache) {
  TextContext t = context();
  for (int i = 0; i < 96; ++i) ASSERT_TRUE(get_text_format(t, "Geist", 8.0f + 0.1f * i, 400));
  EXPECT_EQ(t.formats.size(), 96u);
  ASSERT_TRUE(get_text_format(t, "Geist", 8.0f, 400));  // a hit: nothing changes
  EXPECT_EQ(t.formats.size(), 96u);
  ASSERT_TRUE(get_text_format(t, "Geist Mono", 20, 700));
  EXPECT_EQ(t.formats.size(), 1u);
  EXPECT_TRUE(t.formats.contains(FormatKey{"Geist Mono", 200, 700}));
}

TEST(TextHelpers, FormatsComeFromTheCollectionTheRuleChose) {
  TextContext with = context(true);
  auto embedded = *get_text_format(with, "Geist", 13, 600);
  EXPECT_EQ(embedded->collection(), gfx::FontCollection::Embedded);
  EXPECT_EQ(with.text_factory->resolved_family(*embedded), "Geist");
  auto spaced = *get_text_format(with, " Geist ", 13, 600);
  EXPECT_EQ(spaced->collection(), gfx::FontCollection::System);
  EXPECT_NE(with.text_factory->resolved_family(*spaced), "Geist");  // fontconfig may not fold it back

  TextContext without = context(false);
  auto fallback = *get_text_format(without, "Geist", 13, 600);
  EXPECT_EQ(fallback->family(), "Segoe UI");
  EXPECT_EQ(fallback->collection(), gfx::FontCollection::System);
  EXPECT_NE(without.text_factory->resolved_family(*fallback), "Geist");
}

TEST(TextHelpers, AFailedFormatIsNotCached) {
  TextContext t = context();
  t.text_factory->inject_failure(gfx::TextFailPoint::Format);
  EXPECT_FALSE(get_text_format(t, "Geist", 12, 400));
  EXPECT_TRUE(t.formats.empty());
  EXPECT_TRUE(get_text_format(t, "Geist", 12, 400));
}

TEST(TextHelpers, LayoutsAndExtents) {
  TextContext t = context();
  auto mono = *get_text_format(t, "Geist Mono", 10, 400);
  auto layout = create_text_layout(t, "ab  ", *mono, 0, -5);  // maxima raised to 1
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->max_width(), 1.0f);
  EXPECT_EQ(layout->max_height(), 1.0f);
  const TextExtent e = text_extent(*layout);
  EXPECT_NEAR(e.width, 24, 0.01);  // trailing white space counts
  EXPECT_GT(e.height, 10);

  t.text_factory->inject_failure(gfx::TextFailPoint::Metrics);
  const TextExtent failed = text_extent(*layout);
  EXPECT_EQ(failed.width, 0);
  EXPECT_EQ(failed.height, 0);
}

TEST(TextHelpers, TrimmedLayoutsWrapAndEndWithAnEllipsis) {
  TextContext t = context();
  auto f = *get_text_format(t, "Geist", 12, 400);
  const std::string text = "Aktifkan di Pengaturan lalu seret file ke sini untuk kirim ke perangkat lain";
  auto trimmed = create_trimmed_layout(t, text, *f, 120, 32);
  ASSERT_TRUE(trimmed);
  auto m = *trimmed->metrics();
  EXPECT_EQ(m.line_count, 2);
  EXPECT_LE(m.width, 120.01f);
  // The cached format itself is untouched: it still lays out one line.
  auto plain = *create_text_layout(t, text, *f, 120, 32);
  EXPECT_EQ(plain.metrics()->line_count, 1);
}

TEST(TextHelpers, EllipsisTrimmingOnACachedFormatStaysForLaterUsers) {
  TextContext t = context();
  auto f = *get_text_format(t, "Geist", 12.5f, 600);
  set_ellipsis_trimming(*f);
  auto again = *get_text_format(t, "Geist", 12.5f, 600);
  auto layout = *create_text_layout(t, "Bluetooth tersambung ke perangkat yang jauh", *again, 60, 20);
  EXPECT_LE(text_extent(layout).width, 60.01f);
  EXPECT_EQ(layout.metrics()->line_count, 1);
}

// What a painter lays out every frame: the same text, format and box give the kept layout; any
// one of them changed gives a new layout, equal to one made afresh.
TEST(KeptTexts, KeepsALayoutUntilItsTextFormatOrBoxChanges) {
  TextContext t = context();
  KeptTexts kept;
  auto format = *get_text_format(t, "Geist", 13, 500);
  auto first = kept.lay_out(t, "Bandung", format, 200, 30);
  ASSERT_TRUE(first);
  auto again = kept.lay_out(t, "Bandung", format, 200, 30);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());
  // Kept layouts are not made again: a failing layout is not reached.
  t.text_factory->inject_failure(gfx::TextFailPoint::Layout, 1);
  ASSERT_TRUE(kept.lay_out(t, "Bandung", format, 200, 30));

  auto bigger = *get_text_format(t, "Geist", 15, 500);
  auto bold = *get_text_format(t, "Geist", 13, 700);
  auto expect_fresh = [&](std::string_view text, const std::shared_ptr<gfx::TextFormat>& f, float w, float h,
                          bool trimmed) {
    auto laid = kept.lay_out(t, text, f, w, h, trimmed);
    ASSERT_TRUE(laid) << text;
    EXPECT_NE(laid->get(), first->get()) << text;
    auto made = create_text_layout(t, text, *f, w, h);
    ASSERT_TRUE(made);
    const TextExtent e = text_extent(*made);
    EXPECT_EQ((*laid)->extent.width, e.width) << text;
    EXPECT_EQ((*laid)->extent.height, e.height) << text;
    EXPECT_EQ((*laid)->layout.text(), std::string(text));
    EXPECT_EQ((*laid)->layout.format().size(), f->size());
    EXPECT_EQ((*laid)->layout.format().weight(), f->weight());
    EXPECT_EQ((*laid)->layout.max_width(), made->max_width());
    EXPECT_EQ((*laid)->layout.trimming(), trimmed ? gfx::Trimming::EllipsisCharacter : gfx::Trimming::None);
  };
  // The first try of this one meets the pending failure: nothing is kept from it.
  EXPECT_FALSE(kept.lay_out(t, "Jakarta", format, 200, 30));
  expect_fresh("Jakarta", format, 200, 30, false);  // the text
  expect_fresh("Bandung", bigger, 200, 30, false);  // the size
  expect_fresh("Bandung", bold, 200, 30, false);    // the weight
  expect_fresh("Bandung", format, 40, 30, false);   // the width
  expect_fresh("Bandung", format, 200, 18, false);  // the height
  expect_fresh("Bandung", format, 200, 30, true);   // the layout's own trimming
  // Trimming set on the shared format afterwards reaches every layout made from it from then on.
  set_ellipsis_trimming(*format);
  auto trimmed_format = kept.lay_out(t, "Bandung", format, 200, 30);
  ASSERT_TRUE(trimmed_format);
  EXPECT_NE(trimmed_format->get(), first->get());
  EXPECT_EQ((*trimmed_format)->layout.trimming(), gfx::Trimming::EllipsisCharacter);
}

TEST(KeptTexts, KeepsAtMostItsLimitAndDropsTheOneUnusedLongest) {
  TextContext t = context();
  KeptTexts kept;
  auto format = *get_text_format(t, "Geist", 13, 500);
  auto oldest = *kept.lay_out(t, "0", format, 200, 30);
  auto used = *kept.lay_out(t, "1", format, 200, 30);
  for (size_t i = 2; i < KEPT_TEXTS_LIMIT; ++i) ASSERT_TRUE(kept.lay_out(t, std::to_string(i), format, 200, 30));
  EXPECT_EQ(kept.size(), KEPT_TEXTS_LIMIT);
  ASSERT_EQ(kept.lay_out(t, "0", format, 200, 30)->get(), oldest.get());  // "0" used again: "1" is the oldest now
  ASSERT_TRUE(kept.lay_out(t, "new", format, 200, 30));
  EXPECT_EQ(kept.size(), KEPT_TEXTS_LIMIT);
  EXPECT_EQ(kept.lay_out(t, "0", format, 200, 30)->get(), oldest.get());
  EXPECT_NE(kept.lay_out(t, "1", format, 200, 30)->get(), used.get());  // dropped, laid out anew
  EXPECT_EQ(used->layout.text(), "1");  // a layout handed out stays whole after it is dropped
}

}  // namespace
}  // namespace qn::notch
