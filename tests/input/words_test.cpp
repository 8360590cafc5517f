// Word functions of a data line: first and second word, the text after "=",
// key-line words, INCLUDE and quoted file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/data_lines.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {
namespace {

struct WordRow {
  std::string line;
  std::string first;
  std::string second;
  std::string after;  // AFTEREQUAL, trailing blanks removed
};

TEST(Words, FirstSecondAndAfterEqual) {
  const std::string b69(69, ' ');
  const std::vector<WordRow> rows = {
      {"NODES = 3", "NODES", "=", " 3"},
      {"NODES=3 / comment", "NODES", "3", "3 / comment"},
      {"  #NODES  = 5", "NODES", "=", " 5"},
      {"'TITLE' = 'a b'", "TITLE", "=", " 'a b'"},
      {"MAP: page.dta", "MAP:", "page.dta", ""},
      {"MAP: 'page.dta' 1 2", "MAP:", "page.dta", ""},
      {"MAP:  \"p q.dta\"", "MAP:", "p", ""},
      // The character at the start belongs to the word, even "=".
      {"=abc", "=abc", "", "abc"},
      {"", "", "", ""},
      {"A", "A", "", ""},
      // A first word in the last two columns leaves no second word.
      {b69 + " AB", "AB", "AB", ""},
      // "#" inside a word does not end it; ":" neither.
      {"A#B:C D", "A#B:C", "D", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("line: [" + r.line + "]");
    const Line72 line(r.line);
    EXPECT_EQ(FIRSTWORD(line).str(), r.first);
    EXPECT_EQ(SECONDWORD(line).str(), r.second);
    EXPECT_EQ(AFTEREQUAL(line).str(), r.after);
  }
}

TEST(Words, AfterEqualOfAnEqualSignInColumn72IsBlank) {
  const Line72 line(std::string(71, ' ') + "=");
  EXPECT_TRUE(AFTEREQUAL(line).blank());
}

TEST(Words, KeyLineWords) {
  EXPECT_TRUE(ISKEYLINE(Line72("{")));
  EXPECT_TRUE(ISKEYLINE(Line72("}X")));
  EXPECT_TRUE(ISKEYLINE(Line72("A:B")));
  EXPECT_TRUE(ISKEYLINE(Line72(std::string(71, 'X') + ":")));
  EXPECT_FALSE(ISKEYLINE(Line72("ABC")));
  EXPECT_FALSE(ISKEYLINE(Line72("")));
}

TEST(Words, IncludeNames) {
  EXPECT_EQ(INCLUDENAME(Line72("INCLUDE 'my file.dta' / note")).str(), "my file.dta");
  EXPECT_EQ(INCLUDENAME(Line72("  INCLUDE \"q.dta\"")).str(), "q.dta");
  EXPECT_EQ(INCLUDENAME(Line72("INCLUDE plain.dta, more")).str(), "plain.dta");
  EXPECT_EQ(INCLUDENAME(Line72("INCLUDE sub/x.dta")).str(), "sub");  // unquoted ends at "/"
  EXPECT_TRUE(INCLUDENAME(Line72("INCLUDE")).blank());
}

TEST(Words, QuotedFileNames) {
  Line72 name("old");
  GET_FNAME(Line72("FILE = 'cable.clo' rest"), name);
  EXPECT_EQ(name.str(), "cable.clo");
  GET_FNAME(Line72("a \"mixed' b"), name);  // either quote closes either
  EXPECT_EQ(name.str(), "mixed");
  GET_FNAME(Line72("''"), name);
  EXPECT_TRUE(name.blank());

  name = "kept";
  const Captured none = Capture([&] { GET_FNAME(Line72("no quotes"), name); });
  EXPECT_EQ(name.str(), "kept");
  ASSERT_EQ(none.lines.size(), 1u);
  EXPECT_EQ(none.lines[0], " GET_FNAME 01: Cannot extract filename from no quotes");
  const Captured open = Capture([&] { GET_FNAME(Line72("one 'quote"), name); });
  EXPECT_EQ(name.str(), "kept");
  ASSERT_EQ(open.lines.size(), 1u);
  EXPECT_EQ(open.lines[0], " GET_FNAME 02: Cannot extract filename from one 'quote");
}

TEST(Words, TwoIntegers) {
  std::int32_t a = -1, b = -1;
  EXPECT_TRUE(READ2INT(FixedText<255>("12, -3 / x"), a, b).ok());
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -3);
  EXPECT_EQ(READ2INT(FixedText<255>("4 x"), a, b).status, ReadStatus::BadValue);
}

}  // namespace
}  // namespace kalvo::test
