// Allocated sizes derived from the declared dimensions.
#include <limits>
#include <vector>

#include "include/s4.hpp"
#include "storage_fixture.hpp"

namespace kalvo::testing_storage {
namespace {

struct SizeCase {
  int entry;
  int declared;
  int allocated;
};

class Sizing : public StorageTest {};

TEST_F(Sizing, RulesPerEntry) {
  const SizeCase cases[] = {
      // Counts of 0 or less give 1.
      {nd::NODES, 0, 1},
      {nd::NODES, -3, 1},
      {nd::NODES, 7, 7},
      {nd::SUBSYS, 1, 1},
      {nd::BRANCHES, 250, 250},
      {nd::DSX, 0, 1},  // entry without keyword, sized like the others
      {nd::STORF, 1000, 1000},
      {nd::KNI_CLIENTS, 0, 1},
      {nd::MBRANCHES, 4, 4},
      // UMEC: at least 10.
      {nd::UMEC, 3, 10},
      {nd::UMEC, 0, 10},
      {nd::UMEC, 10, 10},
      {nd::UMEC, 12, 12},
      // OGBS: the next multiple of ten strictly above the count.
      {nd::OGBS, 0, 10},
      {nd::OGBS, -4, 10},
      {nd::OGBS, 1, 10},
      {nd::OGBS, 9, 10},
      {nd::OGBS, 10, 20},
      {nd::OGBS, 19, 20},
      {nd::OGBS, 20, 30},
      {nd::OGBS, 25, 30},
      // Too large to be rounded up in 32 bits: held to the largest size.
      {nd::OGBS, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "entry " << c.entry << " declared " << c.declared);
    declare({{c.entry, c.declared}});
    storage::derive_ndavail();
    EXPECT_EQ(NDAVAIL(c.entry), c.allocated);
  }
}

TEST_F(Sizing, DriverNeverWritesNdAndLeavesMeterSizesAlone) {
  ALLOCMETERS(4, 2, 5, 1, 0);
  EXPECT_EQ(NVMETERS, 4);
  EXPECT_EQ(NPMOTHER, 0);
  EXPECT_EQ(ND(50), 4);
  EXPECT_EQ(ND(68), 0);
  EXPECT_EQ(NDAVAIL(50), 4);
  EXPECT_EQ(NDAVAIL(65), 2);
  EXPECT_EQ(NDAVAIL(66), 5);
  EXPECT_EQ(NDAVAIL(67), 1);
  EXPECT_EQ(NDAVAIL(68), 1);

  // The case's dimensions come later and say nothing of the meters; the
  // driver must keep the meter sizes and write nothing into ND.
  declare({{nd::NODES, 5}, {nd::SUBSYS, 2}, {50, 0}, {65, 0}, {74, 9}, {80, 3}});
  std::vector<std::int32_t> before(ND.begin(), ND.end());
  allocate_all();
  EXPECT_EQ(std::vector<std::int32_t>(ND.begin(), ND.end()), before);
  EXPECT_EQ(NDAVAIL(50), 4);
  EXPECT_EQ(NDAVAIL(65), 2);
  EXPECT_EQ(NDAVAIL(66), 5);
  EXPECT_EQ(NDAVAIL(67), 1);
  EXPECT_EQ(NDAVAIL(68), 1);
  EXPECT_EQ(NDAVAIL(nd::NODES), 5);
  // The meter tables keep the sizes they were made with.
  EXPECT_EQ(MTRVNODE.extent(1), 4);
  EXPECT_EQ(MTRIBR.size(), 2u * 3u * 5u);
}

TEST_F(Sizing, MeterCountsBelowOneKeptButTablesHaveOneRow) {
  ALLOCMETERS(0, 0, 0, 0, 0);
  EXPECT_EQ(NVMETERS, 0);
  EXPECT_EQ(NPMETERS, 0);
  for (int k : {50, 65, 66, 67, 68}) EXPECT_EQ(NDAVAIL(k), 1) << k;
  EXPECT_EQ(MTRVOUT.size(), 1u);
  EXPECT_EQ(MTRVKIND.size(), 2u);
  EXPECT_EQ(MTRVNODE.size(), 3u);
  EXPECT_EQ(MTRIKIND.size(), 1u);
  EXPECT_EQ(MTRIBR.size(), 3u);
  EXPECT_EQ(MTRIWDG.size(), 6u);
  EXPECT_EQ(MTRIELEM.size(), 6u);
  EXPECT_EQ(MTRIOUT.size(), 3u);

  ALLOCMETERS(-2, 3, -1, 2, 1);
  EXPECT_EQ(NVMETERS, -2);
  EXPECT_EQ(ND(50), -2);
  EXPECT_EQ(ND(66), -1);
  EXPECT_EQ(NDAVAIL(50), 1);
  EXPECT_EQ(NDAVAIL(66), 1);
  // A second command replaces the tables with the new sizes.
  EXPECT_EQ(MTRIWDG.extent(1), 3);
  EXPECT_EQ(MTRIWDG.extent(3), 2);
  EXPECT_EQ(MTRIELEM.size(), 3u * 3u * 1u * 2u);
}

TEST_F(Sizing, KeywordTable) {
  EXPECT_EQ(nd_entry_of("NODES"), 1);
  EXPECT_EQ(nd_entry_of("MAXMODES-PH"), 43);
  EXPECT_EQ(nd_entry_of("MBRANCHES"), 73);
  EXPECT_EQ(nd_entry_of("nodes"), 0);
  EXPECT_EQ(nd_entry_of("HARM_N"), 0);
  EXPECT_EQ(nd_keyword_of(58), "TLINES-TOTAL");
  EXPECT_TRUE(nd_keyword_of(18).empty());
  EXPECT_TRUE(nd_keyword_of(50).empty());
  EXPECT_EQ(std::size(ND_KEYWORDS), 65u);  // 73 entries less 18, 39, 40, 50, 65..68
}

}  // namespace
}  // namespace kalvo::testing_storage
