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

}  // namespace
}  // namespace qn::notch
