// Translation against loopback services: the first service's array, the fall-back to the second,
// and both failing.
#include "assistant/tools_translate.h"

#include <gtest/gtest.h>

#include "loopback.h"
#include "support/http_test_server.h"

namespace qn::assistant {
namespace {

using test::HttpTestServer;
using test::Reply;

TEST(PrimaryTranslation, PiecesJoinedAndTheSourceCode) {
  // The first string of each piece is the translation and the second the original. Pieces are
  // joined without a separator, so the blank in "Selamat " matters; the source code is the third
  // element of the outer array.
  EXPECT_EQ(parse_primary_translation(R"([[["Selamat ","Good ",null],["pagi","morning"]],null,"en",null])"),
            (Translation{"Selamat pagi", "en"}));
  // Pieces that are not non-empty arrays starting with a string add nothing.
  EXPECT_EQ(parse_primary_translation(R"([[[],["a"],[1,"x"],"b",null,[" c "]],null,7])"), (Translation{"a c", "auto"}));
  // With no third element the source language is reported as "auto", the same as for one that is
  // not a string.
  EXPECT_EQ(parse_primary_translation(R"([[["Hai"]]])"), (Translation{"Hai", "auto"}));
  // In order: a text of blanks only, an empty array, an object, a first element that is no array,
  // text after the JSON, and no input at all.
  for (std::string_view bad : {R"([[["  ","x"]],null,"en"])", R"([])", R"({"a":1})", R"(["x"])", "[[[\"a\"]]] x", ""}) {
    EXPECT_FALSE(parse_primary_translation(bad)) << bad;
  }
}

TEST(SecondaryTranslation, TheTranslatedTextTrimmed) {
  EXPECT_EQ(parse_secondary_translation(R"({"responseData":{"translatedText":"  Halo dunia "},"quotaFinished":false})"),
            "Halo dunia");
  // A blank text, a null object, a number in place of the text and a wrong outer type all count as
  // no translation.
  for (std::string_view bad : {R"({"responseData":{"translatedText":"  "}})", R"({"responseData":null})",
                               R"({"responseData":{"translatedText":3}})", R"([])"}) {
    EXPECT_FALSE(parse_secondary_translation(bad)) << bad;
  }
}

class Translate : public ::testing::Test {
 protected:
  // Two separate servers, so the request counts show which service was asked. They stand before
  // the roots because members are built in this order and the roots need both origins.
  HttpTestServer first, second;
  std::unique_ptr<http::HttpClient> agent = testing::loopback_agent();
  TranslateRoots roots{first.origin(), second.origin()};
};

TEST_F(Translate, TheFirstServiceAnswers) {
  first.on("/translate_a/single", Reply::text(200, R"([[["Good morning","Selamat pagi"]],null,"id"])"));
  EXPECT_EQ(translate(*agent, roots, "Selamat pagi & salam", "en"), (Translation{"Good morning", "id"}));
  ASSERT_EQ(first.request_count(), 1u);
  // Blanks become "+" and the ampersand "%26"; a bare "&" would end the q parameter early.
  EXPECT_EQ(first.requests()[0].query, "client=gtx&sl=auto&tl=en&dt=t&q=Selamat+pagi+%26+salam");
  EXPECT_EQ(second.request_count(), 0u);
}

TEST_F(Translate, BlankOrBrokenFirstAnswersFallBackToTheSecond) {
  second.on("/get", Reply::text(200, R"({"responseData":{"translatedText":"\u4f60\u597d"}})"));
  const struct {
    std::string_view what;
    Reply reply;
  } cases[] = {
      {"only white space", Reply::text(200, R"([[["   ","x"]],null,"en"])")},
      {"an error status", Reply::text(429, R"([[["Hi","x"]],null,"en"])")},
      {"not JSON", Reply::text(200, "<html>")},
      {"cut at the limit", Reply::text(200, R"([[["Hi","x"]],")" + std::string(TRANSLATE_BODY_LIMIT, 'y') + "\"]")},
  };
  for (const auto& c : cases) {
    // Registering the path again replaces the reply of the case before.
    first.on("/translate_a/single", c.reply);
    // The second service's reply names no source language, so the result carries "auto".
    EXPECT_EQ(translate(*agent, roots, "halo", "zh-CN"), (Translation{"\u4f60\u597d", "auto"})) << c.what;
  }
  const auto asked = second.requests();
  // One request for each case: every broken first answer led to exactly one try at the second
  // service.
  ASSERT_EQ(asked.size(), 4u);
  // The bar between the source and target languages has to travel as "%7C".
  EXPECT_EQ(asked[0].query, "q=halo&langpair=autodetect%7Czh-CN");
}

TEST_F(Translate, BothFailing) {
  first.on("/translate_a/single", Reply::text(503, ""));
  // The second service answers with status 200, but its empty text still counts as a failure.
  second.on("/get", Reply::text(200, R"({"responseData":{"translatedText":""}})"));
  EXPECT_FALSE(translate(*agent, roots, "halo", "ja"));
  // Here the connection itself is expected to fail, where the case above got replies it could not
  // use.
  TranslateRoots nowhere{"http://127.0.0.1:1", "http://127.0.0.1:1"};
  EXPECT_FALSE(translate(*agent, nowhere, "halo", "ja"));
}

}  // namespace
}  // namespace qn::assistant
