// Storage initialisation: the starting values of a run over the whole
// allocated extent of every array, and VAR carried into later runs.
#include "input/storage_init.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/radiolinks.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "input/case_head.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {
namespace {

class StorageInit : public InputFileTest {
 protected:
  Captured ReadCase(const std::string& dims, input::RunSetup setup = {}) {
    Write("case.map", "DIMENSIONS:\n" + dims +
                          "PARAMETERS:\n TIME_STEP = 5E-5\n FINISH_TIME = 0.1\nENDCASE:\n");
    return Capture([&] { input::read_case_head("case.map", setup); });
  }
};

template <class A, class T>
bool AllEqual(const A& a, const T& v) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a.data()[i] == v)) return false;
  return a.size() > 0;
}

const std::string kDims =
    " NODES = 3\n SUBSYS = 2\n BRANCHES = 4\n OGBS = 25\n VARS = 5\n TRAFOS = 1\n"
    " WINDINGS = 2\n TLINES = 1\n MAXMODES = 2\n NMANA = 0\n";

// A case that sets none of the options runs with interpolation,
// extrapolation and chatter detection and removal on, chatter level 0.001,
// ideal branches below 1.0E-8 ohm and no sparse subsystem.
TEST_P(StorageInit, DefaultsOfEveryRun) {
  const Captured c = ReadCase(kDims);
  ASSERT_FALSE(c.stopped) << c.all();
  ASSERT_EQ(NDAVAIL(2), 2);
  EXPECT_TRUE(AllEqual(INTERPOLATE, LTRUE));
  EXPECT_TRUE(AllEqual(EXTRAPOLATE, LTRUE));
  EXPECT_TRUE(AllEqual(REMOVE_CHATTER, LTRUE));
  EXPECT_TRUE(AllEqual(DETECT_CHATTER, LTRUE));
  EXPECT_TRUE(AllEqual(CHATTER_LEVEL, 0.001));
  EXPECT_TRUE(AllEqual(GSHORT, 1.0E8));
  EXPECT_TRUE(AllEqual(SOLUTION, 0));
  EXPECT_TRUE(AllEqual(USEKLU, LFALSE));
  EXPECT_FALSE(USE_SPARSE);
  EXPECT_FALSE(USE_MANA);
  EXPECT_EQ(SPARSE_LIMIT, std::numeric_limits<std::int32_t>::max());

  // 25 channels declared: 30 allocated, listed 1 to 30, names blank.
  ASSERT_EQ(IOGBS.size(), 30u);
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(IOGBS(i), i);
  EXPECT_TRUE(AllEqual(OGBNAME, FixedText<200>()));
}

// Everything a run left behind is cleared for the next one, over the whole
// allocated extent; VAR alone is kept.
TEST_P(StorageInit, NextRunStartsClean) {
  ASSERT_FALSE(ReadCase(kDims).stopped);
  VAR.fill(2.5);
  STOR.fill(1.0);
  STORL.fill(LTRUE);
  STORC.fill(Complex(1.0, 2.0));
  STOI.fill(3);
  CX.fill(4.0);
  TX.fill(1.0);
  VNODE.fill(1.0);
  CBR.fill(1.0);
  BRCHANGED.fill(LTRUE);
  NODEMAP.fill(7);
  NBUS.fill(3);
  IDEALSS.fill(LTRUE);
  CHATTER_LEVEL.fill(9.0);
  INTERPOLATE.fill(LFALSE);
  USEKLU.fill(LTRUE);
  TFHIST.fill(1.0);
  TSSEGI.fill(1);
  LINEMAT.fill(1.0);
  MNASIZE.fill(5);
  OGB.fill(1.0);
  OGBNAME.fill(FixedText<200>("name"));
  IOGBS.fill(0);
  NTLINES = NTRAVWAVES = NNUMMODES = 4;
  MANACOUNT = 2;
  NMOGBS = 3;
  USE_SPARSE = true;
  SPARSE_LIMIT = 10;

  input::RunSetup second;
  second.run = 2;
  second.runs = 2;
  const Captured c = ReadCase(kDims, second);
  ASSERT_FALSE(c.stopped) << c.all();
  EXPECT_TRUE(AllEqual(VAR, 2.5));
  EXPECT_TRUE(AllEqual(STOR, 0.0));
  EXPECT_TRUE(AllEqual(STORL, LFALSE));
  EXPECT_TRUE(AllEqual(STORC, Complex(0.0, 0.0)));
  EXPECT_TRUE(AllEqual(STOI, 0));
  EXPECT_TRUE(AllEqual(CX, 0.0));
  EXPECT_TRUE(AllEqual(TX, 0.0));
  EXPECT_TRUE(AllEqual(VNODE, 0.0));
  EXPECT_TRUE(AllEqual(CBR, 0.0));
  EXPECT_TRUE(AllEqual(BRCHANGED, LFALSE));
  EXPECT_TRUE(AllEqual(NODEMAP, 0));
  EXPECT_TRUE(AllEqual(NBUS, 0));
  EXPECT_TRUE(AllEqual(IDEALSS, LFALSE));
  EXPECT_TRUE(AllEqual(CHATTER_LEVEL, 0.001));
  EXPECT_TRUE(AllEqual(INTERPOLATE, LTRUE));
  EXPECT_TRUE(AllEqual(USEKLU, LFALSE));
  EXPECT_TRUE(AllEqual(TFHIST, 0.0));
  EXPECT_TRUE(AllEqual(TSSEGI, 0));
  EXPECT_TRUE(AllEqual(LINEMAT, 0.0));
  EXPECT_TRUE(AllEqual(MNASIZE, 0));
  EXPECT_TRUE(AllEqual(OGB, 0.0));
  EXPECT_TRUE(AllEqual(OGBNAME, FixedText<200>()));
  EXPECT_EQ(IOGBS(30), 30);
  EXPECT_EQ(NTLINES, 0);
  EXPECT_EQ(NTRAVWAVES, 0);
  EXPECT_EQ(NNUMMODES, 0);
  EXPECT_EQ(MANACOUNT, 0);
  EXPECT_EQ(NMOGBS, 0);
  EXPECT_FALSE(USE_SPARSE);
  EXPECT_EQ(SPARSE_LIMIT, std::numeric_limits<std::int32_t>::max());

  // A first run clears VAR as well.
  VAR.fill(2.5);
  CURRUN = 1;
  INITSTOR();
  EXPECT_TRUE(AllEqual(VAR, 0.0));
}

// Before anything is allocated there is nothing to fill: the counters and
// options are still set.
TEST(StorageInitAlone, WithoutStorage) {
  input::reset_case_input();
  NTLINES = 3;
  USE_MANA = true;
  INITSTOR();
  EXPECT_EQ(NTLINES, 0);
  EXPECT_FALSE(USE_MANA);
  EXPECT_FALSE(VAR.allocated());
  input::reset_case_input();
}

INSTANTIATE_TEST_SUITE_P(LineEnds, StorageInit, ::testing::Values(LineEnd::LF, LineEnd::CRLF),
                         LineEndName);

}  // namespace
}  // namespace kalvo::test
