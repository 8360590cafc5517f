// Extents and layout of the engine arrays, group by group.
#include <map>
#include <string>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/radiolinks.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "storage/array_table.hpp"
#include "storage_fixture.hpp"

namespace kalvo::testing_storage {
namespace {

using storage::AllocGroup;

class Layout : public StorageTest {};

// Gathers extent(1) through extent(rank), so a 40 by 3 array gives {40, 3}. The dimension index
// starts at 1, as it does for lbound.
template <class A>
std::vector<long long> extents(const A& a, int rank) {
  std::vector<long long> e;
  for (int d = 1; d <= rank; ++d) e.push_back(a.extent(d));
  return e;
}
using E = std::vector<long long>;

// The count per group is compared as a whole map. A group that is added, dropped or resized in the
// table fails here, not only the groups listed.
TEST_F(Layout, GroupSizesAndOrder) {
  // Arrays per group as the groups are documented (the line group 166, the
  // branch group 43, the core group 34, the saturation group 25 ...).
  const std::map<AllocGroup, int> expected = {
      {AllocGroup::CORE, 34},    {AllocGroup::LINES, 166},  {AllocGroup::SUBSYS, 18},
      {AllocGroup::CHATTER, 4},  {AllocGroup::IDEAL, 9},    {AllocGroup::NEWSOL, 2},
      {AllocGroup::TFSAT, 25},   {AllocGroup::BRANCH, 43},  {AllocGroup::CASE, 13},
      {AllocGroup::STORX, 8},    {AllocGroup::WORK, 14},    {AllocGroup::RADIO, 2},
      {AllocGroup::RTC, 6},      {AllocGroup::MNA, 6},      {AllocGroup::METERS, 8},
      {AllocGroup::SPARSE, 6},   {AllocGroup::SPARSEX, 2},  {AllocGroup::STARTUP, 1},
      {AllocGroup::SSDIM, 1},
  };
  std::map<AllocGroup, int> counted;
  // operator[] starts each group at 0, so a group that never occurs in the table is simply absent
  // from counted.
  for (const auto& d : storage::array_table()) ++counted[d.group];
  EXPECT_EQ(counted, expected);

  // First and last of a few groups, in their order of allocation.
  auto first_last = [](AllocGroup g) {
    std::string first, last;
    for (const auto& d : storage::array_table())
      if (d.group == g) {
        if (first.empty()) first = d.name;
        last = d.name;
      }
    return first + "/" + last;
  };
  EXPECT_EQ(first_last(AllocGroup::CORE), "CNORTON/MXINV");
  EXPECT_EQ(first_last(AllocGroup::LINES), "LINETAB/KNIHOST");
  EXPECT_EQ(first_last(AllocGroup::CASE), "NODEMAP/CSCR");
  EXPECT_EQ(first_last(AllocGroup::TFSAT), "TSREAL9/TSREAL1");
  EXPECT_EQ(first_last(AllocGroup::MNA), "MANAROW/MNAELEM");

  // Release groups: XRHS and XSOL go with the ideal elements, SUBSTVAR with
  // the case group.
  EXPECT_EQ(storage::find_array("XRHS")->release_group(), storage::ReleaseGroup::FREEMNA);
  EXPECT_EQ(storage::find_array("SPLISTA")->release_group(), storage::ReleaseGroup::FREESPARSE);
  EXPECT_EQ(storage::find_array("SUBSTVAR")->release_group(), storage::ReleaseGroup::FREECASE);
  EXPECT_EQ(storage::find_array("DSX")->release_group(), storage::ReleaseGroup::FREECASE);
  EXPECT_EQ(storage::find_array("SUBSYSDIM")->release_group(), storage::ReleaseGroup::FREEMATRICES);
  // as<T, rank> returns the object only when both element type and rank match the entry. The same
  // name with double gives nullptr rather than a reinterpreted pointer.
  EXPECT_EQ((storage::find_array("Ai")->as<Complex, 4>()), &Ai);
  EXPECT_EQ((storage::find_array("Ai")->as<double, 4>()), nullptr);
  EXPECT_EQ(storage::find_array("NOSUCH"), nullptr);
}

TEST_F(Layout, EveryArrayOfTheDriverAllocatedWithLowerBoundOne) {
  declare({{nd::NODES, 4}, {nd::SUBSYS, 2}, {nd::BRANCHES, 6}});
  allocate_all();
  for (const auto& d : storage::array_table()) {
    // Groups are compared by their enum order, so everything up to MNA is expected to be allocated
    // by allocate_all. DSX is the one exception, since it is allocated only on a start from a
    // snapshot.
    const bool by_driver = d.group <= AllocGroup::MNA && d.object != &DSX;
    EXPECT_EQ(d.allocated(), by_driver) << d.name;
  }
  // Lower bounds are checked in each dimension of arrays of different ranks, so an index of 1 is
  // the first element.
  EXPECT_EQ(CNORTON.lbound(1), 1);
  EXPECT_EQ(CNORTON.lbound(2), 1);
  EXPECT_EQ(Ai.lbound(4), 1);
  EXPECT_EQ(MANAROW.lbound(1), 1);
}

TEST_F(Layout, BranchAndNodeArraysColumnMajorPerSubsystem) {
  declare({{nd::BRANCHES, 40}, {nd::SUBSYS, 3}, {nd::NODES, 12}});
  allocate_all();
  EXPECT_EQ(CBR.size(), 120u);
  EXPECT_EQ(CBR.offset_of(5, 2), 44u);  // branch 5 of subsystem 2 is the 45th value
  // Column-major offset: (5 - 1) + (2 - 1) * 40 = 44. Writing through the index and reading
  // data()[44] shows both views address the same storage.
  CBR(5, 2) = 7.5;
  EXPECT_EQ(CBR.data()[44], 7.5);
  EXPECT_EQ(extents(IEF, 2), (E{40, 3}));
  EXPECT_EQ(extents(BRCHANGED, 1), (E{40}));
  // The second extent of these two is 2 whatever SUBSYS is; the other branch arrays take SUBSYS
  // (3).
  EXPECT_EQ(extents(IDLNODES, 2), (E{40, 2}));
  EXPECT_EQ(extents(SCTNODES, 2), (E{40, 2}));
  EXPECT_EQ(extents(IORV, 2), (E{40, 3}));
  // 12 nodes by 3 subsystems is 36. Node 3 of subsystem 2 is at (3 - 1) + (2 - 1) * 12 = 14.
  EXPECT_EQ(NORTONBUS.size(), 36u);
  EXPECT_EQ(NORTONBUS.offset_of(3, 2), 14u);  // node 3 of subsystem 2 is the 15th of 12 x 2
  EXPECT_EQ(extents(VNODE, 2), (E{12, 3}));
  EXPECT_EQ(extents(CINJ, 1), (E{12}));
  EXPECT_EQ(extents(NBUS, 1), (E{3}));
  EXPECT_EQ(extents(CHATCNTB, 2), (E{40, 3}));
  EXPECT_EQ(extents(VNODENEW, 1), (E{12}));
  EXPECT_EQ(extents(CBRNEW, 1), (E{40}));
  EXPECT_EQ(extents(GMDIAG, 2), (E{12, 3}));
  EXPECT_EQ(extents(SWLIST, 2), (E{40, 3}));
}

TEST_F(Layout, TransformerArrays) {
  declare({{nd::WINDINGS, 3}, {nd::TRAFOS, 2}});
  allocate_all();
  // Windings by windings by transformers: 3 * 3 * 2 = 18. TSSEGA and TSBH1 keep fixed first
  // extents (23 and 10) with one column per transformer.
  EXPECT_EQ(extents(TFYMAT, 3), (E{3, 3, 2}));
  EXPECT_EQ(TFYMAT.size(), 18u);
  EXPECT_EQ(extents(TFWORK, 1), (E{6}));
  EXPECT_EQ(extents(TFPARM, 2), (E{6, 3}));
  EXPECT_EQ(extents(TFUMEC, 2), (E{3, 2}));
  EXPECT_EQ(extents(TFWMAT5, 2), (E{3, 3}));
  EXPECT_EQ(extents(TSSEGA, 2), (E{23, 2}));
  EXPECT_EQ(extents(TSBH1, 2), (E{10, 2}));
}

TEST_F(Layout, NoTransformersNoLinesStillOneOfEach) {
  declare({{nd::NODES, 3}, {nd::SUBSYS, 1}});
  allocate_all();
  // Transformers.
  EXPECT_EQ(extents(TFYMAT, 3), (E{1, 1, 1}));
  EXPECT_EQ(extents(TFNWDG, 1), (E{1}));
  EXPECT_EQ(extents(TFWORK, 1), (E{2}));
  EXPECT_EQ(extents(TSSEGA, 2), (E{23, 1}));
  EXPECT_EQ(extents(TSBH2, 2), (E{10, 1}));
  EXPECT_EQ(TFCURSAT.size(), 1u);
  // Lines.
  EXPECT_EQ(extents(LINETAB, 2), (E{1, 13}));
  EXPECT_EQ(LINEMAT.size(), 1u);
  EXPECT_EQ(extents(KNIHOST, 1), (E{2}));
  EXPECT_EQ(extents(LINECUR, 3), (E{1, 2, 1}));
  EXPECT_EQ(extents(MFPSI, 4), (E{1, 1, 1, 1}));
  EXPECT_EQ(extents(TLBERG2, 2), (E{2, 1}));
  // Every line array has one element per dimension apart from its constants.
  for (const auto& d : storage::array_table()) {
    if (d.group == AllocGroup::LINES && d.object != &LINETAB && d.object != &KNIHOST && d.object != &TLMODEP1 &&
        d.object != &TLMODEP2 && d.object != &TLBERG2) {
      EXPECT_EQ(d.size(), 1u) << d.name;
    }
  }
  // Missing storage keywords: one element each.
  EXPECT_EQ(STORC.size(), 1u);
  EXPECT_EQ(STXFRF.size(), 1u);
  EXPECT_EQ(RTCC.size(), 1u);
  EXPECT_EQ(MANAROW.size(), 1u);
  EXPECT_EQ(MNAELEM.size(), 1u);
}

TEST_F(Layout, LineFamilyExtents) {
  // Each line dimension gets a distinct value where it can, so the extents below show which
  // declared dimension lands in which position.
  declare({{nd::MAXMODES, 3}, {nd::MAXMODES_PH, 5}, {nd::KNI_SERVERS, 2}, {nd::KNI_CLIENTS, 3},
           {nd::TLINES_TOTAL, 4}, {nd::MAXMODES_MFDTD, 2}, {nd::MAXINC_MFDTD, 7},
           {nd::MAXPOLES_MFDTD, 6}, {nd::TLINES_MFDTD, 2}, {nd::TLINES_PH, 3}, {nd::MAXPOLES_PH, 4}});
  allocate_all();
  EXPECT_EQ(extents(TLIWORK1, 1), (E{5}));
  EXPECT_EQ(extents(TLIWORK2, 1), (E{5}));
  EXPECT_EQ(extents(KNISBUF, 2), (E{5, 2}));
  EXPECT_EQ(extents(KNICNODE, 2), (E{5, 3}));
  EXPECT_EQ(extents(KNIHOST, 1), (E{5}));
  EXPECT_EQ(extents(LINETAB, 2), (E{4, 13}));
  EXPECT_EQ(extents(LINEMAT, 3), (E{3, 3, 4}));
  EXPECT_EQ(extents(LINECUR, 3), (E{3, 2, 4}));
  EXPECT_EQ(extents(MFPSI, 4), (E{2, 7, 6, 2}));
  EXPECT_EQ(extents(Ai, 4), (E{2, 2, 6, 2}));
  EXPECT_EQ(extents(PHI4, 2), (E{3, 5}));  // line index first
  EXPECT_EQ(extents(PHPOLE1, 3), (E{4, 5, 3}));
  EXPECT_EQ(extents(PHWC5, 3), (E{5, 5, 4}));
  // LINENAME and KNIHOST elements are fixed-length character records, 200 and 72 characters
  // whatever the dimensions.
  EXPECT_EQ(LINENAME(4).size(), 200u);
  EXPECT_EQ(KNIHOST(5).size(), 72u);
}

TEST_F(Layout, CaseStorageAndSignalArrays) {
  declare({{nd::NPAGES, 5}, {nd::OGBS, 25}, {nd::STOR, 15000}, {nd::STORF, 1200}, {nd::CX, 7},
           {nd::TX, 3}, {nd::TXRX, 4}, {nd::NNODES, 9}, {nd::SUBSYSPAGE, 2}});
  allocate_all();
  EXPECT_EQ(extents(STORSTACK, 2), (E{5, 4}));
  // All four output-channel arrays share one extent: 30, five more than the OGBS of 25 declared
  // here.
  for (std::size_t n : {OGB.size(), MOGBS.size(), IOGBS.size(), OGBNAME.size()}) EXPECT_EQ(n, 30u);
  EXPECT_EQ(STOR.size(), 15000u);
  EXPECT_EQ(STORF.size(), 1200u);
  EXPECT_EQ(CX.size(), 7u);
  EXPECT_EQ(TX.size(), 3u);
  EXPECT_EQ(TXRX.size(), 4u);
  EXPECT_EQ(NODEMAP.size(), 9u);
  EXPECT_EQ(SUBS.size(), 2u);
  EXPECT_TRUE(OGBNAME(30).blank());  // blank 200-character records
  EXPECT_FALSE(DSX.allocated());  // a run from the data files gets no DSX here
}

TEST_F(Layout, DsxOnSnapshotStart) {
  declare({{nd::DSX, 6}});
  // With snap set, DSX is allocated at the size declared for it; without it (previous test) it
  // stays unallocated.
  allocate_all(/*snap=*/true);
  ASSERT_TRUE(DSX.allocated());
  EXPECT_EQ(DSX.size(), 6u);
}

TEST_F(Layout, DsxReceivedBeforeSnapshotStartIsKept) {
  // ALLOCDSX sets the DSX dimension itself, as ND shows. The later allocation for the snapshot
  // start must keep both size and contents, although the snapshot's dimension section never
  // mentions DSX.
  ALLOCDSX(3);
  EXPECT_EQ(ND(nd::DSX), 3);
  DSX(1) = 1.5;
  DSX(3) = -2.0;
  declare({{nd::NODES, 2}});  // the dimension section of the snapshot
  allocate_all(/*snap=*/true);
  ASSERT_EQ(DSX.size(), 3u);
  EXPECT_EQ(DSX(1), 1.5);
  EXPECT_EQ(DSX(3), -2.0);
}

TEST_F(Layout, SwmonFalseRightAfterAllocation) {
  declare({{nd::BRANCHES, 8}});
  allocate_all();
  // SWMON is set true first so that the check below proves ALLOCWORK clears it, not merely that
  // new storage starts false.
  for (auto& v : SWMON) v = LTRUE;
  ALLOCWORK();
  ASSERT_EQ(SWMON.size(), 8u);
  for (const auto& v : SWMON) EXPECT_FALSE(v);
}

TEST_F(Layout, SparsityArraysFromTheMatrixOrders) {
  declare({{nd::SUBSYS, 3}});
  allocate_all();
  // ALLOCSPARSE sizes from MATORDER and MATSPARSITY as they stand when it is called, so these must
  // be set first. The result is 22 or 7 rows by 3 subsystems, and XRHS and XSOL get 7.
  MATORDER = 7;
  MATSPARSITY = 22;
  ALLOCSPARSE();
  EXPECT_EQ(extents(SPLISTA, 2), (E{22, 3}));
  EXPECT_EQ(extents(SPFIRSTB, 2), (E{7, 3}));
  EXPECT_EQ(extents(XRHS, 1), (E{7}));
  EXPECT_EQ(extents(XSOL, 1), (E{7}));
}

}  // namespace
}  // namespace kalvo::testing_storage
