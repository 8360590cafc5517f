// Message reporters and argument checks on the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branches.hpp"
#include "run/arg_checks.hpp"
#include "run/messages.hpp"
#include "run_test_util.hpp"
#include "s0.hpp"
#include "s1.hpp"

namespace kalvo {
namespace {

using test::Capture;
using Lines = std::vector<std::string>;

// Each test starts from the program-start state that RunTest::Reset restores, so messages from one
// test never reach the next.
class ReportersTest : public test::RunTest {};

// The expectations show the third argument choosing the prefix: 2 gives ERROR, 1 gives WARN, and 0
// or 7 give INFO. The bracketed tags appear only when the first number is positive and the fourth
// argument is above 0.
TEST_F(ReportersTest, SeverityPrefixesAndTags) {
  auto got = Capture([] {
    POSTMSG(5, 3, 2, 1, "Bad value.");
    POSTMSG(0, 9, 2, 1, "No tags when the first is 0.");
    POSTMSG(5, 3, 1, 2, "First of two, tagged ");
    POSTMSG(5, 3, 1, -1, "last, untagged");
    POSTMSG(5, 3, 0, 3, "info");
    POSTMSG(5, 3, 7, 0, "info as well");
    POSTMSG(-2, 3, 2, 1, "negative first tag");
    POSTWARN(12, -4, 1, "warning");
    // Each tag is right-aligned in a field of 12, so 1234567890 is led by two spaces and 5 by
    // eleven.
    POSTMSG(1234567890, 0, 2, 6, "wide tag");
  });
  const Lines expected = {
      " ***ERROR** Bad value.[           5:           3]",
      " ***ERROR** No tags when the first is 0.",
      " ***WARN*** First of two, tagged [           5:           3]",
      " ***WARN*** last, untagged",
      " ***INFO*** info[           5:           3]",
      " ***INFO*** info as well",
      " ***ERROR** negative first tag",
      " ***WARN*** warning[          12:          -4]",
      " ***ERROR** wide tag[  1234567890:           0]",
  };
  EXPECT_EQ(got.lines, expected);
}

// 700 characters go out on one line, with neither wrapping nor truncation after the prefix.
TEST_F(ReportersTest, LongLineIsPrintedWhole) {
  const std::string text(700, 'x');
  auto got = Capture([&] { POSTMSG(0, 0, 0, 1, text); });
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], " ***INFO*** " + text);
}

// Two subsystems: 4 nodes and 5 branches, 3 nodes and 3 branches; branch 2
// of subsystem 2 carries a switch.
class ChecksTest : public test::RunTest {
 protected:
  void SetUp() override {
    test::RunTest::SetUp();
    Build();
  }
  // A fatal stop releases the arrays: cases build them again.
  static void Build() {
    NSUBSYS = 2;
    NBUS.allocate(2);
    NBRANCH.allocate(2);
    NBUS(1) = 4;
    NBUS(2) = 3;
    NBRANCH(1) = 5;
    NBRANCH(2) = 3;
    SWITCH.allocate(5, 2);
    IEF.allocate(5, 2);
    IET.allocate(5, 2);
    SWITCH(2, 2) = true;
    IEF(3, 2) = 1;
    IET(3, 2) = 4;
  }
};

struct CheckCase {
  const char* what;
  // The kind field chooses which of the four checks the loop calls.
  int kind;  // 0 subsystem, 1 node, 2 branch, 3 switch
  int n, ss;
  // An empty line list means the check passes silently without stopping.
  Lines lines;  // empty: returns
};

TEST_F(ChecksTest, ValidAndInvalidNumbers) {
  const std::vector<CheckCase> cases = {
      {"subsystem at the limit", 0, 0, 2, {}},
      {"negative subsystem", 0, 0, -1, {"Negative Subsystem Number: -1"}},
      {"zero subsystem", 0, 0, 0, {" Zero Subsystem Number"}},
      {"subsystem above", 0, 0, 3, {"Current SS# (  3 ) is greater than max SS#   2"}},
      {"node at the limit", 1, 3, 2, {}},
      {"negative node", 1, -7, 1, {"Negative Node Number:   -7"}},
      {"zero node", 1, 0, 1, {" Zero Node Number"}},
      {"node above", 1, 4, 2, {"Current Node# (    4 ) > max Node#    3 in SS  2"}},
      {"branch at the limit", 2, 3, 2, {}},
      {"branch one above", 2, 4, 2, {"Current Branch# (    4 ) > max Br#    3 in SS  2"}},
      {"zero branch", 2, 0, 1, {" Zero Branch Number"}},
      {"negative branch", 2, -2, 1, {"Negative Branch #   -2 in SS  1"}},
      {"negative subsystem before the branch", 2, 99, -1, {"Negative Subsystem Number: -1"}},
      {"switched branch", 3, 2, 2, {}},
      {"branch without switch", 3, 3, 2,
       {"Branch#    3 does not have a switch attribute.", "FROM and TO Nodes:     1     4"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // ReleaseCalls is cleared so that the count of three below belongs to this case alone. The
    // arrays are rebuilt because the previous case's stop released them.
    test::ReleaseCalls().clear();
    Build();
    auto got = Capture([&] {
      switch (c.kind) {
        case 0: CHKSUBSYS("SWITCH_DEF", c.ss); break;
        case 1: CHKNODE("SWITCH_DEF", c.n, c.ss); break;
        case 2: CHKBRANCH("SWITCH_DEF", c.n, c.ss); break;
        default: CHKSWITCH("SWITCH_DEF", c.n, c.ss); break;
      }
    });
    if (c.lines.empty()) {
      EXPECT_FALSE(got.stopped);
      EXPECT_TRUE(got.lines.empty());
      continue;
    }
    EXPECT_TRUE(got.stopped);
    // The banner carries the caller's name padded to 12 characters.
    EXPECT_EQ(got.lines, test::Concat({c.lines, test::Banner("SWITCH_DEF  ")}));
    EXPECT_EQ(test::ReleaseCalls().size(), 3u);
  }
}

TEST_F(ChecksTest, BranchOutsideTheArraysHasNoSwitch) {
  // Branch 9 lies beyond the 5 rows of SWITCH. It is reported as having no switch, with FROM and
  // TO both 0.
  auto got = Capture([] { CHKSWITCH("SW", 9, 2); });
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.lines[0], "Branch#    9 does not have a switch attribute.");
  EXPECT_EQ(got.lines[1], "FROM and TO Nodes:     0     0");
}

TEST_F(ChecksTest, DiscontinuedModel) {
  // A discontinued model always stops, and the banner names the model.
  auto got = Capture([] { DISCONTINUED("OLDMODEL"); });
  EXPECT_TRUE(got.stopped);
  EXPECT_EQ(got.lines,
            test::Concat({{" OLDMODEL     has been discontinued and cannot be supported",
                           " See Migrating to KALVO 3.1 section in on-line help"},
                          test::Banner("OLDMODEL    ")}));
}

}  // namespace
}  // namespace kalvo
