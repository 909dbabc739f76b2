/*
 * Checks which texts count as a numeric address and that the length of an open file is looked up
 * afresh on each request.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/net.h"
#include "platform/open_file.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

TEST(ParseIpAddress, NumericV4AndV6OnlyWithTheirBytes) {
  const auto v4 = parse_ip_address("192.168.1.20");
  ASSERT_TRUE(v4);
  EXPECT_FALSE(v4->v6);
  EXPECT_EQ(v4->bytes[0], 192);
  EXPECT_EQ(v4->bytes[1], 168);
  EXPECT_EQ(v4->bytes[2], 1);
  EXPECT_EQ(v4->bytes[3], 20);

  const auto v6 = parse_ip_address("fe80::1");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->v6);
  EXPECT_EQ(v6->bytes[0], 0xFE);
  EXPECT_EQ(v6->bytes[1], 0x80);
  EXPECT_EQ(v6->bytes[15], 1);

  const auto mapped = parse_ip_address("::ffff:192.168.1.5");  // IPv6 text, whatever it carries
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->v6);

  // A port, a missing octet, a zone suffix, an octet above 255 or a leading space spoils the whole
  // text; nothing is trimmed or partly accepted.
  for (const char* text : {"", "localhost", "192.168.1.5:53317", "1.2.3", "fe80::1%eth0", "256.1.1.1", " 10.0.0.1"}) {
    EXPECT_FALSE(parse_ip_address(text)) << text;
  }
  // The text's own end counts, not a terminator the caller happens to have after it.
  const std::string longer = "10.0.0.12";
  const auto cut = parse_ip_address(std::string_view(longer).substr(0, 8));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bytes[3], 1);
}

TEST(OpenFileLength, WhatTheFileHoldsNowNotWhenItWasOpened) {
  test::TempDir dir;
  const auto path = dir.path() / "growing.bin";
  std::ofstream(path, std::ios::binary) << "abc";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(open_file_length(file), 3u);
  // The temporary stream closes at the end of the statement, so its four bytes are in the file
  // before the older handle is asked again: 3 + 4 = 7.
  std::ofstream(path, std::ios::binary | std::ios::app) << "defg";
  EXPECT_EQ(open_file_length(file), 7u);
  std::fclose(file);
}

}  // namespace
}  // namespace qn::platform
