/*
 * Exercises the function that inflates a single gzip member into memory. Each test builds its
 * input with the fixture writers, calls gunzip_member with an output limit, and checks either the
 * bytes or the error's kind and text. The three tests cover the stop conditions, the buffer growth
 * when the size hint misleads, and the accounting against an optional memory budget shared with
 * the caller.
 */
#include "terrain/gunzip_member.hpp"

#include <gtest/gtest.h>

#include <string>

#include "stationeers/fixtures/cluster_writer.hpp"
#include "support/terrain_writer.hpp"

namespace stationeers {
namespace {

using detail::GunzipError;
using testing::cluster_bytes;
using testing::gzip_bytes;
using testing::leaf_node;

TEST(GunzipMember, ReadsOneMemberAndEnforcesTheLimit) {
  const std::string payload(5000, 'q');
  const std::string member = gzip_bytes(payload);
  struct Row {
    const char* name;
    std::string input;
    std::size_t limit;
    std::string expected;  // the output, or the error text after "!"
    GunzipError::Kind kind = GunzipError::Kind::Damaged;  // of an error
  };
  std::string corrupt_crc = member;
  // A gzip member ends in a four-byte CRC followed by a four-byte length, so the sixth byte from
  // the end lies in the CRC. The compressed data and the length stay intact, which leaves the
  // checksum as the one thing that can fail.
  corrupt_crc[corrupt_crc.size() - 6] ^= 0x01;
  const Row rows[] = {
      {"one member", member, 1 << 20, payload},
      {"bytes after the member are ignored", member + gzip_bytes("second member") + "junk", 1 << 20, payload},
      {"exactly at the limit", member, payload.size(), payload},
      {"one byte past the limit", member, payload.size() - 1, "!decompressed size above 4999 bytes",
       GunzipError::Kind::AboveLimit},
      {"truncated", member.substr(0, member.size() - 3), 1 << 20, "!unexpected end of file"},
      {"empty", "", 1 << 20, "!unexpected end of file"},
      {"not gzip", cluster_bytes(leaf_node(0, 0)), 1 << 20, "!incorrect header check"},
      {"bad checksum", corrupt_crc, 1 << 20, "!incorrect data check"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = detail::gunzip_member(row.input, row.limit);
    if (row.expected.starts_with("!")) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().kind, row.kind);
      EXPECT_EQ(to_string(out.error()), row.expected.substr(1));
    } else {
      ASSERT_TRUE(out) << to_string(out.error());
      EXPECT_EQ(*out, row.expected);
    }
  }
}

TEST(GunzipMember, GrowsPastAWrongSizeHint) {
  // The last four bytes of the file guide the first allocation; after a
  // member with something behind it they are no size at all.
  const std::string payload(3 << 20, 'z');
  // Read as little-endian numbers the tails claim 1 byte and 2147483647 bytes, while the real
  // output is 3145728. The explicit length 4 keeps the zero bytes of the first tail in the string.
  for (const std::string& tail : {std::string("\x01\x00\x00\x00", 4), std::string("\xff\xff\xff\x7f", 4)}) {
    auto out = detail::gunzip_member(gzip_bytes(payload) + tail, 64 << 20);
    ASSERT_TRUE(out) << to_string(out.error());
    EXPECT_EQ(*out, payload);
  }
}

TEST(GunzipMember, TakesItsOutputFromTheBudgetAndGivesItBackOnFailure) {
  const std::string payload(3 << 20, 'z');
  const std::string member = gzip_bytes(payload);
  // The budget of 2 MiB is below the 3 MiB output and the limit of 64 MiB is above it, so the
  // refusal can come from the budget alone.
  detail::MemoryBudget budget(2 << 20);
  auto refused = detail::gunzip_member(member, 64 << 20, &budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, GunzipError::Kind::OverBudget);
  EXPECT_EQ(to_string(refused.error()), "the base terrain would take more than 2097152 bytes of memory");
  EXPECT_TRUE(budget.take(budget.total()));  // nothing of the failed attempt is held
  budget.give(budget.total());

  detail::MemoryBudget roomy(8 << 20);
  auto out = detail::gunzip_member(member, 64 << 20, &roomy);
  ASSERT_TRUE(out) << to_string(out.error());
  EXPECT_EQ(*out, payload);
  // The output's size stays taken for the caller; nothing more.
  EXPECT_FALSE(roomy.take((8 << 20) - payload.size() + 1));
  // 8 MiB less the 3 MiB output leaves 5242880 bytes. Taking 5242881 fails and taking 5242880
  // works, which pins the held amount exactly; the refused take must not have changed the count.
  EXPECT_TRUE(roomy.take((8 << 20) - payload.size()));
}

}  // namespace
}  // namespace stationeers
