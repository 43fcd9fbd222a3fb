// What an unattended run says of its outcome: the log's lines and standard
// error, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "log_file.h"
#include "standard_error.h"

namespace {

using unattended::Outcome;

// Passed in rather than taken from the clock, so that whole lines can be compared.
const std::wstring kTime = L"2024-05-06 07:08:09";

// Tabs part the fields and a line break ends the entry, so neither may stay in a value. "<" is
// escaped too, so that a literal "<TAB>" cannot be mistaken for a tab; ">" stays, and "<x>"
// becomes "<LT>x>".
TEST(LogLines, FourFieldsAndEveryTabLineBreakAndLessThanEscaped) {
  const Outcome failed{
      unattended::kUpdateFailed, L"Cannot open file C:\\P\\a\tb<c\r\nd.txt.", {}, {}};
  EXPECT_EQ(unattended::LogLines(failed, /*check=*/false, kTime, L"C:\\Pelit\\<x>"),
            L"2024-05-06 07:08:09\tC:\\Pelit\\<LT>x>\t3 update failed\t"
            L"Cannot open file C:\\P\\a<TAB>b<LT>c<CR><LF>d.txt.\r\n");
  // An empty message still leaves its tab, which keeps the count of fields at four.
  EXPECT_EQ(unattended::LogLines({}, /*check=*/false, kTime, L"C:\\Pelit"),
            L"2024-05-06 07:08:09\tC:\\Pelit\t0 done\t\r\n");
  const Outcome unexpected{unattended::kUnexpected, L"bad.", {}, {}};
  EXPECT_EQ(unattended::LogLines(unexpected, /*check=*/false, kTime, L""),
            L"2024-05-06 07:08:09\t\t4 unexpected failure\tbad.\r\n");
}

// The code and its text stand on the first line only, while time and folder are repeated on each.
TEST(LogLines, ACheckSaysSoAndFollowsWithFurtherFailuresThenWarnings) {
  const Outcome checked{unattended::kListNotRead, L"first.", {L"second.", L"third."}, {L"w\t1."}};
  EXPECT_EQ(unattended::LogLines(checked, /*check=*/true, kTime, L"D:\\G"),
            L"2024-05-06 07:08:09\tD:\\G\t2 check: update list not read\tfirst.\r\n"
            L"2024-05-06 07:08:09\tD:\\G\tcheck: further failure\tsecond.\r\n"
            L"2024-05-06 07:08:09\tD:\\G\tcheck: further failure\tthird.\r\n"
            L"2024-05-06 07:08:09\tD:\\G\tcheck: warning\tw<TAB>1.\r\n");
}

// Unlike the log, this text keeps a tab as it is.
TEST(StandardErrorText, TheMessageThenFurtherFailuresThenWarningsNothingWhenDone) {
  EXPECT_EQ(unattended::StandardErrorText({}), L"");
  const Outcome checked{unattended::kUpdateFailed, L"first.", {L"second."}, {L"w\t1."}};
  EXPECT_EQ(unattended::StandardErrorText(checked),
            L"first.\r\nfurther failure: second.\r\nwarning: w\t1.\r\n");
  // The empty message gives no blank line before the warning.
  const Outcome warned{unattended::kDone, L"", {}, {L"w."}};
  EXPECT_EQ(unattended::StandardErrorText(warned), L"warning: w.\r\n");
}

}  // namespace
