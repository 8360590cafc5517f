// Snapshot files of small cases, block by block against the layout worked
// out by hand: the header, the case sections, a subsystem block (its
// matrix held densely and on its pattern), a transformer and the
// harmonic-solution table.
// GCC 12 warns of an overlap that cannot happen when an optimised build
// inlines "text" + std::string (its bug 105651); these tests build their
// expected records that way throughout.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "include/branches.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "snapshot/map_writers.hpp"
#include "snapshot/snapshot.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"
#include "tests/run/runloop_test_util.hpp"
#include "tests/snapshot/snap_test_util.hpp"

namespace kalvo {
namespace {

using namespace snaptest;

using Lines = std::vector<std::string>;


class SnapFileTest : public test::RunTest {
 protected:
  // Two nodes, two branches (one switched), one Norton bus, one two-winding
  // transformer, one harmonic row, three STOR values, two STOI values and
  // one output channel.
  void SetUpCase(bool held) {
    test::SetUpStorage({{nd::SUBSYS, 1}, {nd::NODES, 2}, {nd::BRANCHES, 2}, {nd::STOR, 3},
                        {nd::STOI, 2}, {nd::OGBS, 1}, {nd::TRAFOS, 1}, {nd::WINDINGS, 2}});
    if (held) {  // the sparse solver from one node up: held on the pattern
      USE_SPARSE = true;
      SPARSE_LIMIT = 1;
    }
    std::int32_t status = 0;
    ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
    SUBSYSDIM(1) = 2;
    ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
    ASSERT_EQ(held, storage::matrix_store(1) != nullptr);

    TITLE = "Snapshot case";
    MAPFNAME = "case.map";
    DELT = 50e-6;
    PRINT = 0.001;
    TIME = 0.02;
    CURSTEP = 400;
    STOR(1) = 1.0;
    STOR(2) = 2.0;
    STOR(3) = 3.0;
    STOI(1) = 7;
    STOI(2) = -8;
    OGB(1) = 0.125;
    OGBNAME(1) = "V1";

    CHATTER_LEVEL(1) = 0.001;
    GSHORT(1) = 1e-3;
    SOLUTION(1) = 0;
    DETECT_CHATTER(1) = true;
    REMOVE_CHATTER(1) = false;
    INTERPOLATE(1) = true;
    EXTRAPOLATE(1) = false;
    NBUS(1) = 2;
    NNORTON(1) = 1;
    NORTONBUS(1, 1) = 2;
    CNORTONOLD(2, 1) = 0.5;
    GNORTONOLD(2, 1) = 4.0;
    NBRANCH(1) = 2;
    NSWITCH(1) = 1;
    NTRAFO(1) = 1;
    USEKLU(1) = true;
    VNODE(1, 1) = 1.0;
    VNODE(2, 1) = -1.0;
    GmView gm = GETGM(1);
    MapView map = GETGMMAP(1);
    gm(1, 1) = 2.0;
    gm(1, 2) = -1.0;
    map(1, 2) = MAP_PRESENT;
    gm(2, 2) = 3.0;
    gm(2, 1) = 9.0;  // absent from the map: never written
    CBR(1, 1) = 1.5;
    CBR(2, 1) = -0.25;
    IEF(1, 1) = 1;
    IEF(2, 1) = 2;
    IET(2, 1) = 1;
    RESISTOR(1, 1) = true;
    SWLIST(1, 1) = 2;
    SWFRAC(2, 1) = 0.25;
    EON(2, 1) = 1.0;
    GON(2, 1) = 1e6;
    GOFF(2, 1) = 1e-6;

    NTRAFOS = 1;
    TFNWDG(1) = 2;
    TFSUBSYS(1) = 1;
    TFNODEF(1, 1) = 1;
    TFNODEF(2, 1) = 2;
    TFNODET(1, 1) = 3;
    TFCURLIN(1, 1) = 0.5;
    TSREAL9(1) = 1.0;
    TFSAT(1) = 1;
    TFYMAT(1, 1, 1) = 10.0;
    TFYMAT(2, 1, 1) = -10.0;
    TFYMAT(1, 2, 1) = -10.0;
    TFYMAT(2, 2, 1) = 10.0;

    NHARM = 1;
    for (int c = 1; c <= 8; ++c) IHARM(1, c) = c;
    for (int c = 1; c <= 5; ++c) RHARM(1, c) = 0.5 * c;
  }

  // The file from the blank record before "PARAMETERS:" to its end.
  static Lines ExpectedTail(const std::string& sparse_limit) {
    const std::string ten = "  10.00000000000000     ";
    const std::string mten = " -10.00000000000000     ";
    std::string title = "  TITLE          = 'Snapshot case";
    title.resize(20 + 50, ' ');
    title += "'";
    Lines e = {
        "",
        " PARAMETERS:",
        title,
        "  VERSION        =   5.000000000000000     ",
        "  TIME_STEP      =  0.5000000000000000E-004",
        "  PRINT_STEP     =  0.1000000000000000E-002",
        "  SNAP_TIME      =  0.2000000000000000E-001",
        "  SNAP_IIISNP    =          400",
        "  SCREEN_PMAX    =   2.000000000000000     ",
        "  SCREEN_PMIN    =  -2.000000000000000     ",
        "  CHATTER_LEVEL  =  0.1000000000000000E-002",
        "  SHORT_CIRCUIT  =   1000.000000000000     ",
        "  SOLUTION       = 'TRAPEZOIDAL'",
        "  DETECT_CHATTER = 'YES'",
        "  REMOVE_CHATTER = 'NO'",
        "  INTERPOLATE    = 'YES'",
        "  EXTRAPOLATE    = 'NO'",
        "  USE_SUBSYSDIM  = 'NO'",
        "  USE_MANA       = 'NO'",
        "  SPARSE_LIMIT   = " + sparse_limit,
        " END:",
        "",
        "",
        " SUBSYSDIM:",
    };
    std::vector<int> dims = {NDAVAIL(nd::SUBSYS), 2};
    dims.resize(static_cast<std::size_t>(NDAVAIL(nd::SUBSYS)) + 1, 0);
    e.push_back(Ints(dims));
    e.push_back("");
    // Storage blocks: only the arrays with a count.
    for (const std::string& s : Lines{"", " !STOI: 2", Ints({7, -8}), " !STOR: 3",
                          Row({ONE, "  2.000000000000000     ", "  3.000000000000000     "}),
                          " !OGB: 1", Row({" 0.1250000000000000     "}), ""})
      e.push_back(s);
    // Map information: six empty arrays, the channel lists, the names.
    e.push_back(" ! MAP ");
    for (int k = 0; k < 6; ++k) e.push_back("");
    for (const std::string& s : Lines{" ! MOGBS:  0", Ints({0}), " ! IOGBS:  0", Ints({0}), " ! OGBNAME:  1", "V1",
                          " MAP_UPDATE:", " case.map" + std::string(26, ' ')})
      e.push_back(s);
    // Subsystem 1.
    for (const std::string& s : Lines{"", "!*** SUBSYSTEM:   1", " 2 / Busses", " 1 / Norton buses", " 2 / Branches",
                          " 1 / Switches", " 1 / Transformers", " F / Ideal Subsystem?", " T / Use KLU?",
                          " 0 / Start Node for Triang.", " !*** Norton buses", " 2",
                          Row({" 0.5000000000000000     ", "  4.000000000000000     "}),
                          " !*** General node data", Row({ONE, " -1.000000000000000     "})})
      e.push_back(s);
    for (int k = 0; k < 5; ++k) e.push_back(Zeros(2));
    for (const std::string& s : Lines{" !*** Sparsity matrix", "11", "01", " !*** Node conductances [GM]",
                          Row({"  2.000000000000000     "}), Row({" -1.000000000000000     "}),
                          Row({"  3.000000000000000     "}), " !*** Branch data"})
      e.push_back(s);
    const char* reals[] = {"CBR", "CCBR", "CCBRD", "EBR", "EBRD", "GEQ", "GEQD", "RLG", "RCG", "RCL",
                           "RSC", "RSL", "CCL", "CCLD", "CCC", "CCCD", "G2L", "G2C", "V12L", "V20L",
                           "BRANCH_R", "BRANCH_L", "BRANCH_C"};
    for (const char* r : reals) {
      e.push_back(std::string(" !") + r);
      e.push_back(std::string(r) == "CBR" ? Row({"  1.500000000000000     ", "-0.2500000000000000     "})
                                          : Zeros(2));
    }
    for (const std::string& s : Lines{" !IEF", Ints({1, 2}), " !IET", Ints({0, 1}), " !THISBR", Ints({0, 0}), " !IORV",
                          Ints({0, 0}), " !RESISTOR", " T F"})
      e.push_back(s);
    for (const char* l : {"INDUCTOR", "CAPACITR", "SOURCE", "SWITCH", "IDEALBR", "OPENBR", "DEFRDBR",
                          "FLIPIDLBR"}) {
      e.push_back(std::string(" !") + l);
      e.push_back(" F F");
    }
    for (const std::string& s : Lines{" !*** SWITCHING BRANCH DATA", " 2",
                          Row({" 0.2500000000000000     ", ONE, Z, "  1000000.000000000     ",
                               " 0.1000000000000000E-005", Z})})
      e.push_back(s);
    // The transformer.
    for (const std::string& s : Lines{" !*** TRANSFORMER DATA", Ints({2, 1}), Ints({1, 2}), Ints({3, 0}),
                          Row({" 0.5000000000000000     ", Z})})
      e.push_back(s);
    for (int k = 0; k < 6; ++k) e.push_back(Zeros(2));        // the other winding states
    e.push_back(Row({ONE, Z, Z, Z, Z, Z, Z, Z}));              // TSREAL9 .. TSREAL2
    for (int k = 0; k < 2; ++k) e.push_back(Zeros(2));        // TSWDG5, TSWDG4
    for (int k = 0; k < 2; ++k)                               // TSSEGB, TSSEGA
      for (int n : {8, 8, 7}) e.push_back(Zeros(n));
    for (int k = 0; k < 4; ++k) e.push_back(Zeros(5));        // TSBH2, TSBH1
    e.push_back(Ints({0, 0, 0, 0, 1}));
    e.push_back(Ints(std::vector<int>(15, 0)));
    e.push_back(Ints(std::vector<int>(8, 0)));
    for (const std::string& s : Lines{Zeros(2), Row({ten, mten}), Zeros(2), Zeros(2),    // column 1
                          Zeros(2), Row({mten, ten}), Zeros(2), Zeros(2)})   // column 2
      e.push_back(s);
    // No lines: the two family counts; then the harmonic table.
    for (const std::string& s : Lines{Ints({0}), Ints({0}), Ints({1}), " !*** HARMONIC SOLUTION DATA"}) e.push_back(s);
    for (int c = 1; c <= 8; ++c) e.push_back(Ints({c}));
    for (const std::string& s : Lines{" 0.5000000000000000     ", ONE, "  1.500000000000000     ",
                          "  2.000000000000000     ", "  2.500000000000000     "})
      e.push_back(Row({s}));
    e.push_back("!" + std::string(55, '='));
    e.push_back(" ! End of Snap-shot");
    return e;
  }

  // Writes the snapshot NAME.snp in a scratch folder; LINES are its
  // records, CONSOLE (when given) what the writing showed.
  static void WriteSnapshot(const std::string& name, Lines& lines, std::string* console = nullptr) {
    SNAPFNAME = name;
    test::ScratchFolder folder;
    const auto out = test::Capture([] { WRITESNP(); });
    ASSERT_FALSE(out.stopped) << out.all();
    if (console != nullptr) *console = out.all();
    lines = test::ReadLines(name + ".snp");
  }
  // The index of the first record equal to RECORD from FROM on, or the
  // number of records.
  static std::size_t Find(const Lines& lines, const std::string& record, std::size_t from = 0) {
    while (from < lines.size() && lines[from] != record) ++from;
    return from;
  }

  static void ExpectFile(const Lines& lines, const std::string& sparse_limit) {
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0], "! KALVO SNAP-SHOT - Version, Time, Delt");
    // Header form: fixed in 20 columns and four blanks, or the exponent
    // form with two digits; one blank between the values.
    EXPECT_EQ(lines[1], std::string("   5.000000000000000    ") + " " + "  0.2000000000000000E-01" + " " +
                            "  0.5000000000000000E-04");
    EXPECT_EQ(lines[2], "! Snapshot case" + std::string(47, ' '));
    EXPECT_EQ(lines[3], "!" + std::string(55, '='));
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5].rfind(" DIMENSIONS:", 0), 0u) << lines[5];
    const std::size_t p = Find(lines, " PARAMETERS:");
    ASSERT_LT(p, lines.size());
    const Lines tail(lines.begin() + static_cast<std::ptrdiff_t>(p - 1), lines.end());
    const Lines expected = ExpectedTail(sparse_limit);
    ASSERT_EQ(tail.size(), expected.size());
    for (std::size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(tail[k], expected[k]) << "record " << p - 1 + k;
  }
};

// A timed snapshot of the small case: every block as documented; the time
// of the next snapshot moves on, the console tells the file.
TEST_F(SnapFileTest, SmallCaseEveryBlock) {
  for (bool held : {false, true}) {
    Reset();
    SetUpCase(held);
    TSNAPNEXT = 0.02;
    TSNAPINC = 0.01;
    SNAPFNAME = "small";
    test::ScratchFolder folder;
    const auto out = test::Capture([] { WRITESNP(); });
    ASSERT_FALSE(out.stopped) << out.all();
    EXPECT_EQ(out.lines, Lines({" Snapshot: Time:  0.20000000E-01  File: small.snp" + std::string(25, ' ')}));
    EXPECT_EQ(NSNAPTIMED, 1);
    EXPECT_DOUBLE_EQ(TSNAPNEXT, 0.03);
    EXPECT_EQ(CURUNIT, 49) << "the unit stack drops back";
    ExpectFile(test::ReadLines("small.snp"), held ? "           1" : "  2147483647");
  }
}

// A subsystem solved with the dense factor pattern carries its pattern
// after the node data: first and last positions of each row in one write,
// then the packed list (a single blank record when it is empty).
TEST_F(SnapFileTest, DenseFactorPattern) {
  SetUpCase(false);
  USEKLU(1) = false;
  MATORDER = 2;
  MATSPARSITY = 3;
  ALLOCSPARSE();
  const int first_b[] = {1, 3}, last_b[] = {2, 3}, list_b[] = {1, 2, 2};
  for (int k = 1; k <= 2; ++k) {
    SPFIRSTB(k, 1) = first_b[k - 1];
    SPLASTB(k, 1) = last_b[k - 1];
  }
  for (int k = 1; k <= 3; ++k) SPLISTB(k, 1) = list_b[k - 1];
  Lines lines;
  ASSERT_NO_FATAL_FAILURE(WriteSnapshot("dense", lines));
  const std::size_t p = Find(lines, " !*** General node data");
  ASSERT_LT(p + 13, lines.size());
  EXPECT_EQ(lines[p - 5], " F / Use KLU?");  // before the Start Node line and the Norton bus
  const Lines got(lines.begin() + static_cast<std::ptrdiff_t>(p + 7),
                  lines.begin() + static_cast<std::ptrdiff_t>(p + 13));
  EXPECT_EQ(got, Lines({" !*** Sparsity information", Ints({1, 3, 2, 3}), Ints({1, 2, 2}), Ints({0, 0, 0, 0}), "",
                        " !*** Sparsity matrix"}));
}

// The line blocks of a case with one travelling-wave line (one mode, two
// buffer entries, a constant transformation term, no poles), one
// phase-domain line without modes or conductors, no MFDTD line, the line
// table and two control signals; no subsystem, transformer or harmonic row.
TEST_F(SnapFileTest, LineBlocks) {
  test::SetUpStorage({{nd::TLINES, 1}, {nd::NUMMODES, 1}, {nd::TRAVWAVES, 2}, {nd::TRANSFORMS, 1},
                      {nd::MAXMODES, 1}, {nd::TLINES_PH, 1}, {nd::TLINES_TOTAL, 1}, {nd::CSCS, 2}});
  NTLINES = 1;
  NNUMMODES = 1;
  NTRAVWAVES = 2;
  NTRANSFORMS = 1;
  TLNAME(1) = "LINE_A";
  TLSUBS(1) = 1;
  TLSUBR(1) = 1;
  TLNCOND(1) = 1;
  TLINFLEN(1) = true;
  TLMODER1(1) = 100.0;
  TLBUF1(1) = 1.0;
  TLBUF1(2) = 2.0;
  TI(1) = 0.5;
  TLBERG1(1) = 0.25;
  TLBERG2(1, 1) = 1.0;
  NTLINES_PH = 1;
  PHNAME(1) = "PH_1";
  PHSUBS(1) = 1;
  PHSUBR(1) = 2;
  for (int c = 1; c <= 13; ++c) LINETAB(1, c) = c == 4 ? 0 : c;
  LINEMAT(1, 1, 1) = 1.0;
  LINENAME(1) = "LINE_A";
  CSCS(1) = 1.0;
  Lines lines;
  std::string console;
  ASSERT_NO_FATAL_FAILURE(WriteSnapshot("lines", lines, &console));
  const std::size_t p = Find(lines, " MAP_UPDATE:");
  ASSERT_LT(p + 2, lines.size());
  const Lines tail(lines.begin() + static_cast<std::ptrdiff_t>(p + 2), lines.end());

  const std::string name = " LINE_A" + std::string(194, ' ');
  Lines e = {" !*** TRANSMISSION LINE DATA", " !*** Dimensions:", Ints({2, 1, 0, 0, 0, 1}),
             " !*** Basic info:", name, Ints({1}), Ints({1}), Ints({1}), Ints({0}), " T", " !*** Modes:"};
  for (int k = 0; k < 7; ++k) e.push_back(Ints({0}));  // TLMODEI1 .. TLMODEI5
  e.push_back(Row({"  100.0000000000000     "}));        // TLMODER1
  for (int k = 0; k < 12; ++k) e.push_back(Row({Z}));  // TLMODER2 .. TLMODEP2 column 2
  for (const std::string& s : Lines{" !*** Travelling wave buffers:", Row({ONE, "  2.000000000000000     "}),
                                    Zeros(2), Zeros(2), Zeros(2), " !*** Constant transformation terms (TI):",
                                    Row({" 0.5000000000000000     "}), " !*** Additional bergeron data:",
                                    Row({" 0.2500000000000000     "}), Row({ONE}), Row({Z})})
    e.push_back(s);
  // The phase-domain line: its basic data, its own record and five zero
  // counts.
  for (const std::string& s : Lines{Ints({1}), " !*** PHASE DOMAIN TRANSMISSION LINE DATA", " !*** Basic Information:",
                                    " PH_1" + std::string(196, ' '), Ints({0}), Ints({1}), Ints({2}), Ints({0}),
                                    Ints({0}), Ints({0}), Ints({0}), " F", " !*** Data for Line:  1",
                                    " !*** Sparse Stored Parameters", Ints({0, 0, 0, 0, 0}), Ints({0})})
    e.push_back(s);
  // The line table by its allocated sizes.
  const int T = NDAVAIL(nd::TLINES_TOTAL);
  const int M = NDAVAIL(nd::MAXMODES);
  for (int r = 1; r <= T; ++r) {
    std::vector<int> row(13, 0);
    if (r == 1)
      for (int c = 1; c <= 13; ++c) row[static_cast<std::size_t>(c - 1)] = c == 4 ? 0 : c;
    e.push_back(Ints(row));
  }
  for (int l = 1; l <= T; ++l)
    for (int c = 1; c <= M; ++c) {
      Lines col(static_cast<std::size_t>(M), Z);
      if (l == 1 && c == 1) col[0] = ONE;
      e.push_back(Row(col));
    }
  e.push_back(Ints({0, 0}));
  for (int l = 1; l <= T; ++l) e.push_back(l == 1 ? name : " " + std::string(200, ' '));
  // Control signals, then the harmonic count.
  for (const std::string& s : Lines{Row({ONE, Z}), Ints({0}), "!" + std::string(55, '='), " ! End of Snap-shot"})
    e.push_back(s);
  ASSERT_EQ(tail.size(), e.size()) << console;
  for (std::size_t k = 0; k < e.size(); ++k) EXPECT_EQ(tail[k], e[k]) << "record " << p + 2 + k;
}

// Client ends of shared lines: the c-th client record takes its conductor
// count from the c-th table entry whose end type is 2 (rows 1 and 3 here;
// row 2 is a server end).
TEST_F(SnapFileTest, ClientLineEnds) {
  test::SetUpStorage({{nd::TLINES_TOTAL, 3}, {nd::MAXMODES, 2}, {nd::KNI_CLIENTS, 2}, {nd::KNI_SERVERS, 1}});
  const int ends[3][2] = {{2, 1}, {1, 3}, {2, 2}};  // end type, conductors
  for (int r = 1; r <= 3; ++r) {
    LINETAB(r, 4) = ends[r - 1][0];
    LINETAB(r, 5) = ends[r - 1][1];
  }
  NKNI_SRV = 1;
  NKNI_CLI = 2;
  KNICLINE(1) = 1;
  KNICLINE(2) = 3;
  KNICNODE(1, 1) = 5;
  KNICNODE(1, 2) = 7;
  KNICNODE(2, 2) = 8;
  Lines lines;
  ASSERT_NO_FATAL_FAILURE(WriteSnapshot("shared", lines));
  const std::size_t p = Find(lines, Ints({1, 2}));  // the two end counts
  const std::size_t names = static_cast<std::size_t>(NDAVAIL(nd::TLINES_TOTAL));
  ASSERT_EQ(lines.size(), p + 1 + names + 5);
  const Lines rest(lines.begin() + static_cast<std::ptrdiff_t>(p + 1 + names), lines.end());
  EXPECT_EQ(rest, Lines({Ints({1, 1, 5}), Ints({3, 2, 7, 8}), Ints({0}), "!" + std::string(55, '='),
                         " ! End of Snap-shot"}));
}

// With the ideal-element extension the map information ends with the
// "! MNA: " block: the orders, the four per-subsystem counts, each element
// as five records (kind, subsystem, ten nodes, five reals, five integers)
// and the element index of each "MANA:" row.
TEST_F(SnapFileTest, IdealElementBlock) {
  test::SetUpStorage({{nd::SUBSYS, 1}, {nd::NODES, 2}, {nd::NMANA, 1}});
  USE_MANA = true;
  MATORDER = 4;
  MATSPARSITY = 6;
  MNACOUNT(1) = 1;
  MNASIZE(1) = 2;
  MNAFIRST(1) = 1;
  MNALAST(1) = 1;
  MnaElement& el = MNAELEM(1);
  el.subsystem = 1;
  el.kind = 3;
  el.nodes[0] = 1;
  el.nodes[2] = 2;
  el.rparm[0] = 0.5;
  el.iparm[0] = 1;
  el.ideal = 9;  // not written
  MANAROW(1).word(13) = 1;
  Lines lines;
  ASSERT_NO_FATAL_FAILURE(WriteSnapshot("mna", lines));
  const std::size_t p = Find(lines, " ! MNA: ");
  const std::size_t q = Find(lines, " MAP_UPDATE:", p);
  ASSERT_LT(q, lines.size());
  const Lines got(lines.begin() + static_cast<std::ptrdiff_t>(p), lines.begin() + static_cast<std::ptrdiff_t>(q));
  const int ns = NDAVAIL(nd::SUBSYS);
  const int elements = NDAVAIL(nd::NMANA);
  auto per_subsystem = [ns](int v) {
    std::vector<int> a(static_cast<std::size_t>(ns), 0);
    a[0] = v;
    return Ints(a);
  };
  Lines e = {" ! MNA: ", " 4 6", per_subsystem(1), per_subsystem(2), per_subsystem(1), per_subsystem(1),
             " " + std::to_string(elements), " 1"};
  for (int k = 1; k <= elements; ++k) {
    const bool first = k == 1;
    e.push_back(first ? " 3" : " 0");
    e.push_back(first ? " 1" : " 0");
    e.push_back(first ? " 1 0 2 0 0 0 0 0 0 0" : " 0 0 0 0 0 0 0 0 0 0");
    e.push_back(" " + (first ? std::string(" 0.5000000000000000     ") : Z) + " " + Z + " " + Z + " " + Z + " " + Z);
    e.push_back(first ? " 1 0 0 0 0" : " 0 0 0 0 0");
  }
  e.push_back(" 1");
  EXPECT_EQ(got, e);
}

// The parameter block on the console (PRINT_PARAMETERS): without electrical
// subsystems it goes from the plot limits straight to the matrix layout; a
// long title is cut to 50 characters; a manual snapshot's step is the one
// before the current step.
TEST_F(SnapFileTest, ParametersOnTheConsole) {
  TITLE = "A title of more than fifty characters, cut at the fiftieth one";
  DELT = 1e-6;
  PRINT = 1e-4;
  TIME = 0.5;
  CURSTEP = 20;
  SNAPMANUAL = true;
  SCREEN_PMAX = 10.0;
  SCREEN_PMIN = 0.0;
  USE_SUBSYSDIM = true;
  USE_MANA = true;
  SPARSE_LIMIT = 300;
  NSUBSYS = 0;
  const auto out = test::Capture([] { WRITEPARM(CONSOLEUNIT); });
  ASSERT_FALSE(out.stopped) << out.all();
  EXPECT_EQ(out.lines, Lines({
                           "",
                           " PARAMETERS:",
                           "  TITLE          = 'A title of more than fifty characters, cut at the '",
                           "  VERSION        =   5.000000000000000     ",
                           "  TIME_STEP      =  0.1000000000000000E-005",
                           "  PRINT_STEP     =  0.1000000000000000E-003",
                           "  SNAP_TIME      =  0.5000000000000000     ",
                           "  SNAP_IIISNP    =           19",
                           "  SCREEN_PMAX    =   10.00000000000000     ",
                           "  SCREEN_PMIN    =   0.000000000000000     ",
                           "  USE_SUBSYSDIM  = 'YES'",
                           "  USE_MANA       = 'YES'",
                           "  SPARSE_LIMIT   =          300",
                           " END:",
                           "",
                       }));
}

}  // namespace
}  // namespace kalvo
