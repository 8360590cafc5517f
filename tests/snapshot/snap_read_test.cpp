// The snapshot reader in the engine's own process: the header check, a
// whole state written, read back and written again (the divider case, and
// a case of every block filled here), the ports of shared line ends asked
// on the console, and the output channels a newer map file asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "host/meters.hpp"
#include "include/branches.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "snapshot/snapshot.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"
#include "tests/run/runloop_test_util.hpp"
#include "tests/snapshot/snap_test_util.hpp"

namespace kalvo {
namespace {

using namespace snaptest;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Two files hold the same records: the same words, numbers allowed to
// differ in their 16th significant digit.
void ExpectSameRecords(const Lines& a, const Lines& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] == b[k]) continue;
    std::istringstream ia(a[k]), ib(b[k]);
    std::string wa, wb;
    bool same = true;
    while (same && (ia >> wa)) {
      if (!(ib >> wb)) {
        same = false;
        break;
      }
      if (wa == wb) continue;
      char* ea = nullptr;
      char* eb = nullptr;
      const double x = std::strtod(wa.c_str(), &ea);
      const double y = std::strtod(wb.c_str(), &eb);
      same = *ea == '\0' && *eb == '\0' && std::fabs(x - y) <= 2e-15 * std::fabs(x);
    }
    if (same && (ib >> wb)) same = false;
    EXPECT_TRUE(same) << "record " << k + 1 << ":\n" << a[k] << "\n" << b[k];
  }
}

class SnapReadTest : public test::RunTest {
 protected:
  // Reads the snapshot `name` as the first run of a start from it.
  static test::Captured Read(const std::string& name) {
    STARTMODE = "SNAP";
    STARTFNAME = name;
    CURRUN = 1;
    ISFIRSTRUN = true;
    CURUNIT = 49;
    return test::Capture([] { READSNP(); });
  }
  // The snapshot of the lines given (a snapshot written here, changed) read
  // as the first run of a start from it; the ports of shared line ends (two
  // in the every-block state) answered on the console.
  static test::Captured ReadChanged(const test::ScratchFolder& folder, const Lines& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    folder.Write("changed.snp", text);
    Reset();
    VERSION = 5.0;
    std::istringstream ports("5001\n5002\n");
    attach_input(5, ports);
    INPUTUNIT = 5;
    const test::Captured in = Read("changed");
    restore_console();
    return in;
  }
  // Writes the state as a timed snapshot `name` at the step read.
  static test::Captured Write(const std::string& name) {
    CURSTEP = SNAP_IIISNP;
    SNAPMANUAL = false;
    SNAPINCFILES = false;
    SNAPFNAME = name;
    return test::Capture([] { WRITESNP(); });
  }
};

struct HeaderCase {
  const char* record;
  bool ok;
  std::vector<std::string> shown;
};

// The first word must begin with "5" (older files get a hint), the version
// must be this engine's within 1e-6, and planned snapshots move behind the
// snapshot's time.
TEST_F(SnapReadTest, HeaderCheck) {
  const HeaderCase cases[] = {
      {"   5.0000005 0.25 5.0E-5", true, {}},
      {"   4.5 0.25 5.0E-5", false,
       {"ERROR: KALVO: Incompatible snap-shot file", "Seems like a ORVEN V4 snap-shot file"}},
      {"   3.0 0.25 5.0E-5", false, {"Seems like a ORVEN V3 snap-shot file"}},
      {" ****** 0.25 5.0E-5", false, {"Seems like a ORVEN V2 snap-shot file"}},
      {"   5.00001 0.25 5.0E-5", false,
       {" **** INCOMPATIBLE SNAP-SHOT FILE header     ! ****",
        "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KALVO!",
        "      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION"}},
      {"   5.0 0.25", false, {"KALVO: Unexpected End_Of_File"}},
      {"   5.0 0.25 x", false, {"KALVO: Error while reading snap file:"}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.record);
    Reset();
    VERSION = 5.0;
    test::ScratchFolder folder;
    folder.Write("header.snp", std::string("! KALVO SNAP-SHOT - Version, Time, Delt\n") + c.record +
                                   "\n! title\n");
    STARTFNAME = "header";
    TAKESNAP = true;
    TSNAPNEXT = 0.1;
    CURUNIT = 49;
    Logical ok = false;
    double t = -1.0;
    const auto out = test::Capture([&] { SNAP_OK(ok, t); });
    EXPECT_EQ(out.stopped, !c.ok) << out.all();
    for (const std::string& s : c.shown) EXPECT_TRUE(out.has(s)) << s << "\n" << out.all();
    if (c.ok) {
      EXPECT_TRUE(ok);
      EXPECT_DOUBLE_EQ(t, 0.25);
      EXPECT_DOUBLE_EQ(TIME, 0.25);
      EXPECT_DOUBLE_EQ(DELT, 5.0E-5);
      EXPECT_NEAR(TSNAPNEXT, 0.35, 1e-15);
      EXPECT_EQ(CURUNIT, 49);
    } else {
      EXPECT_TRUE(out.has("Abnormal termination of KALVO by SNAP_OK")) << out.all();
      // A hint only where the first word tells one.
      if (std::string(c.record).find("4.5") == std::string::npos) {
        EXPECT_FALSE(out.has("V4 snap-shot")) << out.all();
      }
    }
  }
}

// The divider case's snapshot (10 kV behind 1 ohm into 1 ohm and 2 ohm)
// read back and written again gives the same records.
TEST_F(SnapReadTest, DividerWrittenReadAndWrittenAgain) {
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "divider";
  test::ScratchFolder folder;
  for (const char* f : {"divider.map", "Divider.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_divider").string(), folder.path(),
                                                  "0\n1\n0.002\ndiv\ndivider.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ASSERT_TRUE(fs::exists("div.snp")) << run.out;

  auto in = Read("div");
  ASSERT_FALSE(in.stopped) << in.all();
  EXPECT_TRUE(in.has("Reading data for snap file: div")) << in.all();
  EXPECT_DOUBLE_EQ(TIME, 0.002);
  EXPECT_EQ(SNAP_IIISNP, 2);
  // 10 kV behind 1 ohm into 1 ohm and 2 ohm in series: 2.5 kA.
  EXPECT_DOUBLE_EQ(VNODE(1, 1), 7.5);
  EXPECT_DOUBLE_EQ(VNODE(2, 1), 5.0);
  EXPECT_EQ(NEXC, ND(nd::STOR));
  auto out = Write("again");
  ASSERT_FALSE(out.stopped) << out.all();
  ExpectSameRecords(test::ReadLines("div.snp"), test::ReadLines("again.snp"));
}

// The storage, the dimensions, the run's own values and channels.
void FillStorageAndRun() {
  test::SetUpStorage({{nd::SUBSYS, 1},      {nd::NODES, 3},          {nd::BRANCHES, 2},
                      {nd::SPARSITY, 4},
                      {nd::STOR, 3},        {nd::STORL, 2},          {nd::STORI, 8},
                      {nd::STORC, 1},
                      {nd::OGBS, 2},        {nd::TRAFOS, 1},         {nd::WINDINGS, 2},
                      {nd::TLINES, 1},      {nd::NUMMODES, 1},       {nd::TRAVWAVES, 2},
                      {nd::TRANSFORMS, 1},  {nd::ATTPOLES, 1},       {nd::MAXMODES, 2},
                      {nd::TLINES_PH, 1},   {nd::NUMMODES_PH, 2},    {nd::MAXMODES_PH, 2},
                      {nd::MAXPOLES_PH, 2}, {nd::HSERC_PH, 8},       {nd::YCSERC_PH, 4},
                      {nd::XHK_PH, 4},      {nd::PROP_PH, 8},        {nd::TRAVWAVES_PH, 6},
                      {nd::TLINES_MFDTD, 1}, {nd::NUMMODES_MFDTD, 1}, {nd::MAXMODES_MFDTD, 1},
                      {nd::MAXPOLES_MFDTD, 1}, {nd::MAXINC_MFDTD, 2}, {nd::TLINES_TOTAL, 4},
                      {nd::KNI_SERVERS, 1}, {nd::KNI_CLIENTS, 1},    {nd::CSCS, 2}, {nd::CSCR, 1}});
  std::int32_t status = 0;
  ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
  SUBSYSDIM(1) = 3;
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  MATORDER = 3;
  MATSPARSITY = 4;
  ALLOCSPARSE();
  VERSION = 5.0;
  TITLE = "Every block";
  MAPFNAME = "gone map, v2/a.map";  // a whole record: blanks, comma, slash
  DELT = 50e-6;
  PRINT = 1e-4;
  TIME = 0.01;
  CURSTEP = 200;
  SPARSE_LIMIT = 1000;
  NSUBSYS = 1;
  NOGBS = 2;
  for (int k = 1; k <= 3; ++k) STOR(k) = 0.1 * k;
  STORL(2) = true;
  STORC(1) = Complex(1.5, -2.5);
  // The owner record of branch 2, a plain source: kind, its NSTORL, NSTORF
  // and NSTORC positions, subsystem, branch.
  for (int k = 0; k < 6; ++k) STORI(3 + k) = std::vector<int>{0, 1, 1, 1, 1, 2}[static_cast<std::size_t>(k)];
  OGB(1) = 3.25;
  OGBNAME(1) = "first channel, with blanks/slash";
  OGBNAME(2) = "V2";
}

// The subsystem of the case: a Norton bus, two branches and a switch.
void FillSubsystem() {
  NBUS(1) = 3;
  NNORTON(1) = 1;
  NORTONBUS(1, 1) = 3;
  CNORTONOLD(3, 1) = 0.5;
  GNORTONOLD(3, 1) = 4.0;
  NBRANCH(1) = 2;
  NSWITCH(1) = 1;
  NTRAFO(1) = 1;
  USEKLU(1) = false;
  MXINV(1) = 2;
  for (int i = 1; i <= 3; ++i) {
    VNODE(i, 1) = 1.0 / 3.0 * i;
    CHIST(i, 1) = -0.1 * i;
    SPFIRSTB(i, 1) = i;
    SPLASTB(i, 1) = i - 1;
    SPFIRSTA(i, 1) = i;
    SPLASTA(i, 1) = i;
  }
  SPLISTB(1, 1) = 2;
  SPLISTB(2, 1) = 3;
  for (int k = 1; k <= 3; ++k) SPLISTA(k, 1) = 4 - k;
  GmView gm = GETGM(1);
  MapView map = GETGMMAP(1);
  gm(1, 1) = 2.0;
  gm(1, 3) = -1.0;
  map(1, 3) = MAP_PRESENT;
  gm(3, 1) = -1.0;
  map(3, 1) = MAP_PRESENT;
  gm(2, 2) = 1e-7;
  gm(3, 3) = 3.0;
  for (int b = 1; b <= 2; ++b) {
    CBR(b, 1) = 1.0 / (b + 6.0);
    GEQ(b, 1) = 10.0 * b;
    IEF(b, 1) = b;
    IET(b, 1) = b + 1;
    THISBR(b, 1) = b == 2 ? 3 : 0;
    RESISTOR(b, 1) = b == 1;
  }
  SWLIST(1, 1) = 2;
  SWFRAC(2, 1) = 0.25;
  EON(2, 1) = 1.0;
  GON(2, 1) = 1e6;
  GOFF(2, 1) = 1e-6;
  SWREF(2, 1) = -7.0;
}

// The two-winding transformer.
void FillTransformer() {
  NTRAFOS = 1;
  TFNWDG(1) = 2;
  TFSUBSYS(1) = 1;
  TFNODEF(1, 1) = 1;
  TFNODEF(2, 1) = 2;
  TFNODET(1, 1) = 3;
  TFHIST(2, 1) = 0.75;
  TSREAL5(1) = 12.5;
  for (int k = 1; k <= 23; ++k) {
    TSSEGA(k, 1) = 0.01 * k;
    TSSEGI(k, 1) = k;
  }
  TSBH2(10, 1) = 1.75;
  TSINT3(1) = 4;
  TFMAT3(1, 2, 1) = -0.5;
  TFYMAT(2, 2, 1) = 10.0;
}

// The travelling-wave line.
void FillTravellingWaveLine() {
  NTLINES = 1;
  NTRAVWAVES = 2;
  NTRANSFORMS = 1;
  NATTPOLES = 1;
  NNUMMODES = 1;
  TLNAME(1) = "LINE A";
  TLSUBS(1) = 1;
  TLSUBR(1) = 1;
  TLNCOND(1) = 1;
  TLMODEI4(1) = 1;
  TLTAUSTEP(1) = 2;
  TLMODEI5(1) = 1;
  TLINFLEN(1) = true;
  TLMODER1(1) = 100.0;
  TLTRI(1) = 1;
  TLBUF2(2) = 2.0;
  TI(1) = 0.5;
  TLPRC3(1) = Complex(0.125, -0.375);
  TLBERG2(2, 1) = 8.0;
}

// The phase-domain line: one mode of two poles, two conductors.
void FillPhaseDomainLine() {
  NTLINES_PH = 1;
  PHNAME(1) = "PH 1";
  NPHSIZE = 2;
  PHSUBS(1) = 1;
  PHSUBR(1) = 1;
  PHNCOND(1) = 2;
  PHBASIC5(1) = 1;
  PHBASIC6(1) = 2;
  PHNODE2(1) = 1;
  PHNODE2(2) = 3;
  PHNODE1(1) = 2;
  PHNODE1(2) = 3;
  PHI1(1, 1) = 2;
  PHI2(1, 1) = 1;
  PHI2(2, 1) = 1;
  PHR5(1, 1) = 0.5;
  PHI4(1, 1) = 2;  // the group's delay of 2 steps, within the buffer of 3
  PHI3(1, 1) = 3;
  PHMAT3(2, 1, 1) = 4.0;
  PHPOLE1(2, 1, 1) = Complex(-1.0, 2.0);
  PHPOLE3(1, 2, 1) = Complex(3.0, 0.0);
  PHMAT1(2, 1, 1) = 6.0;
  PHHSERC(8) = Complex(0.0, 1.0);
  PHYCSERC(4) = Complex(2.0, 2.0);
  PHXHK2(4) = Complex(-2.0, 0.5);
  PHPROP(2) = 0.125;
  PHBUF2(6) = 9.0;
}

// The MFDTD line.
void FillMfdtdLine() {
  NTLINES_MF = 1;
  NMFSIZE = 1;
  MFNAME(1) = "MF";
  MFSUBS(1) = 1;
  MFSUBR(1) = 1;
  MFNCOND(1) = 1;
  MFBASIC5(1) = 1;  // one segment: positions 1 and 2 of the 2 held
  MFNODE1(1) = 2;
  MFNODE2(1) = 3;
  MFREAL1(1) = 1e-12;
  Yh(1, 1, 1) = 2.5;
  Alpha(1, 1) = Complex(1.0, -1.0);
  Ai(1, 1, 1, 1) = Complex(0.5, 0.25);
  MFIHIST3(1, 2, 1) = -3.0;
  MFPSI(1, 2, 1, 1) = Complex(7.0, 8.0);
}

// The line table: the travelling-wave line with a server end, a client
// end of two conductors, the phase-domain and the MFDTD line.
void FillLineTable() {
  LINETAB(1, 2) = 1;
  LINETAB(1, 4) = 1;
  LINETAB(1, 5) = 1;
  LINETAB(2, 1) = -1;
  LINETAB(2, 4) = 2;
  LINETAB(2, 5) = 2;
  LINEMAT(2, 1, 2) = 0.5;
  LINENAME(1) = "SERVER END";
  LINENAME(2) = "CLIENT END";
  for (int c : {1, 2, 4, 5}) LINETAB(3, c) = std::vector<int>{2, 1, 0, 0, 2}[static_cast<std::size_t>(c - 1)];
  for (int c : {1, 2, 4, 5}) LINETAB(4, c) = std::vector<int>{3, 1, 0, 0, 1}[static_cast<std::size_t>(c - 1)];
  NKNI_SRV = 1;
  NKNI_CLI = 1;
  KNICLINE(1) = 1;
  KNICNODE(1, 1) = 2;
  KNICNODE(2, 1) = 3;
  CSCS(2) = 1.5;
  CSCR(1) = -1.5;

  NHARM = 3;
  IHARM(1, 1) = 1;
  for (int r = 1; r <= 3; ++r) IHARM(r, 8) = 1;
  RHARM(2, 1) = 1e3;

}

// The state of every block, filled in the engine's arrays: a subsystem
// with a Norton bus and a switch, a two-winding transformer, a
// travelling-wave line, a phase-domain line with poles, an MFDTD line, a
// line table with one server and one client end, control signals and
// harmonic rows.
void FillEveryBlock() {
  FillStorageAndRun();
  FillSubsystem();
  FillTransformer();
  FillTravellingWaveLine();
  FillPhaseDomainLine();
  FillMfdtdLine();
  FillLineTable();
}

// A state with every block filled: a subsystem with a Norton bus and a
// switch, a two-winding transformer, a travelling-wave line, a phase-domain
// line with poles, an MFDTD line, a line table with one server and one
// client end, control signals and harmonic rows. Written, read back (the
// ports of the two shared ends asked on the console, in table order) and
// written again: the same records.
TEST_F(SnapReadTest, EveryBlockWrittenReadAndWrittenAgain) {
  FillEveryBlock();
  test::ScratchFolder folder;
  SNAPFNAME = "every";
  auto out = test::Capture([] { WRITESNP(); });
  ASSERT_FALSE(out.stopped) << out.all();

  Reset();
  VERSION = 5.0;
  std::istringstream ports("5001\n5002\n");
  attach_input(5, ports);
  INPUTUNIT = 5;
  auto in = Read("every");
  restore_console();
  ASSERT_FALSE(in.stopped) << in.all();
  EXPECT_TRUE(in.has("Specified Mapfile not found: gone map, v2/a.map")) << in.all();
  EXPECT_TRUE(in.has(". Continuing with original parameters.")) << in.all();
  Lines asked;
  for (const std::string& l : in.lines)
    if (l.find("Enter port number") != std::string::npos) asked.push_back(l);
  EXPECT_EQ(asked, (Lines{"Enter port number for KNI server SERVER END", "Enter port number for KNI client CLIENT END"}));
  EXPECT_EQ(KNISPORT(1), 5001);
  EXPECT_EQ(KNICPORT(1), 5002);
  EXPECT_EQ(KNIHOST(1).trimmed(), "localhost");
  EXPECT_EQ(KNIHOST(2).trimmed(), "localhost");
  EXPECT_EQ(OGBNAME(1).trimmed(), "first channel, with blanks/slash");
  EXPECT_TRUE(SWITCH(2, 1)) << "a listed switch is a switch";
  // The storage pointers as a step of the saved run leaves them.
  EXPECT_EQ(NEXC, 3);
  EXPECT_EQ(NSTORL, 3);
  EXPECT_EQ(NSTORC, 2);
  EXPECT_EQ(NSTORF, 1);

  out = Write("again");
  ASSERT_FALSE(out.stopped) << out.all();
  // The switch listed in the switching block is a switch after the read,
  // although the branch data said otherwise; every other record is the
  // same.
  Lines first = test::ReadLines("every.snp");
  const Lines second = test::ReadLines("again.snp");
  std::size_t at = 0;
  while (at < first.size() && first[at] != " !SWITCH") ++at;
  ASSERT_LT(at + 1, first.size());
  ASSERT_LT(at + 1, second.size());
  EXPECT_EQ(first[at + 1], " F F");
  EXPECT_EQ(second[at + 1], " F T");
  first[at + 1] = second[at + 1];
  ExpectSameRecords(first, second);
}

// Counts and indices in a snapshot that the case's arrays cannot hold, or
// that name something the case does not have, are refused before anything
// uses them: each damage stops the read with the value named. A value the
// engine takes as it stands (a lowest changed row of 0) is read.
TEST_F(SnapReadTest, CountsAndIndicesOutsideTheCaseAreRefused) {
  FillEveryBlock();
  test::ScratchFolder folder;
  SNAPFNAME = "every";
  const auto out = test::Capture([] { WRITESNP(); });
  ASSERT_FALSE(out.stopped) << out.all();
  const Lines good = test::ReadLines("every.snp");
  struct Damage {
    const char* after;     // the record before the one damaged ("" for the record itself)
    std::string record;    // the first record damaged
    Lines instead;         // what takes the place of as many records
    const char* message;
  };
  const Damage cases[] = {
      {" !*** SWITCHING BRANCH DATA", " 2", {" 0"}, "Switch branch 0"},
      {" !*** SWITCHING BRANCH DATA", " 2", {" 3"}, "Switch branch 3"},
      {" !*** TRANSFORMER DATA", Ints({2, 1}), {Ints({3, 1})}, "WINDINGS 3"},
      {" !*** TRANSFORMER DATA", Ints({2, 1}), {Ints({2, 2})}, "SUBSYS 2"},
      {" !*** Sparsity information", Ints({1, 2, 3, 0, 1, 2}), {Ints({1, 2, 3, 0, 1, 9})},
       "SPLISTB 9"},
      {"", Ints({1, 1}), {Ints({1, 5})}, "KNI-CLIENTS 5"},
      {" ! MOGBS:  0", Ints({0}), {Ints({11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}, "MOGBS: 11"},
      {"", " 1 / Norton buses", {" 4 / Norton buses"}, "NODES 4"},
      {"", " 2 / Branches", {" 3 / Branches"}, "BRANCHES 3"},
      // Indices into other arrays: the lowest changed row lies in 1 .. 4,
      // a factor list names columns 1 .. 3, branch ends nodes 0 .. 3.
      {"", " 2 / Start Node for Triang.", {" 5 / Start Node for Triang."}, "MXINV 5"},
      {" !*** Sparsity information", Ints({1, 2, 3, 0, 1, 2}), {Ints({1, 2, 3, 0, 1, 2}), Ints({2, 3}),
       Ints({1, 2, 3, 1, 2, 3}), Ints({4, 2, 1})}, "SPLISTA(1,1) 4"},
      {" !IEF", Ints({1, 2}), {Ints({1, 4})}, "IEF(2,1) 4"},
      {" !IET", Ints({2, 3}), {Ints({-1, 3})}, "IET(1,1) -1"},
      // Branch 2's owner record, a plain source's at STORI(3): six words
      // must fit the 8 of STORI, and the record names its own branch.
      {" !THISBR", Ints({0, 3}), {Ints({0, 4})}, "THISBR(2,1) 4"},
      {" !STORI: 8", Ints({0, 0, 0, 1, 1, 1, 1, 2}), {Ints({0, 0, 0, 1, 1, 1, 1, 1})}, "STORI(8) 1"},
      // As a power-electronic switch's, it needs eight words.
      {" !STORI: 8", Ints({0, 0, 0, 1, 1, 1, 1, 2}), {Ints({0, 0, 10, 1, 1, 1, 1, 2})}, "THISBR(2,1) 3"},
      // As a re-evaluated source's, its eight reals lie beyond STORF.
      {" !STORI: 8", Ints({0, 0, 0, 1, 1, 1, 1, 2}), {Ints({0, 0, 101, 1, 1, 1, 1, 2})}, "STORI(5) 1"},
      // The switch as an arrester without an owner: its segment count
      // (EOFF) is 0; as a multi-segment device: its owner must name a
      // record in RTCI; a criterion code has a magnitude.
      {" !THISBR", Ints({0, 3}), {Ints({0, 0}), " !IORV", Ints({0, -5})}, "EOFF(2,1) 0"},
      // An arrester with an owner keeps its energy from STOR(w + 1) on, w
      // the second word of its record (1 here): STOR holds only 3. Code -5
      // becomes 5 at the arrester's next move, so its record is checked
      // as well.
      {" !IORV", Ints({0, 0}), {Ints({0, 5})}, "STORI(4) 1"},
      {" !IORV", Ints({0, 0}), {Ints({0, -5})}, "STORI(4) 1"},
      {" !IORV", Ints({0, 0}), {Ints({0, -15})}, "THISBR(2,1) 3"},
      {" !IORV", Ints({0, 0}), {Ints({-2147483647 - 1, 0})}, "IORV(1,1) -2147483648"},
      // Transformer winding ends are nodes of subsystem 1.
      {" !*** TRANSFORMER DATA", Ints({2, 1}), {Ints({2, 1}), Ints({1, 2}), Ints({3, 4})}, "TFNODET(2,1) 4"},
      // The line table: the travelling-wave line is line 1 of its family,
      // its buffer position lies within its travel time of 2 steps, its end
      // is a node; the client end's subsystem is 1, its nodes 1 .. 3.
      {"", Ints({0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}), {Ints({0, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
       "LINETAB(1,2) 2"},
      {"", Ints({-1, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0}), {Ints({1, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0})},
       "LINETAB(2,4) 2"},
      {"", Ints({1, 2, 2, 3}), {Ints({2, 2, 2, 3})}, "KNICLINE(1) 2"},
      {"", Ints({1, 2, 2, 3}), {Ints({1, 2, 2, 4})}, "KNICNODE(2,1) 4"},
      {" !*** Modes:", Ints({0}), {Ints({0}), Ints({0}), Ints({1}), Ints({0}), Ints({1}), Ints({2}), Ints({3})},
       "TLMODEI5(1) 3"},
      // The phase-domain line: a group's delay lies within its buffer of
      // 3 steps, its ends are nodes; the MFDTD line has a segment, its ends
      // are nodes.
      {" !*** NG Parameters", Ints({3}), {Ints({3}), Ints({4})}, "PHI4(1,1) 4"},
      {"", Ints({1, 3}), {Ints({1, 4})}, "PHNODE2(2) 4"},
      {"", Ints({2, 3}), {Ints({0, 3})}, "MFNODE1(1) 0"},
      {" !*** Static Data for Line: 1", Ints({1}), {Ints({0})}, "MFBASIC5(1) 0"},
      // Harmonic rows name subsystem 1.
      {"", Ints({1, 1, 1}), {Ints({1, 2, 1})}, "IHARM(2,8) 2"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.message);
    Lines bad = good;
    std::size_t at = 0;
    if (*d.after != '\0') {
      while (at < bad.size() && bad[at] != d.after) ++at;
      ++at;
    } else {
      // The last such record (the line-end counts come late in the file).
      at = bad.size();
      while (at > 0 && bad[at - 1] != d.record) --at;
      at = at > 0 ? at - 1 : bad.size();
    }
    ASSERT_LT(at, bad.size());
    ASSERT_EQ(bad[at], d.record);
    ASSERT_LE(at + d.instead.size(), bad.size());
    bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at),
              bad.begin() + static_cast<std::ptrdiff_t>(at + d.instead.size()));
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at), d.instead.begin(), d.instead.end());
    // The MOGBS count of its label goes with its list.
    if (std::string(d.message) == "MOGBS: 11") bad[at - 1] = " ! MOGBS:  11";
    const auto in = ReadChanged(folder, bad);
    EXPECT_TRUE(in.stopped);
    EXPECT_TRUE(in.has(std::string("Snapshot file holds a value outside the case's dimensions: ") + d.message))
        << in.all();
    EXPECT_TRUE(in.has("Abnormal termination of KALVO by READSNP")) << in.all();
  }
  // A lowest changed row of 0 or below, which a model may leave behind, is
  // one the matrix update takes as a full rebuild (with a warning): read.
  for (const int row : {0, -4}) {
    SCOPED_TRACE(row);
    Lines lines = good;
    const auto at = std::find(lines.begin(), lines.end(), " 2 / Start Node for Triang.");
    ASSERT_NE(at, lines.end());
    *at = " " + std::to_string(row) + " / Start Node for Triang.";
    const auto in = ReadChanged(folder, lines);
    EXPECT_FALSE(in.stopped) << in.all();
    EXPECT_EQ(MXINV(1), row);
  }
}

// The element records of the ideal-element extension as the divider case
// with one ideal element (a source of 0 V across its 1 ohm branch) and a
// "NMANA" dimension of 2 saves them: element 1 of subsystem 1, record 2
// cleared. Read back as written; an element that names another subsystem
// than its own, or none, and a record that names a subsystem the case does
// not have, are refused.
TEST_F(SnapReadTest, IdealElementRecordsInUseNameTheirSubsystem) {
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "divider";
  test::ScratchFolder folder;
  std::string map = test::ReadText(built / "divider.map");
  map.insert(map.find("DIMENSIONS:\n") + 12, "NMANA = 2\n");
  map.insert(map.find("PARAMETERS:\n") + 12, "USE_MANA = YES\n");
  std::string page = test::ReadText(built / "Divider.dta");
  page.insert(page.find("DATADSD:"), "MANA:\n1\n1 2\n");
  folder.Write("divider.map", map);
  folder.Write("Divider.dta", page);
  const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_divider").string(), folder.path(),
                                                  "0\n1\n0.002\ndiv\ndivider.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Lines good = test::ReadLines("div.snp");
  // The records of the block: orders, four counts of each subsystem (one
  // record each), the record count, the row count, then five records per
  // element record: kind, subsystem, nodes, reals, integers.
  const auto mna = std::find(good.begin(), good.end(), " ! MNA: ");
  ASSERT_NE(mna, good.end());
  const std::size_t first = static_cast<std::size_t>(mna - good.begin()) + 9;
  ASSERT_LT(first + 5, good.size());
  ASSERT_EQ(good[first - 2], " 2") << "the record count";
  ASSERT_EQ(good[first], " 1") << "element 1 names subsystem 1";
  ASSERT_EQ(good[first + 5], " 0") << "record 2 names none";
  struct Row {
    std::size_t record;
    const char* instead;
    const char* refused;  // "" when read
  };
  const Row rows[] = {
      {first, " 1", ""},
      {first, " 2", "MNAELEM(1) 2"},
      {first, " 0", "MNAELEM(1) 0"},
      {first + 5, " 2", "MNAELEM(2) 2"},
      {first + 5, " -1", "MNAELEM(2) -1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.record - first) + ": " + row.instead);
    Lines lines = good;
    lines[row.record] = row.instead;
    const auto in = ReadChanged(folder, lines);
    if (*row.refused == '\0') {
      EXPECT_FALSE(in.stopped) << in.all();
      EXPECT_EQ(MNAELEM(1).subsystem, 1);
      EXPECT_EQ(MNAELEM(2).subsystem, 0);
      continue;
    }
    EXPECT_TRUE(in.stopped);
    EXPECT_TRUE(in.has(std::string("Snapshot file holds a value outside the case's dimensions: ") + row.refused))
        << in.all();
  }
}

// The total winding currents TFCUR, which the run-time meters sum, are not
// saved: a start from a snapshot makes them from the linear and saturation
// currents it takes back, as the end of a step does. The turns-ratio case
// (1 kV behind 1 ohm, turns ratio 4, 8 ohm load: 1/129 kA into winding 1
// at node 1, 128/129 kV, and -4/129 kA into winding 2 at node 2, 32/129 kV)
// from its snapshot at 0.05 s: a meter at each node, summing the winding
// that ends there, reads on the state taken back what it reads at that
// instant of the uninterrupted run with its filters started from 0: the
// current's RMS filter |i| sqrt(b / (1 + b)), the power's (1 - a) i v,
// with a = exp(-50 dt), b = 50 dt (the network holds these currents and
// voltages to about 1e-9 of their values).
TEST_F(SnapReadTest, WindingCurrentsOfTheMetersOnTheStateTakenBack) {
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "turns_ratio";
  test::ScratchFolder folder;
  for (const char* f : {"turns_ratio.map", "TurnsRatio.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((built / "kalvo_case_turns_ratio").string(), folder.path(),
                                                  "0\n1\n0.05\nmid\nturns_ratio.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto in = Read("mid");
  ASSERT_FALSE(in.stopped) << in.all();
  ASSERT_EQ(DELT, 50e-6);

  ALLOCMETERS(2, 2, 0, 1, 0);
  for (int n = 1; n <= 2; ++n) {
    MTRVKIND(n, 1) = 1;
    MTRVKIND(n, 2) = 1;
    MTRVNODE(n, 1) = n;
    MTRIKIND(n) = n;
    MTRIWDG(n, 1, 1, 1) = 1;
    MTRIWDG(n, 1, 1, 2) = n;
  }
  ISFIRSTSTEP = true;
  const auto meters = test::Capture([] { RT_METERS(); });
  EXPECT_TRUE(meters.lines.empty()) << meters.all();
  const double a = std::exp(-50.0 * DELT);
  const double b = 50.0 * DELT;
  const double current[2] = {1.0 / 129.0, -4.0 / 129.0};
  const double volt[2] = {128.0 / 129.0, 32.0 / 129.0};
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const double i = current[n - 1];
    const double rms = std::fabs(i) * std::sqrt(b / (1.0 + b));
    const double power = (1.0 - a) * i * volt[n - 1];
    EXPECT_NEAR(MTRIOUT(n, 1), rms, 1e-8 * rms);
    EXPECT_NEAR(MTRIOUT(n, 2), power, 1e-8 * std::fabs(power));
  }
}

// A newer map file with more output channels than the snapshot's 5: on
// the first run the channel buffer and its lists grow together to the next
// multiple of ten above the count (23 gives 30), the values start at 0 and
// the names come from "OGBList:"; on a later run the buffer stays, and a
// count beyond it is refused naming OGBS.
TEST_F(SnapReadTest, OutputChannelsFromANewerMapFile) {
  const fs::path built = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "two_subsystems";
  test::ScratchFolder folder;
  for (const char* f : {"two_subsystems.map", "TwoSubsystems.dta"}) fs::copy_file(built / f, folder.path() / f);
  const test::ConsoleRun run =
      test::RunInConsole((built / "kalvo_case_two_subsystems").string(), folder.path(),
                         "0\n1\n0.001\nmid\ntwo_subsystems.map\n1\n0\n0\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string map = test::ReadText("two_subsystems.map");
  auto with_channels = [&](int n) {
    std::string m = map;
    const std::string from = "OGBS = 5";
    m.replace(m.find(from), from.size(), "OGBS = " + std::to_string(n));
    std::string sections = "OGBList:\n";
    for (int k = 1; k <= n; ++k) sections += "out " + std::to_string(k) + "\n";
    sections += "DATAStruct:\n1\nstructure line\n";
    m.replace(m.find("ENDCASE:"), 8, sections + "ENDCASE:");
    return m;
  };
  folder.Write("two_subsystems.map", with_channels(23));
  auto in = Read("mid");
  ASSERT_FALSE(in.stopped) << in.all();
  EXPECT_EQ(NOGBS_SNAP, 5);
  EXPECT_EQ(NOGBS, 23);
  EXPECT_EQ(ND(nd::OGBS), 23);
  EXPECT_EQ(NDAVAIL(nd::OGBS), 30);
  EXPECT_EQ(OGB.size(), 30u);
  EXPECT_EQ(OGBNAME.size(), 30u);
  EXPECT_EQ(MOGBS.size(), 30u);
  EXPECT_EQ(IOGBS.size(), 30u);
  for (int k = 1; k <= 23; ++k) EXPECT_EQ(OGB(k), 0.0) << k;
  EXPECT_EQ(OGBNAME(1).trimmed(), "out 1");
  EXPECT_EQ(OGBNAME(23).trimmed(), "out 23");
  EXPECT_EQ(CURUNIT, 49) << "the map file and the snapshot are closed";
  EXPECT_EQ(DATAFNAME.trimmed(), "mid.snp");

  // A later run of the same program.
  CURRUN = 2;
  ISFIRSTRUN = false;
  CURUNIT = 49;
  in = test::Capture([] { READSNP(); });
  ASSERT_FALSE(in.stopped) << in.all();
  EXPECT_FALSE(in.has("Reading data for snap file:"));
  EXPECT_EQ(NOGBS, 23);
  EXPECT_EQ(OGB.size(), 30u);
  folder.Write("two_subsystems.map", with_channels(45));
  CURUNIT = 49;
  in = test::Capture([] { READSNP(); });
  EXPECT_TRUE(in.stopped);
  EXPECT_TRUE(in.has("OGBS 45")) << in.all();
  EXPECT_TRUE(in.has("Abnormal termination of KALVO by UPDATE_MAP")) << in.all();
}

}  // namespace
}  // namespace kalvo
