// The words of a command line as the switches of the unattended run read
// them: split as the C run time splits a command line, then matched in any
// case with "/" or "-".
#include <gtest/gtest.h>

#include <string>

#include "unattended.h"

namespace {

struct Line {
  const char* name;
  const wchar_t* line;  // the whole command line, the program's name first
  bool silent;
  const wchar_t* log;
  bool check = false;
  const wchar_t* dir = nullptr;  // nullptr: no /DIR
};

const Line kLines[] = {
    {"Slash", L"update.exe /S", true, L""},
    {"DashInLowerCase", L"update.exe -s -log=x.log", true, L"x.log"},
    {"QuotedProgramNameWithBlanksAndBackslashes", L"\"C:\\Pelit\\Visa kone\\\" /S", true, L""},
    {"QuotedSwitchWithABlank", L"update.exe /S \"/LOG=C:\\My logs\\u.log\"", true,
     L"C:\\My logs\\u.log"},
    {"QuotesInsideAWord", L"update.exe /S /LOG=\"C:\\My logs\\u.log\"", true,
     L"C:\\My logs\\u.log"},
    {"BackslashesNotBeforeAQuoteStay", L"update.exe /S /LOG=\\\\server\\share\\u.log", true,
     L"\\\\server\\share\\u.log"},
    // 2n backslashes before a quote give n, and the quote ends the quoting.
    {"EvenBackslashesBeforeAQuote", L"update.exe /S \"/LOG=C:\\logs\\\\\" /X", true, L"C:\\logs\\"},
    // 2n+1 give n and a quote of the word's own.
    {"OddBackslashesBeforeAQuote", L"update.exe /S /LOG=a\\\"b", true, L"a\"b"},
    {"DoubledQuoteInsideQuotes", L"update.exe /S \"/LOG=a\"\"b c\"", true, L"a\"b c"},
    {"TabsSeparateLikeBlanks", L"update.exe\t/S\t/LOG=x.log", true, L"x.log"},
    {"OtherWordsAreIgnored", L"update.exe keep /X /S", true, L""},
    {"GluedSwitchesAreOneUnknownWord", L"update.exe /S/LOG=x.log", false, L""},
    {"LogWithoutEqualsSignNamesNoFile", L"update.exe /S /LOG", true, L""},
    {"LogWithoutSilent", L"update.exe /LOG=x.log", false, L"x.log"},
    {"TheLastLogCounts", L"update.exe /S /LOG=a.log /LOG=b.log", true, L"b.log"},
    {"CheckImpliesSilent", L"update.exe /CHECK", true, L"", true},
    {"CheckInAnyCaseWithALog", L"update.exe -check /log=c.log", true, L"c.log", true},
    {"CheckGluedToAnotherWordIsUnknown", L"update.exe /CHECKS /CHECK=1", false, L"", false},
    {"DirQuotedWithBlanks", L"update.exe /S \"/DIR=C:\\Pelit\\Visa kone\"", true, L"", false,
     L"C:\\Pelit\\Visa kone"},
    {"DirInAnyCaseWithCheck", L"update.exe -check -dir=D:\\g", true, L"", true, L"D:\\g"},
    // Given but empty: named, and refused as no folder, never taken as the
    // program's own.
    {"DirEmpty", L"update.exe /S /DIR=", true, L"", false, L""},
    {"DirWithoutEqualsSignIsUnknown", L"update.exe /S /DIR", true, L""},
};

class CommandLine : public testing::TestWithParam<Line> {};

TEST_P(CommandLine, SplitsAsTheRunTimeDoesAndReadsTheSwitches) {
  const unattended::Switches switches = unattended::ParseCommandLine(GetParam().line);
  EXPECT_EQ(switches.silent, GetParam().silent);
  EXPECT_EQ(switches.log, GetParam().log);
  EXPECT_EQ(switches.check, GetParam().check);
  ASSERT_EQ(switches.dir.has_value(), GetParam().dir != nullptr);
  if (switches.dir) {
    EXPECT_EQ(*switches.dir, GetParam().dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLine, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<Line>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
