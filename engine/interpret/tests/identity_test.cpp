/*
 * Checks that element_identity turns a well-formed 22-character global id into a lower-case
 * hyphenated UUID and hands every other text back unchanged, so that an element with an odd id
 * still keeps it as its identity.
 */
#include "interpret/identity.h"

#include <gtest/gtest.h>

namespace quarnix::interpret {
namespace {

TEST(ElementIdentity, DecodesCompressedGlobalIdsAndKeepsEverythingElse) {
  struct Case {
    const char* global_id;
    const char* identity;
  };
  // Digits are base 64 in the order 0-9, A-Z, a-z, _ and $, so A is 10 (0a), a is 36 (24) and "10"
  // is 64 (40). Twenty-two digits hold 132 bits, four more than a UUID, which leaves two for the
  // first digit.
  const Case cases[] = {
      {"1AQAupaRP1txwK1AGiN61V", "4a68ae33-91b6-41df-be94-04a42c5c605f"},
      {"0000000000000000000000", "00000000-0000-0000-0000-000000000000"},
      {"3$$$$$$$$$$$$$$$$$$$$$", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
      {"0000000000000000000001", "00000000-0000-0000-0000-000000000001"},
      {"0000000000000000000010", "00000000-0000-0000-0000-000000000040"},
      // 2^128 and beyond: the first digit may only be 0 to 3.
      {"4000000000000000000000", "4000000000000000000000"},
      {"_000000000000000000000", "_000000000000000000000"},
      // Wrong length.
      {"1AQAupaRP1txwK1AGiN61", "1AQAupaRP1txwK1AGiN61"},
      {"1AQAupaRP1txwK1AGiN61VV", "1AQAupaRP1txwK1AGiN61VV"},
      {"", ""},
      // Bytes outside the alphabet, anywhere.
      {"1AQAupaRP1txwK1AGiN6-V", "1AQAupaRP1txwK1AGiN6-V"},
      {"1AQAupaRP1txwK1AGiN6 V", "1AQAupaRP1txwK1AGiN6 V"},
      {"1AQAupaRP1txwK1AGiN61\xc3", "1AQAupaRP1txwK1AGiN61\xc3"},
      // The alphabet is case-sensitive: a and A are different digits.
      {"0000000000000000000000a", "0000000000000000000000a"},
      {"000000000000000000000a", "00000000-0000-0000-0000-000000000024"},
      {"000000000000000000000A", "00000000-0000-0000-0000-00000000000a"},
  };
  for (const Case& c : cases) EXPECT_EQ(element_identity(c.global_id), c.identity) << c.global_id;
}

}  // namespace
}  // namespace quarnix::interpret
