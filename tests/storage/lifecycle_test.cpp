// Allocation, release, re-allocation and allocation failures.
#include <cstring>
#include <string>

#include "base/fatal.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "storage/array_table.hpp"
#include "storage/matrices.hpp"
#include "storage_fixture.hpp"

namespace kalvo::testing_storage {
namespace {

using storage::AllocGroup;

// Searches by substring, so the expected message can appear anywhere in the captured stdout,
// whatever text or lines come before or after it.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Lifecycle : public StorageTest {
 protected:
  // Counts the entries of storage::array_table() whose allocated() is true. Zero means every array
  // the table describes has been released, and the tests use it to check that a release left
  // nothing behind.
  static std::size_t allocated_count() {
    std::size_t n = 0;
    for (const auto& d : storage::array_table()) n += d.allocated() ? 1 : 0;
    return n;
  }
};

TEST_F(Lifecycle, ReleaseBeforeAnyAllocationAndTwice) {
  // Starting status at -1 lets the EXPECT_EQ(status, 0) below prove that FREEMATRICES wrote a
  // success status even with nothing allocated.
  std::int32_t status = -1;
  FREESTORAGE();
  FREEMETERS();
  FREEMATRICES(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(allocated_count(), 0u);

  declare({{nd::NODES, 3}, {nd::SUBSYS, 2}});
  allocate_all();
  // This is only a lower bound: three nodes and two subsystems already bring more than 300 table
  // entries into use.
  EXPECT_GT(allocated_count(), 300u);
  FREESTORAGE();
  EXPECT_EQ(allocated_count(), 0u);
  FREESTORAGE();  // releases nothing, and does not fail
  EXPECT_EQ(allocated_count(), 0u);
  EXPECT_EQ(storage::storage_bytes(), 0u);
}

// DSX and SUBSTVAR get their own allocation calls. FREECASE must pass over them while they are
// unallocated and release them once ALLOCSUBSTVAR and ALLOCDSX have run.
TEST_F(Lifecycle, FreeCaseSkipsDsxAndSubstvarWhenAbsent) {
  declare({{nd::CX, 4}});
  allocate_all();
  ASSERT_FALSE(DSX.allocated());
  ASSERT_FALSE(SUBSTVAR.allocated());
  FREECASE();
  EXPECT_FALSE(CX.allocated());
  EXPECT_FALSE(STOF.allocated());
  EXPECT_TRUE(STORF.allocated());  // another group

  ALLOCSUBSTVAR(3);
  ALLOCDSX(2);
  EXPECT_EQ(SUBSTVAR.size(), 3u);
  // Indices run from 1 to size, so index 3 is the last element of a size-3 SUBSTVAR, and a fresh
  // allocation reads zero.
  EXPECT_EQ(SUBSTVAR(3), 0.0);
  FREECASE();
  EXPECT_FALSE(SUBSTVAR.allocated());
  EXPECT_FALSE(DSX.allocated());
}

TEST_F(Lifecycle, EachReleaseGroupReleasesItsOwnArraysOnly) {
  declare({{nd::NODES, 3}, {nd::SUBSYS, 2}});
  allocate_all();
  ALLOCMETERS(1, 1, 1, 1, 1);
  MATORDER = 3;
  MATSPARSITY = 4;
  ALLOCSPARSE();
  ALLOCSUBSTVAR(1);
  ALLOCDSX(2);
  std::int32_t status = 0;
  ALLOCSSDIM(2, status);
  // Every table entry must be allocated before release starts; d.name names any array the
  // allocation calls above left out.
  for (const auto& d : storage::array_table()) ASSERT_TRUE(d.allocated()) << d.name;

  // The order matters. Entry g must be the release routine of the group whose value is g, because
  // the check below compares release_group() with the loop index.
  void (*const releases[])() = {FREECORE,  FREELINES, FREESPARSE, FREESUBSYS, FREECHATTER, FREEIDEAL,
                                FREENEWSOL, FREETFSAT, FREEBRANCH, FREECASE,   FREESTORX,   FREEWORK,
                                FREERADIO, FREERTC,   FREEMNA,    FREEMETERS};
  for (int g = 0; g < 16; ++g) {
    releases[g]();
    for (const auto& d : storage::array_table()) {
      // For example, after g = 2 (FREESPARSE) the arrays of groups 0, 1 and 2 are gone and every
      // later group is still held.
      const bool released = static_cast<int>(d.release_group()) <= g;
      EXPECT_EQ(d.allocated(), !released) << d.name << " after release group " << g;
    }
  }
  // The network matrices belong to none of the 16 groups and are released only by FREEMATRICES.
  FREEMATRICES(status);
  EXPECT_EQ(allocated_count(), 0u);
}

TEST_F(Lifecycle, LineGroupAllocatedAgainWithNewPerLineSizes) {
  declare({{nd::NODES, 4}, {nd::SUBSYS, 1}, {nd::TLINES_PH, 2}, {nd::MAXMODES_PH, 3}, {nd::MAXPOLES_PH, 5},
           {nd::TLINES_TOTAL, 2}, {nd::MAXMODES, 3}, {nd::TLINES, 1}, {nd::ATTPOLES, 8},
           {nd::MAXPOLES_MFDTD, 2}, {nd::TLINES_MFDTD, 1}});
  allocate_all();
  // Writes at the largest index of extents 5, 3 and 2, so the check after REALLOCLINES shows the
  // old contents are not carried over.
  PHPOLE1(5, 3, 2) = Complex(1, 2);
  EXPECT_EQ(PHPOLE1.size(), 5u * 3u * 2u);
  EXPECT_EQ(TLPRC1.size(), 8u);

  // FREELINES alone leaves every other group allocated.
  FREELINES();
  for (const auto& d : storage::array_table()) {
    // Groups after MNA and the DSX array are skipped because nothing in this test allocated them.
    if (d.group <= AllocGroup::MNA && d.object != &DSX) {
      EXPECT_EQ(d.allocated(), d.group != AllocGroup::LINES) << d.name;
    }
  }
  EXPECT_TRUE(LINECUR.allocated());  // the line-end current table is in the core group

  // A later run with more poles; line counts and MAXMODES keep their first
  // sizes even when the new count is larger (the dimension check stops
  // such a run).
  declare({{nd::NODES, 4}, {nd::SUBSYS, 1}, {nd::TLINES_PH, 3}, {nd::MAXMODES_PH, 4}, {nd::MAXPOLES_PH, 9},
           {nd::TLINES_TOTAL, 5}, {nd::MAXMODES, 6}, {nd::TLINES, 1}, {nd::ATTPOLES, 12},
           {nd::MAXPOLES_MFDTD, 7}, {nd::TLINES_MFDTD, 1}});
  REALLOCLINES();
  EXPECT_EQ(NDAVAIL(nd::MAXPOLES_PH), 9);
  EXPECT_EQ(NDAVAIL(nd::MAXMODES_PH), 4);   // per-line entry: new size
  EXPECT_EQ(NDAVAIL(nd::TLINES_PH), 2);     // line count: first-run size
  EXPECT_EQ(NDAVAIL(nd::TLINES_TOTAL), 2);  // first-run size
  EXPECT_EQ(NDAVAIL(nd::MAXMODES), 3);      // first-run size
  // PHPOLE1 is (MAXPOLES_PH, MAXMODES_PH, TLINES_PH) = (9, 4, 2). The two per-line entries take
  // their new sizes, while the line count stays at its first-run value of 2.
  EXPECT_EQ(PHPOLE1.extent(1), 9);
  EXPECT_EQ(PHPOLE1.extent(2), 4);
  EXPECT_EQ(PHPOLE1.extent(3), 2);
  EXPECT_EQ(PHPOLE1(5, 3, 2), Complex(0, 0));  // contents of a fresh allocation
  EXPECT_EQ(TLPRC1.size(), 12u);
  // Alpha follows MAXPOLES_MFDTD's new value of 7. LINETAB, LINEMAT and LINENAME below keep the
  // first-run counts 2 and 3, not 5 and 6.
  EXPECT_EQ(Alpha.extent(1), 7);
  EXPECT_EQ(LINETAB.extent(1), 2);
  EXPECT_EQ(LINEMAT.size(), 3u * 3u * 2u);
  EXPECT_EQ(LINENAME.size(), 2u);
}

TEST_F(Lifecycle, OutputChannelBufferAllocatedAgain) {
  // On an unallocated buffer it only allocates.
  REALLOCOGB(30);
  ASSERT_TRUE(OGB.allocated());
  EXPECT_EQ(OGB.size(), 30u);

  declare({{nd::OGBS, 5}});
  allocate_all();
  OGB(3) = 4.0;
  REALLOCOGB(40);
  EXPECT_EQ(OGB.size(), 40u);
  EXPECT_EQ(OGB(3), 0.0);            // previous values not kept
  // The name list and NDAVAIL(OGBS) keep the size allocate_all gave them, whatever size REALLOCOGB
  // gives OGB.
  EXPECT_EQ(OGBNAME.size(), 10u);    // the lists keep their size
  EXPECT_EQ(NDAVAIL(nd::OGBS), 10);  // and so does the allocated size
  // A zero or negative size leaves the buffer allocated with zero elements; it is neither released
  // nor reported as an error.
  REALLOCOGB(0);
  EXPECT_TRUE(OGB.allocated());
  EXPECT_EQ(OGB.size(), 0u);
  REALLOCOGB(-3);
  EXPECT_TRUE(OGB.allocated());
  EXPECT_EQ(OGB.size(), 0u);
}

TEST_F(Lifecycle, FullCycleTouchesEveryByteOfEveryArray) {
  // Under AddressSanitizer a size that does not match the memory behind an
  // array shows up here.
  declare({{nd::NODES, 5}, {nd::SUBSYS, 3}, {nd::BRANCHES, 7}, {nd::WINDINGS, 3}, {nd::TRAFOS, 2},
           {nd::MAXMODES, 3}, {nd::MAXMODES_PH, 4}, {nd::TLINES_TOTAL, 3}, {nd::MAXINC_MFDTD, 3},
           {nd::MAXMODES_MFDTD, 2}, {nd::MAXPOLES_MFDTD, 2}, {nd::TLINES_MFDTD, 2}, {nd::NMANA, 2},
           {nd::KNI_SERVERS, 1}, {nd::KNI_CLIENTS, 2}, {nd::OGBS, 11}, {nd::DSX, 4}});
  allocate_all(/*snap=*/true);
  ALLOCMETERS(2, 2, 2, 2, 2);
  MATORDER = 6;
  MATSPARSITY = 16;
  ALLOCSPARSE();
  ALLOCSUBSTVAR(2);
  std::int32_t status = 0;
  ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
  // With USE_SUBSYSDIM set, the matrices take the per-subsystem orders 5, 2 and 0. For subsystem 3
  // the fill loop below then runs zero times.
  SUBSYSDIM(1) = 5;
  SUBSYSDIM(2) = 2;
  SUBSYSDIM(3) = 0;
  USE_SUBSYSDIM = LTRUE;
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  ALLOCATIONX(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);

  std::size_t bytes = 0;
  for (const auto& d : storage::array_table()) {
    ASSERT_TRUE(d.allocated()) << d.name;
    // Each array's byte count must equal size times element size, and its size must equal the
    // product of its extents over its rank.
    ASSERT_EQ(d.bytes(), d.size() * d.ops->elem_size);
    std::size_t expect = 1;
    for (int r = 1; r <= d.rank; ++r) expect *= static_cast<std::size_t>(d.extent(r));
    ASSERT_EQ(d.size(), expect) << d.name;
    // Writing a non-zero pattern over the full reported byte count touches every byte that each
    // array claims to own.
    std::memset(d.data(), 0x5a, d.bytes());
    bytes += d.bytes();
  }
  for (std::int32_t s = 1; s <= 3; ++s) {
    const GmView g = GETGM(s);
    for (std::int32_t j = 1; j <= g.cols(); ++j)
      for (std::int32_t i = 1; i <= g.rows(); ++i) g(i, j) = 1.0;
  }
  // storage_bytes() counts the matrices as well: the sum of the array bytes plus matrix_bytes().
  EXPECT_EQ(storage::storage_bytes(), bytes + storage::matrix_bytes());

  // The report goes to stdout and is not checked; the call only has to run on fully allocated
  // storage.
  storage::write_storage_report(stdout);
  FREESTORAGE();
  FREEMETERS();
  FREEMATRICES(status);
  EXPECT_EQ(allocated_count(), 0u);
  EXPECT_EQ(storage::storage_bytes(), 0u);
  // After FREEMATRICES, GETGM returns a null view instead of stopping.
  EXPECT_TRUE(GETGM(1).null());
}

// Storage that cannot fit is refused before any of it is allocated (the
// arrays used to be allocated and zero-filled one by one until the system
// killed the process): one line names the dimension, the status says it.
TEST_F(Lifecycle, DriverRefusesWhatCannotFitBeforeAllocating) {
  declare({{nd::NODES, 1000}, {nd::SUBSYS, 10}, {nd::BRANCHES, 1000}});
  // The limit is in bytes. ALLOCSTORAGE is expected to compare the whole requirement against it
  // first, so after the failure not even CNORTON, one of the arrays that would fit, is allocated.
  storage::set_memory_limit(400'000);  // room for the first arrays only
  std::int32_t status = 0;
  ::testing::internal::CaptureStdout();
  ALLOCSTORAGE(status);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_TRUE(contains(out, " Dimension SUBSYS = 10: the engine's arrays would need ")) << out;
  EXPECT_TRUE(contains(out, " of memory available.\n")) << out;
  EXPECT_FALSE(CNORTON.allocated());
  EXPECT_EQ(storage::storage_bytes(), 0u);

  // A count beyond what 32-bit indices leave room for.
  storage::set_memory_limit(0);
  declare({{nd::MAXMODES_MFDTD, 2'000'000'000}});
  ::testing::internal::CaptureStdout();
  ALLOCSTORAGE(status);
  out = ::testing::internal::GetCapturedStdout();
  // Status is again non-zero, this time with the index message instead of the memory one, and
  // storage_bytes() stays 0.
  EXPECT_NE(status, 0);
  EXPECT_TRUE(contains(out, " Dimension MAXMODES-MFDTD = 2000000000 is larger than the engine can index")) << out;
  EXPECT_EQ(storage::storage_bytes(), 0u);
}

TEST_F(Lifecycle, LineGroupAloneReportsFailureAndStops) {
  declare({{nd::NODES, 2}});
  allocate_all();
  declare({{nd::TRAVWAVES, 100'000'000}});
  // The limit is set relative to current use, so the arrays already held still fit and only the
  // new line arrays for 100,000,000 travelling waves cannot.
  storage::set_memory_limit(storage::storage_bytes() + 1'000'000);
  ::testing::internal::CaptureStdout();
  // REALLOCLINES takes no status argument, so it prints the message naming ALLOCLINES and throws
  // FatalStop.
  EXPECT_THROW(REALLOCLINES(), FatalStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, " Problems in dynamic allocation from data file\n")) << out;
  EXPECT_TRUE(contains(out, "ALLOCLINES")) << out;
}

TEST_F(Lifecycle, RoutinesWithoutStatusStopOnShortMemory) {
  // Each case asks for more than 1000 bytes. ALLOCSSDIM is expected to stop too, even though it
  // takes a status.
  storage::set_memory_limit(1000);
  struct Case {
    const char* routine;
    void (*call)();
  };
  // The lambdas capture nothing, so each one converts to the plain function pointer stored in
  // Case.
  const Case cases[] = {
      {"REALLOCOGB", [] { REALLOCOGB(1000); }},
      {"ALLOCMETERS", [] { ALLOCMETERS(100, 100, 100, 100, 100); }},
      {"ALLOCDSX", [] { ALLOCDSX(1000); }},
      {"ALLOCSUBSTVAR", [] { ALLOCSUBSTVAR(1000); }},
      {"ALLOCSSDIM", [] {
         std::int32_t st = 0;
         ALLOCSSDIM(1000, st);
       }},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(c.call(), FatalStop) << c.routine;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, std::string(" ERROR(") + c.routine + "): Ran out of memory while allocating "))
        << out;
  }
}

TEST_F(Lifecycle, OutOfMemoryReportReleasesAndReturns) {
  declare({{nd::NODES, 3}});
  allocate_all();
  ALLOCMETERS(1, 1, 1, 1, 1);
  ::testing::internal::CaptureStdout();
  // ndalloc prints three lines, the last of them 45 asterisks, and releases the block's arrays
  // such as VNODE. It returns normally instead of throwing.
  ndalloc("KVOSTOR");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ERROR(ndalloc): Ran out of memory while allocating common block /KVOSTOR/\n"
            " Quit some applications or increase swap space\n"
            " " + std::string(45, '*') + "\n");
  EXPECT_FALSE(VNODE.allocated());
  EXPECT_TRUE(MTRVOUT.allocated());  // the meter tables are not part of it

  ::testing::internal::CaptureStdout();
  // CHK_NEXC does nothing but print this warning.
  CHK_NEXC();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " WARNING: CHK_NEXC is not implemented\n");
}

TEST_F(Lifecycle, ResetBringsBackProgramStart) {
  declare({{nd::NODES, 3}, {nd::SUBSYS, 2}});
  allocate_all();
  ALLOCMETERS(2, 1, 1, 1, 1);
  NEXC = 40;
  NSTORF = 9;
  USE_SUBSYSDIM = LTRUE;
  // reset_storage_state() releases every array and zeroes ND, NDAVAIL, NVMETERS and NEXC. NSTORF
  // goes back to 1, not 0, and USE_SUBSYSDIM goes back to false.
  storage::reset_storage_state();
  EXPECT_EQ(allocated_count(), 0u);
  for (int k = 1; k <= ND_SIZE; ++k) EXPECT_EQ(ND(k), 0);
  for (int k = 1; k <= NDAVAIL_SIZE; ++k) EXPECT_EQ(NDAVAIL(k), 0);
  EXPECT_EQ(NVMETERS, 0);
  EXPECT_EQ(NEXC, 0);
  EXPECT_EQ(NSTORF, 1);
  EXPECT_FALSE(USE_SUBSYSDIM);
}

}  // namespace
}  // namespace kalvo::testing_storage
