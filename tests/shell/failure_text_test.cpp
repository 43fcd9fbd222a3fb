// The texts of the failure boxes, character by character.
#include <gtest/gtest.h>

#include <string>

#include "caught_failure.h"
#include "forms/failure_text.h"

namespace {

struct FullStopCase {
  const wchar_t* message;
  const wchar_t* shown;
};

// One row per last character class: above "." gets the stop, "." and below
// do not. A character of a double-byte code page, or one outside every code
// page, is one wide character above the stop.
const FullStopCase kFullStopCases[] = {
    {L"Cannot open file C:\\Peli\\update.pak", L"Cannot open file C:\\Peli\\update.pak."},
    {L"List index out of bounds (0)", L"List index out of bounds (0)"},
    {L"Cannot open file C:\\Peli\\x-", L"Cannot open file C:\\Peli\\x-"},
    {L"Stream write error", L"Stream write error."},
    {L"ends with a digit 7", L"ends with a digit 7."},
    {L"slash/", L"slash/."},
    {L"colon:", L"colon:."},
    {L"question?", L"question?."},
    {L"8-bit \u00E4", L"8-bit \u00E4."},
    {L"Shift JIS \u8868", L"Shift JIS \u8868."},    // its second byte is "\"
    {L"full-width \uFF0D", L"full-width \uFF0D."},  // its second byte may be "-"
    {L"Pelit \u0141\u00F3d\u017A", L"Pelit \u0141\u00F3d\u017A."},
    {L"Pelit \U0001F3AE", L"Pelit \U0001F3AE."},  // a surrogate pair
    {L"already.", L"already."},
    {L"blank ", L"blank "},
    {L"bang!", L"bang!"},
    {L"quote\"", L"quote\""},
    {L"apostrophe'", L"apostrophe'"},
    {L"comma,", L"comma,"},
    {L"", L""},
};

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopRule, AppendsOneStopAfterCharactersAboveTheStop) {
  EXPECT_EQ(WithFullStop(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Messages, FullStopRule, testing::ValuesIn(kFullStopCases));

TEST(LastResortText, NamesKindModuleAddressThenTheMessage) {
  const void* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x4A2Fu));
  const std::wstring digits = sizeof(void*) == 8 ? L"0000000000004A2F" : L"00004A2F";
  EXPECT_EQ(
      forms::LastResortText(L"EOutOfResources", L"update.exe", address, L"Error creating window"),
      L"Exception EOutOfResources in module update.exe at " + digits +
          L".\nError creating window.");
  // Here only an ending "." keeps the stop away, not the full-stop rule.
  EXPECT_EQ(forms::LastResortText(L"EStringListError", L"update.exe", address, L"bounds (0)"),
            L"Exception EStringListError in module update.exe at " + digits + L".\nbounds (0).");
  EXPECT_EQ(forms::LastResortText(L"E", L"m.exe", address, L"done."),
            L"Exception E in module m.exe at " + digits + L".\ndone.");
  EXPECT_EQ(forms::LastResortText(L"E", L"m\u0141.exe", address, L""),
            L"Exception E in module m\u0141.exe at " + digits + L".\n");
}

}  // namespace
