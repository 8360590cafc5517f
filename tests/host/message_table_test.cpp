// The message table and its formatter: placeholders, printing, the fatal
// data errors and forwarding to a connected front end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "base/fixed_text.hpp"
#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "host/message_table.hpp"
#include "peer_util.hpp"

namespace kalvo {
namespace {

// ---------------------------------------------------------------- placeholders

struct FormatCase {
  // The name becomes the test-case suffix. The text holds the placeholders, which are filled from
  // args by number or in turn.
  const char* name;
  std::string text;
  std::vector<MessageArg> args;
  std::string expected;
};

// Three letters and 31 blanks. [S34] reads 34 characters and trims the trailing blanks to give
// "abc". The static_assert counts the terminating NUL.
const char kPadded34[] = "abc                               ";  // 34 characters
static_assert(sizeof kPadded34 == 35);
// Has no final terminator. [S] stops at the inner NUL, so "more" is never read.
const char kTextWithNul[] = {'t', 'e', 'x', 't', '\0', 'm', 'o', 'r', 'e'};
// The NUL at index 2 ends the 5-character field early, giving "ab".
const char kShort5[] = {'a', 'b', '\0', 'c', 'd'};
const char kBlanks5[] = {'a', 'b', 'c', ' ', ' '};

// Worked cases: after [2I], the unnumbered [I] takes argument 3. 70000 as 16 bits is 70000 - 65536
// = 4464. 0.1 stored as a 32-bit real prints as 0.1000000015. %s, %n or two conversions fall back
// to the default form. The long body is cut at 31 characters, counting the code letter I.
std::vector<FormatCase> FormatCases() {
  return {
      {"DoubleBracketIsLiteral", "[[x]", {}, "[x]"},
      {"ArgumentNumbers", "[2I] and [1I]", {5, 7}, "7 and 5"},
      {"AfterNumberedTakesNext", "[2I] [I] [1I]", {1, 2, 3}, "2 3 1"},
      {"IntFormat", "[I%03d]", {7}, "007"},
      {"RealDefault", "[R]", {0.5}, "0.5"},
      {"RealFormat", "[R%5.2f]", {3.14159}, " 3.14"},
      {"BlankPaddedText", "[S34]", {MessageArg(kPadded34)}, "abc"},
      {"TextStopsAtNul", "<[S]>", {MessageArg(kTextWithNul)}, "<text>"},
      {"PaddedTextStopsAtNul", "<[S5]>", {MessageArg(kShort5)}, "<ab>"},
      {"PaddedTextTrimmed", "<[S5]>", {MessageArg(kBlanks5)}, "<abc>"},
      {"PaddedTextCut", "<[S3]>", {std::string_view("abcdef")}, "<abc>"},
      {"UnsupportedCode", "[X]", {1}, "<Format code not support 'X'>"},
      {"MissingArgument", "[I] [I]", {5}, "5 <Invalid arg for 'I'>"},
      {"ArgumentNumberBeyond", "[3R]", {1.0, 2.0}, "<Invalid arg for 'R'>"},
      {"SixteenBitInt", "[I2]", {70000}, "4464"},
      {"ThirtyTwoBitReal", "[R4%.10f]", {0.1}, "0.1000000015"},
      {"HexFormat", "[I%x]", {255}, "ff"},
      {"FormatWithLiterals", "[Ival=%d!]", {5}, "val=5!"},
      {"WrongConversionFallsBack", "[I%s]", {5}, "5"},
      {"WritingConversionRefused", "[I%n]", {5}, "5"},
      {"TwoConversionsRefused", "[R%g%g]", {2.5}, "2.5"},
      {"PercentOutsidePlaceholders", "100% of [I]", {5}, "100% of 5"},
      {"UnclosedPlaceholderEndsText", "before [I and after", {5}, "before "},
      {"TextForNumberRefused", "[I]", {"abc"}, "<Invalid arg for 'I'>"},
      {"NumberForTextRefused", "[S]", {3}, "<Invalid arg for 'S'>"},
      {"RealForIntTruncates", "[I]", {2.7}, "2"},
      {"LongBodyReadTo31", "[I%d with a very long trailing literal]", {5},
       "5 with a very long trailing l"},
  };
}

// Lets gtest show a failing case by its template text.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.text; }

class Formatter : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formatter, FillsPlaceholders) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatMessageText(c.text, c.args.data(), c.args.size()), c.expected);
}

// Each case name must be unique and valid as a test-name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, Formatter, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- table

TEST(MessageTable, BuiltInCatalogueGroups) {
  // Each group's texts are numbered from 1 to its highest. Number 0, one past the highest, and
  // groups 0 and 7 all give nullptr.
  MessageTable t(KalvoMessageCatalogue());
  ASSERT_EQ(t.GroupCount(), 6);
  const char* names[] = {"general", "data_errs", "warnings", "multirun", "runinfo", "csmf"};
  const int highest[] = {4, 72, 16, 9, 87, 7};
  for (int g = 1; g <= 6; ++g) {
    EXPECT_STREQ(t.GroupName(g), names[g - 1]);
    EXPECT_EQ(t.HighestNumber(g), highest[g - 1]);
    EXPECT_NE(t.Text(g, highest[g - 1]), nullptr);
    EXPECT_EQ(t.Text(g, highest[g - 1] + 1), nullptr);
    EXPECT_EQ(t.Text(g, 0), nullptr);
  }
  EXPECT_EQ(t.Text(0, 1), nullptr);
  EXPECT_EQ(t.Text(7, 1), nullptr);
  EXPECT_STREQ(t.Text(2, 1), "*** Error in reading of data file! ***\n");
  EXPECT_STREQ(t.Text(2, 2), "*** Invalid data line ***\n");
  EXPECT_EQ(t.Text(2, 3), t.Format(2, 3));
}

// Unconnected messages print to stdout. (5,83) prints a date as dd-mm-yyyy from three ints, (5,84)
// a time as hh:mm:ss, and (5,86) a CPU time. The padded file name prints trimmed.
TEST(MessageTable, RunInfoTimesPrintUnconnected) {
  ReleaseLinkState();
  testing::internal::CaptureStdout();
  MESSAGE_INT(5, 83, 3, 7, 2024);
  MESSAGE_INT(5, 84, 9, 5, 0);
  MESSAGE_INT(5, 86, 0, 0, 0, 0);
  const FixedText<34> start_file("case1.map");
  MESSAGE_STR(3, 3, start_file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n         Start Date: 03-07-2024\n"
            "         Start Time: 09:05:00\n"
            "     Total CPU Time: 00:00:00.000\n\n"
            "*** Input file 'case1.map' cannot be read! ***\n"
            "    Check the file name and that the file exists in the case folder.\n");
}

// ---------------------------------------------------------------- reports

// A small catalogue: group 2 has numbers 1 to 40, (2, 35) takes two
// arguments; (1, 2) is forwarded and mixes every placeholder kind.
class ReportFixture : public ::testing::Test {
 protected:
  // Each group array holds its name, then texts numbered from 1, and ends with nullptr. Group 4
  // has only its name. rows_ starts with a name row, ends with nullptr, and points into these
  // members, so they must not change after the table is installed.
  void SetUp() override {
    group1_ = {"general", "G1\n", "v=[I] r=[R] s=[S] [X] [I]\n", nullptr};
    group2_.push_back("data_errs");
    for (int n = 1; n <= 40; ++n) {
      std::string t("E");
      t += std::to_string(n);
      t += n <= 3 ? "\n" : n == 35 ? " [I] [S]\n" : " [I]\n";
      texts_.push_back(t);
    }
    // Pointers are taken only after texts_ is complete, because growing the vector would move the
    // strings and invalidate earlier c_str pointers.
    for (auto& t : texts_) group2_.push_back(t.c_str());
    group2_.push_back(nullptr);
    group3_ = {"warnings", "", "", "W3 '[S34]'\n", nullptr};
    group5_.push_back("runinfo");
    for (int n = 1; n <= 70; ++n) group5_.push_back(n == 70 ? "Subsystem [I]: [I]\n" : "");
    group5_.push_back(nullptr);
    static const char* const name_row[] = {"test", nullptr};
    rows_ = {name_row, group1_.data(), group2_.data(), group3_.data(), empty4_, group5_.data(),
             nullptr};
    SetMessageTable(std::make_unique<MessageTable>(rows_.data()));
  }
  void TearDown() override { ReleaseLinkState(); }

  // Installs a front end on a socket pair; the peer then reads its messages.
  void Connect() {
    auto ex = std::make_unique<ExchangeTcp>();
    peer_.Attach(*ex);
    ex->Handshake(true);
    // Consumes the engine's 12 handshake bytes, so NextMessage starts at a length word.
    ASSERT_EQ(peer_.Read(12).size(), 12u);
    SetFrontEnd(std::move(ex));
  }
  // The next message from the engine: its body after the length word;
  // empty when none begins within timeout_ms.
  std::vector<unsigned char> NextMessage(int timeout_ms = test::kPeerWaitMs) {
    auto len = peer_.Read(4, timeout_ms);
    if (len.size() < 4) return {};
    // The length word counts its own 4 bytes.
    return peer_.Read(static_cast<std::size_t>(test::ReadInt(len.data(), false)) - 4);
  }

  std::vector<std::string> texts_;
  std::vector<const char*> group1_, group2_, group3_, group5_;
  const char* empty4_[2] = {"multirun", nullptr};
  std::vector<const char* const*> rows_;
  test::RawPeer peer_;
};

// Returns the FatalStop status, or -1 if f returns normally.
int FatalStatus(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalStop& e) {
    return e.status();
  }
  return -1;
}

TEST_F(ReportFixture, NonFatalDataErrorReturns) {
  testing::internal::CaptureStdout();
  MESSAGE_INT(2, 5, 42);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "E5 42\n");
}

// The status is 2000 plus the message number: 35 gives 2035, 12 gives 2012 and 0 gives 2000. Only
// 35 adds E2 before and E3 after the message.
TEST_F(ReportFixture, FatalDataErrorWithHints) {
  testing::internal::CaptureStdout();
  const int status = FatalStatus([] { MESSAGE_STR(2, 35, 12, "PAGE1"); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "E1\nE2\nE35 12 PAGE1\nE3\n");
  EXPECT_EQ(status, 2035);
}

TEST_F(ReportFixture, FatalDataErrorWithoutHints) {
  testing::internal::CaptureStdout();
  const int status = FatalStatus([] { MESSAGE_INT(2, 12, 9); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "E1\nE12 9\n");
  EXPECT_EQ(status, 2012);
}

// With number 0, the first argument is the text itself, printed as given with no newline added. In
// group 3, that text is filled from the remaining arguments and the call returns.
TEST_F(ReportFixture, NumberZeroTakesItsText) {
  testing::internal::CaptureStdout();
  const int status = FatalStatus([] { MESSAGE_STR(2, 0, "RUN ABORTED"); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "E1\nRUN ABORTED");
  EXPECT_EQ(status, 2000);
  testing::internal::CaptureStdout();
  MESSAGE_STR(3, 0, "custom [I] and [S]\n", 4, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "custom 4 and x\n");
}

// Number 9 is beyond group 4's table, so only numbers are shown. (3,1) exists but is empty, so it
// is named with the group's name.
TEST_F(ReportFixture, UnknownMessageIsNamedNotSkipped) {
  testing::internal::CaptureStdout();
  MESSAGE_INT(4, 9);
  MESSAGE_INT(3, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Message 9 of group 4 is not in the message table\n"
            " *** Message 1 of group \"warnings\" ***\n");
}

// Nothing is printed. (3,3) is not sent, while (5,70) goes out as five ints: 5, the group, the
// number and the two arguments.
TEST_F(ReportFixture, ConnectedForwardsOnlyTheListedCodes) {
  Connect();
  testing::internal::CaptureStdout();
  MESSAGE_STR(3, 3, "case1.map");  // dropped
  MESSAGE_INT(5, 70, 3, 12);
  std::vector<unsigned char> m = NextMessage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(m.size(), 20u);
  EXPECT_EQ(test::ReadInt(&m[0], false), 5);
  EXPECT_EQ(test::ReadInt(&m[4], false), 5);
  EXPECT_EQ(test::ReadInt(&m[8], false), 70);
  EXPECT_EQ(test::ReadInt(&m[12], false), 3);
  EXPECT_EQ(test::ReadInt(&m[16], false), 12);
}

TEST_F(ReportFixture, ForwardedFieldsAreTypedByTheirPlaceholders) {
  Connect();
  // v=[I] r=[R] s=[S] [X] [I]: the X placeholder sends nothing and its
  // argument is skipped; every field goes in placeholder order.
  MESSAGE_STR(1, 2, 7, 2.5, "name", 0, 99);
  std::vector<unsigned char> m = NextMessage();
  // The 12-byte header, int 7, real 2.5, "name" with its NUL, and 99; the 0 for [X] is skipped, so
  // 99 sits at the unaligned offset 29.
  ASSERT_EQ(m.size(), 12u + 4 + 8 + 5 + 4);
  EXPECT_EQ(test::ReadInt(&m[0], false), 5);
  EXPECT_EQ(test::ReadInt(&m[4], false), 1);
  EXPECT_EQ(test::ReadInt(&m[8], false), 2);
  EXPECT_EQ(test::ReadInt(&m[12], false), 7);
  EXPECT_EQ(test::ReadReal(&m[16], false), 2.5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&m[24]), 5), std::string("name\0", 5));
  EXPECT_EQ(test::ReadInt(&m[29], false), 99);

  // Sending stops after the last argument given.
  MESSAGE_STR(1, 2, 8);
  m = NextMessage();
  ASSERT_EQ(m.size(), 16u);
  EXPECT_EQ(test::ReadInt(&m[12], false), 8);
}

TEST_F(ReportFixture, ConnectedFatalIsNeitherPrintedNorSent) {
  Connect();
  testing::internal::CaptureStdout();
  const int status = FatalStatus([] { MESSAGE_STR(2, 0, "RUN ABORTED"); });
  EXPECT_EQ(status, 2000);
  EXPECT_EQ(FatalStatus([] { MESSAGE_STR(2, 35, 1, "x"); }), 2035);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Waits 200 ms and expects no bytes, because a fatal message is not forwarded.
  EXPECT_TRUE(NextMessage(200).empty());
}

}  // namespace
}  // namespace kalvo
