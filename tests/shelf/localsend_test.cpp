/*
 * Pins down the exact JSON texts exchanged with other devices and the tolerance of the parsers
 * that read them. The writer is checked byte for byte, since other programs read its text and its
 * length goes out as a header. The parsers return an optional, so a refused text shows as an empty
 * result, and each table pairs a text with the verdict expected. The last tests cover plain
 * arithmetic: the total size of an offer and the fingerprint built from clock and process id.
 * Nothing here needs a socket or a file.
 */
#include "shelf/localsend.h"

#include <gtest/gtest.h>

#include <limits>

namespace qn::shelf {
namespace {

constexpr const char* FP = "qn0123456789abcdef01234567";

TEST(DeviceInfoJson, OwnRecordHasExactBytesInFieldOrder) {
  const std::string json = device_info_json(own_device_info("Cubby", FP, 53318, std::nullopt));
  EXPECT_EQ(json, R"({"alias":"Cubby","version":"2.0","deviceModel":"Windows Notch","deviceType":"desktop",)"
                  R"("fingerprint":"qn0123456789abcdef01234567","port":53318,"protocol":"http","download":false})");
  // What the info route sends as Content-Length for the default alias and port.
  EXPECT_EQ(json.size(), 177u);
}

// An absent announce leaves the member out altogether, while false is written as false, so a
// reader can tell three states apart.
TEST(DeviceInfoJson, AnnounceIsWrittenOnlyWhenPresent) {
  EXPECT_TRUE(device_info_json(own_device_info("A", FP, 1, true)).ends_with(R"("download":false,"announce":true})"));
  EXPECT_TRUE(device_info_json(own_device_info("A", FP, 1, false)).ends_with(R"("download":false,"announce":false})"));
}

TEST(DeviceInfoJson, AliasEscapesReadBackTheSame) {
  const std::string alias = "say \"hi\" \\ back\nnext\ttab\x1f end é";
  const std::string json = device_info_json(own_device_info(alias, FP, 7, std::nullopt));
  EXPECT_NE(json.find(R"("say \"hi\" \\ back\nnext\ttab\u001f end é")"), std::string::npos) << json;
  auto back = parse_device_info(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->alias, alias);
}

TEST(ParseDeviceInfo, TableOfValidAndInvalidRecords) {
  // Holds the required members except download, and has no braces. Each case adds the braces and
  // the rest, so a case fails for the one reason it names.
  const std::string base = R"("alias":"A","version":"2.0","fingerprint":"F","port":53317,"protocol":"http")";
  struct Case {
    std::string text;
    bool valid;
    const char* why;
  };
  // The port must be written as an integer from 0 to 65535: 1e3 is refused although it equals
  // 1000, and so is 70000. The array form is positional, so all nine places must be there, with
  // null standing for a value left out; eight or ten entries are refused.
  const Case cases[] = {
      {"{" + base + R"(,"deviceModel":"M","deviceType":"mobile","download":true})", true, "complete"},
      {"{" + base + R"(,"download":false})", true, "model and type left out, as phones do"},
      {"{" + base + R"(,"deviceModel":null,"deviceType":null,"download":false})", true, "model and type null"},
      {"{" + base + R"(,"download":false,"extra":{"a":[1,2,3]}})", true, "unknown member skipped"},
      {"{" + base +
           R"(,"download":false}  )"
           "\n",
       true, "trailing white space"},
      {"{" + base + "}", false, "download missing"},
      {"{" + base + R"(,"download":false,"alias":"B"})", false, "alias twice"},
      {R"({"alias":"A","version":"2.0","fingerprint":"F","port":70000,"protocol":"http","download":false})", false,
       "port out of range"},
      {R"({"alias":"A","version":"2.0","fingerprint":"F","port":-1,"protocol":"http","download":false})", false,
       "negative port"},
      {R"({"alias":"A","version":"2.0","fingerprint":"F","port":8080.5,"protocol":"http","download":false})", false,
       "fractional port"},
      {R"({"alias":"A","version":"2.0","fingerprint":"F","port":1e3,"protocol":"http","download":false})", false,
       "exponent port"},
      {R"({"alias":null,"version":"2.0","fingerprint":"F","port":1,"protocol":"http","download":false})", false,
       "null alias"},
      {"{" + base + R"(,"download":false}x)", false, "text after the object"},
      {"[1,2]", false, "short array"},
      {"not json", false, "not JSON"},
      {R"(["A","2.0","M","desktop","F",53317,"http",false,true])", true, "array form"},
      {R"(["A","2.0",null,null,"F",53317,"http",false,null])", true, "array form with nulls"},
      {R"(["A","2.0","M","desktop","F",53317,"http",false])", false, "array form without announce"},
      {R"(["A","2.0","M","desktop","F",53317,"http",false,true,1])", false, "array form too long"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_device_info(c.text).has_value(), c.valid) << c.why << ": " << c.text;
}

TEST(ParseDeviceInfo, FieldsAndAnnounceStates) {
  auto full = parse_device_info(
      R"({"alias":"Phone","version":"2.1","deviceModel":"Pixel","deviceType":"mobile","fingerprint":"F",)"
      R"("port":53317,"protocol":"https","download":true,"announce":true})");
  ASSERT_TRUE(full);
  // Compares the whole record, so two string members swapped by the parser would show up here.
  EXPECT_EQ(*full, (DeviceInfo{"Phone", "2.1", "Pixel", "mobile", "F", 53317, "https", true, true}));

  auto bare = parse_device_info(R"({"alias":"A","version":"2","fingerprint":"F","port":1,"protocol":"http",)"
                                R"("download":false,"announce":null})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->device_model, "");
  EXPECT_EQ(bare->device_type, "");
  // Tests presence, not value: null must give an empty optional, and one that holds false would
  // fail here.
  EXPECT_FALSE(bare->announce);

  auto array = parse_device_info(R"(["A","2.0","M","desktop","F",53317,"http",false,true])");
  ASSERT_TRUE(array);
  // Compared with an optional holding true, because a bare truth test would also pass for one that
  // holds false.
  EXPECT_EQ(array->announce, std::optional<bool>(true));
  EXPECT_EQ(array->port, 53317);
}

TEST(ParsePrepareUpload, OffersAndTheirDefaults) {
  auto empty = parse_prepare_upload_req("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->info);
  EXPECT_TRUE(empty->files.empty());
  // Both sides are optionals. A refused text would be empty and so differ from the parsed offer
  // above, which makes this a check of success too.
  EXPECT_EQ(parse_prepare_upload_req(R"({"info":null,"files":{}})"), empty);

  // The key of the files object identifies the file. The id inside it is skipped like an unknown
  // member, which is why the result equals a default record.
  auto only_id = parse_prepare_upload_req(R"({"files":{"f1":{"id":"f1"}}})");
  ASSERT_TRUE(only_id);
  EXPECT_EQ(only_id->files.at("f1"), PrepareFileMeta{});

  // A file key given twice is not an error: the later entry wins, so the size is 2. This differs
  // from a repeated member of a record, such as fileName twice, which makes the whole offer
  // invalid.
  auto replaced = parse_prepare_upload_req(R"({"files":{"a":{"size":1},"a":{"size":2}}})");
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->files.size(), 1u);
  EXPECT_EQ(replaced->files.at("a").size, 2u);

  auto full = parse_prepare_upload_req(
      R"({"info":{"alias":"Phone","deviceModel":"x","port":1},"files":{"t":{"fileName":"a.txt","size":5,)"
      R"("fileType":"text/plain","preview":"hello","sha256":null}},"extra":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->info, PrepareInfo{"Phone"});
  EXPECT_EQ(full->files.at("t"), (PrepareFileMeta{"a.txt", 5, "text/plain", "hello"}));

  // In array form the places are info, then files, and for a file its name, then its size. Places
  // missing at the end take their defaults, so even an array with info alone is accepted, unlike
  // the device record, which needs all its places.
  auto array = parse_prepare_upload_req(R"([null,{"x":["n.bin",3]}])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->files.at("x"), (PrepareFileMeta{"n.bin", 3, "", std::nullopt}));
  EXPECT_TRUE(parse_prepare_upload_req(R"([{"alias":"B"}])"));
}

TEST(ParsePrepareUpload, InvalidOffers) {
  // The size 18446744073709551616 is 2^64, one more than uint64_t holds, and must be refused
  // rather than wrapped to 0. Null is allowed for info but not for files, and an array must have
  // one or two entries.
  const char* cases[] = {
      R"({"files":null})",
      R"({"files":[]})",
      R"({"info":{},"info":{}})",
      R"({"files":{},"files":{}})",
      R"({"files":{"a":{"size":-1}}})",
      R"({"files":{"a":{"size":18446744073709551616}}})",
      R"({"files":{"a":{"fileName":"x","fileName":"y"}}})",
      R"({"info":{"alias":1}})",
      R"([])",
      R"([null,{},1])",
      R"("text")",
      R"({} {})",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_prepare_upload_req(c)) << c;
}

TEST(PrepareUploadReply, ExactTextAndEscapes) {
  EXPECT_EQ(write_prepare_upload_reply("S", {}), R"({"sessionId":"S","files":{}})");
  EXPECT_EQ(write_prepare_upload_reply("S", {{"F", "T"}}), R"({"sessionId":"S","files":{"F":"T"}})");
  EXPECT_EQ(write_prepare_upload_reply("S", {{"a\"b", "1"}, {"c", "2"}}),
            R"({"sessionId":"S","files":{"a\"b":"1","c":"2"}})");
}

TEST(TotalOfferSize, SumsAndSaturates) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(total_offer_size({{"a", {"", 3, "", {}}}, {"b", {"", 4, "", {}}}}), 7u);
  // MAX + 1 would wrap to 0 and make a huge offer look empty to any limit check, so the sum stops
  // at MAX.
  EXPECT_EQ(total_offer_size({{"a", {"", MAX, "", {}}}, {"b", {"", 1, "", {}}}}), MAX);
}

TEST(OwnFingerprint, FormatFromClockAndProcess) {
  // v = t XOR (pid << 20), then the pid.
  EXPECT_EQ(own_fingerprint(0x0000000100000000ull, 0x12345), "qn000000133450000000012345");
  // Without a clock reading a fixed value takes the place of t, so the length and form stay the
  // same.
  EXPECT_EQ(own_fingerprint(std::nullopt, 0), "qn000000005a5a123400000000");
  // The shift must be done in 64 bits. The pid then covers bits 20 to 51 and clears them in t,
  // leaving fff at the top and fffff at the bottom.
  EXPECT_EQ(own_fingerprint(0xffffffffffffffffull, 0xffffffff), "qnfff00000000fffffffffffff");
  const std::string fp = own_fingerprint();
  EXPECT_EQ(fp.size(), 26u);
  EXPECT_TRUE(fp.starts_with("qn"));
  // The search starts at index 2 to pass over the prefix, whose q and n are not hex digits.
  EXPECT_EQ(fp.find_first_not_of("0123456789abcdef", 2), std::string::npos) << fp;
}

}  // namespace
}  // namespace qn::shelf
