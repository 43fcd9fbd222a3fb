// The texts of the failure boxes, byte by byte.
#include "forms/failure_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FullStopCase {
  const char* message;
  const char* shown;
};

// One row per last character class: above "." gets the stop, "." and below
// do not.
const FullStopCase kFullStopCases[] = {
    {"Cannot open file C:\\Peli\\update.pak", "Cannot open file C:\\Peli\\update.pak."},
    {"List index out of bounds (0)", "List index out of bounds (0)"},
    {"Cannot open file C:\\Peli\\x-", "Cannot open file C:\\Peli\\x-"},
    {"Stream write error", "Stream write error."},
    {"ends with a digit 7", "ends with a digit 7."},
    {"slash/", "slash/."},
    {"colon:", "colon:."},
    {"question?", "question?."},
    {"8-bit \xE4", "8-bit \xE4."},
    {"already.", "already."},
    {"blank ", "blank "},
    {"bang!", "bang!"},
    {"quote\"", "quote\""},
    {"apostrophe'", "apostrophe'"},
    {"comma,", "comma,"},
    {"", ""},
};

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopRule, AppendsOneStopAfterCharactersAboveTheStop) {
  EXPECT_EQ(forms::WithFullStop(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Messages, FullStopRule, testing::ValuesIn(kFullStopCases));

// Shift-JIS-like lead bytes, so double-byte endings can be shown on any
// machine.
bool FakeLeadByte(unsigned char c) { return c >= 0x81 && c <= 0x9F; }

TEST(FullStopRuleDoubleByte, DoubleByteEndingAlwaysGetsTheStop) {
  // Trail byte "-" would keep the stop away if it were taken for a character.
  EXPECT_EQ(forms::WithFullStop("x\x82-", FakeLeadByte), "x\x82-.");
  EXPECT_EQ(forms::WithFullStop("\x82\x41)", FakeLeadByte), "\x82\x41)");
  // A lone lead byte at the end is a single character of code 0x82.
  EXPECT_EQ(forms::WithFullStop("x\x82", FakeLeadByte), "x\x82.");
  // Without lead bytes the same bytes follow the plain rule.
  EXPECT_EQ(forms::WithFullStop("x\x82-"), "x\x82-");
}

TEST(LastResortText, NamesKindModuleAddressThenTheMessage) {
  const void* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x4A2Fu));
  const std::string digits = sizeof(void*) == 8 ? "0000000000004A2F" : "00004A2F";
  EXPECT_EQ(
      forms::LastResortText("EOutOfResources", "update.exe", address, "Error creating window"),
      "Exception EOutOfResources in module update.exe at " + digits + ".\nError creating window.");
  // Here only an ending "." keeps the stop away, not the full-stop rule.
  EXPECT_EQ(forms::LastResortText("EStringListError", "update.exe", address, "bounds (0)"),
            "Exception EStringListError in module update.exe at " + digits + ".\nbounds (0).");
  EXPECT_EQ(forms::LastResortText("E", "m.exe", address, "done."),
            "Exception E in module m.exe at " + digits + ".\ndone.");
  EXPECT_EQ(forms::LastResortText("E", "m.exe", address, ""),
            "Exception E in module m.exe at " + digits + ".\n");
}

}  // namespace
