// The line and harmonic blocks of snapshot files against layouts worked out
// by hand: a phase-domain line with poles and its five sparse counts, an
// MFDTD line by its allocated sizes, client line ends far apart in the line
// table, and a harmonic table of twenty rows.
// GCC 12 warns of an overlap that cannot happen when an optimised build
// inlines "text" + std::string (its bug 105651).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/nd.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "snapshot/snap_internal.hpp"
#include "tests/run/runloop_test_util.hpp"
#include "tests/snapshot/snap_test_util.hpp"

namespace kalvo {
namespace {

using namespace snaptest;

using Lines = std::vector<std::string>;


class SnapBlocksTest : public test::RunTest {
 protected:
  // The records that `write` puts on a file.
  template <class F>
  Lines Written(F&& write) {
    test::ScratchFolder folder;
    EXPECT_EQ(open_unit(60, "blocks.txt", OpenMode::Replace), OpenStatus::Ok);
    snap::RecordWriter rec(60);
    const auto out = test::Capture([&] { write(rec); });
    EXPECT_FALSE(out.stopped) << out.all();
    close_unit(60);
    return test::ReadLines("blocks.txt");
  }
};

// One phase-domain line of two conductors (NC) with one mode group (NG) of
// two poles; conductor 1 has one pole of its own, conductor 2 none.
// Sparse counts: H = 2 x 2 x 2 = 8, Y = (1 + 0) x 2 = 2, X = 2 x 2 = 4,
// Q = 1 x 2 x 2 = 4, W = 2 x (1 + 1) = 4.
TEST_F(SnapBlocksTest, PhaseDomainLineWithPoles) {
  test::SetUpStorage({{nd::TLINES_PH, 1}, {nd::NUMMODES_PH, 2}, {nd::MAXMODES_PH, 2}, {nd::MAXPOLES_PH, 2},
                      {nd::HSERC_PH, 8}, {nd::YCSERC_PH, 2}, {nd::XHK_PH, 4}, {nd::PROP_PH, 4},
                      {nd::TRAVWAVES_PH, 4}});
  NTLINES_PH = 1;
  NPHSIZE = 0;
  PHNAME(1) = "PD";
  PHNCOND(1) = 2;
  PHBASIC5(1) = 1;
  PHBASIC6(1) = 1;
  PHI3(1, 1) = 7;
  PHI4(1, 1) = 8;
  PHI1(1, 1) = 2;
  PHI2(1, 1) = 1;
  PHR5(1, 1) = 1.0;
  PHR1(2, 1) = 2.0;
  PHMAT3(2, 1, 1) = 1.0;  // second of the four, column by column
  PHPOLE5(2, 1, 1) = Complex(0.0, 1.0);
  PHPOLE1(1, 1, 1) = Complex(2.0, 0.0);
  PHMAT1(2, 1, 1) = 2.0;
  PHPOLE3(1, 1, 1) = Complex(1.0, 1.0);
  PHHSERC(8) = Complex(1.0, 0.0);
  PHYCSERC(2) = Complex(0.0, 2.0);
  PHXHK1(1) = Complex(1.0, 0.0);
  PHPROP(4) = 2.0;
  PHBUF2(1) = 1.0;
  const Lines got = Written([](snap::RecordWriter& rec) { snap::line_blocks(rec); });
  const std::string zc = Cx(Z, Z);
  Lines e = {Ints({1}), " !*** PHASE DOMAIN TRANSMISSION LINE DATA", " !*** Basic Information:",
             " PD" + std::string(198, ' '), Ints({0}), Ints({0}), Ints({0}), Ints({2}), Ints({0}), Ints({1}),
             Ints({1}), " F", " !*** Data for Line:  1",
             // NG parameters: PHI3, PHI4, PHI1, PHR5.
             " !*** NG Parameters", Ints({7}), Ints({8}), Ints({2}), Row({ONE}),
             // MODEPH parameters: PHI2, PHR4, PHR3, PHR2, PHR1, PHMAT3.
             " !*** MODEPH Parameters", Ints({1, 0}), Row({Z, Z}), Row({Z, Z}), Row({Z, Z}), Row({Z, TWO}),
             Row({Z, ONE, Z, Z}),
             // Mode group 1: PHPOLE5, PHPOLE2, PHPOLE1 (two poles each), PHMAT2, PHMAT1.
             zc, Cx(Z, ONE), zc, zc, Cx(TWO, Z), zc, Row({Z, Z}), Row({Z, TWO}),
             // Conductor 1: PHPOLE6, PHPOLE4, PHPOLE3 (one pole each); conductor 2 none.
             zc, zc, Cx(ONE, ONE),
             " !*** Sparse Stored Parameters", Ints({8, 2, 4, 4, 4})};
  for (int k = 1; k <= 8; ++k) e.push_back(k == 8 ? Cx(ONE, Z) : zc);          // PHHSERC
  for (int k = 1; k <= 2; ++k) e.push_back(k == 2 ? Cx(Z, TWO) : zc);          // PHYCSERC
  for (int k = 1; k <= 4; ++k) e.push_back(k == 1 ? Cx(ONE, Z) : zc);          // PHXHK1
  for (int k = 1; k <= 4; ++k) e.push_back(zc);                                // PHXHK2
  for (const std::string& s : Lines{Row({Z, Z, Z, TWO}), Row({Z, Z, Z, Z}), Row({ONE, Z, Z, Z})}) e.push_back(s);
  e.push_back(Ints({0}));  // no MFDTD line
  EXPECT_EQ(got, e);
}

// An MFDTD line by the allocated sizes A = 1, P = 1, S = 2: the eight square
// matrices as one wide row each, the pole and history arrays, the pair
// lines of Alpha, Ai and the history Psi.
TEST_F(SnapBlocksTest, MfdtdLineByItsAllocatedSizes) {
  test::SetUpStorage({{nd::TLINES_MFDTD, 1}, {nd::NUMMODES_MFDTD, 1}, {nd::MAXMODES_MFDTD, 1},
                      {nd::MAXPOLES_MFDTD, 1}, {nd::MAXINC_MFDTD, 2}});
  ASSERT_EQ(NDAVAIL(nd::MAXINC_MFDTD), 2);
  NTLINES_MF = 1;
  NMFSIZE = 1;
  MFNAME(1) = "MF";
  MFNCOND(1) = 1;
  MFNODE1(1) = 4;
  MFBASIC5(1) = 3;
  MFREAL1(1) = 1.0;
  Ym(1, 1, 1) = 1.0;
  Alpha(1, 1) = Complex(1.0, 0.0);
  MFIHIST2(1, 2, 1) = 1.0;
  MFPSI(1, 2, 1, 1) = Complex(0.0, 1.0);
  const Lines got = Written([](snap::RecordWriter& rec) { snap::line_blocks(rec); });
  Lines e = {Ints({0}), Ints({1}), " !*** MFDTD TRANSMISSION LINE DATA", " !*** Basic Data:",
             " MF" + std::string(198, ' '), Ints({1}), Ints({0}), Ints({0}), Ints({1}),
             " !Node Numbers (All MFDTD Lines):", Ints({4, 0}), " F", " !*** Static Data for Line: 1", Ints({3}),
             Ints({0}), " " + E1};
  for (const char* m : {"!Zeta1:", "!Xhi1:", "!Zp^-1:", "!Zm:", "!Yp:", "!Yp^-1:", "!Ym:", "!Yh:"}) {
    e.push_back(std::string(" ") + m);
    e.push_back(" " + (std::string(m) == "!Ym:" ? E1 : E0));
  }
  for (const std::string& s : Lines{" !Zeta2:", " " + E0, " !Xhi2:", " " + E0, " !Alpha:", E1 + E0, " !Ai:",
                                    E0 + E0, " !*** Dynamic Data for Line: 1", " !ISH:", " " + E0, " !ILH:",
                                    " " + E0})
    e.push_back(s);
  for (const char* a : {"!History Voltage Array:", "!History Current 1 Array:", "!History Current 2 Array:",
                        "!History Current 3 Array:", "!Current Array:"}) {
    e.push_back(std::string(" ") + a);
    const bool two = std::string(a) == "!History Current 2 Array:";
    e.push_back(" " + E0);
    e.push_back(" " + (two ? E1 : E0));
  }
  for (const std::string& s : Lines{" !History Psi:", E0 + E0, E0 + E1}) e.push_back(s);
  EXPECT_EQ(got, e);
}

// Client ends in rows 2, 5 and 9 of the line table: each record takes its
// conductor count from its own row (1, 3 and 2), not from the rows between.
TEST_F(SnapBlocksTest, ClientEndsFarApartInTheLineTable) {
  test::SetUpStorage({{nd::TLINES_TOTAL, 9}, {nd::MAXMODES, 3}, {nd::KNI_CLIENTS, 3}, {nd::KNI_SERVERS, 1}});
  for (int r = 1; r <= 9; ++r) LINETAB(r, 5) = 7;  // rows that are no client ends
  const int rows[] = {2, 5, 9}, conductors[] = {1, 3, 2};
  for (int c = 0; c < 3; ++c) {
    LINETAB(rows[c], 4) = 2;
    LINETAB(rows[c], 5) = conductors[c];
    KNICLINE(c + 1) = rows[c];
    for (int n = 1; n <= conductors[c]; ++n) KNICNODE(n, c + 1) = 10 * (c + 1) + n;
  }
  LINETAB(3, 4) = 1;
  NKNI_SRV = 1;
  NKNI_CLI = 3;
  const Lines got = Written([](snap::RecordWriter& rec) { snap::line_blocks(rec); });
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(Lines(got.end() - 3, got.end()),
            (Lines{Ints({2, 1, 11}), Ints({5, 3, 21, 22, 23}), Ints({9, 2, 31, 32})}));
}

// Twenty harmonic rows: each integer column as a record of 15 and one of 5,
// each real column as records of 8, 8 and 4.
TEST_F(SnapBlocksTest, HarmonicTableOfTwentyRows) {
  test::SetUpStorage({});
  NHARM = 20;
  for (int r = 1; r <= 20; ++r) {
    for (int c = 1; c <= 8; ++c) IHARM(r, c) = 100 * c + r;
    for (int c = 1; c <= 5; ++c) RHARM(r, c) = r == 20 ? 2.0 : 0.0;
  }
  const Lines got = Written([](snap::RecordWriter& rec) { snap::harmonic_table(rec); });
  Lines e = {Ints({20}), " !*** HARMONIC SOLUTION DATA"};
  for (int c = 1; c <= 8; ++c) {
    std::vector<int> first, second;
    for (int r = 1; r <= 15; ++r) first.push_back(100 * c + r);
    for (int r = 16; r <= 20; ++r) second.push_back(100 * c + r);
    e.push_back(Ints(first));
    e.push_back(Ints(second));
  }
  for (int c = 1; c <= 5; ++c) {
    e.push_back(Row(Lines(8, Z)));
    e.push_back(Row(Lines(8, Z)));
    e.push_back(Row({Z, Z, Z, TWO}));
  }
  EXPECT_EQ(got, e);
  NHARM = 0;
}

}  // namespace
}  // namespace kalvo
