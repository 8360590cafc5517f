// Storage slices checked when a model or the generated code takes them.
#include <string>

#include "base/fatal.hpp"
#include "include/kvostor.hpp"
#include "storage_fixture.hpp"

namespace kalvo::testing_storage {
namespace {

// Each test starts from reset storage sized by these small counts, so the limits the slices below
// run into are STOR 10, STORF 6, STOF 5, NPAGES 2, and OGBS 3 rounded up to 10 OGB channels.
class Slices : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // "DATA" margins already added by the dimension reader.
    declare({{nd::STOR, 10}, {nd::STORF, 6}, {nd::STORC, 3}, {nd::RTCI, 4}, {nd::STOF, 5}, {nd::OGBS, 3},
             {nd::NPAGES, 2}, {nd::STXFRL, 2}, {nd::CX, 2}, {nd::VARS, 2}});
    allocate_all();
  }
  // Runs take with stdout captured and returns the output only when take ended in FatalStop. A
  // take that returns yields "no stop", so an expected message can never match a run that went on.
  // The capture is ended on both paths, so the next call can start a new one.
  static std::string fault_of(void (*take)()) {
    ::testing::internal::CaptureStdout();
    bool stopped = false;
    try {
      take();
    } catch (const FatalStop&) {
      stopped = true;
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    return stopped ? out : "no stop";
  }
};

// The counters come in two styles. NSTORF and NSTXFRL hold the index of the next free element,
// while NEXC and NOGB hold the count already used, so a slice starts one past them. stor_take
// advances its counter by the count; stor_slice and stor_slice_at only check and point.
TEST_F(Slices, IndexAndOffsetStylesAndAdvance) {
  NSTORF = 1;
  double* f = stor_take<StorFamily::STORF>(4);
  EXPECT_EQ(f, &STORF(1));
  EXPECT_EQ(NSTORF, 5);
  double* g = stor_slice<StorFamily::STORF>(2);  // the last two: fits exactly
  EXPECT_EQ(g, &STORF(5));
  EXPECT_EQ(NSTORF, 5);  // not advanced

  NEXC = 0;
  double* s = stor_take<StorFamily::STOR>(10);  // STOR(NEXC+1) ... STOR(NEXC+10)
  EXPECT_EQ(s, &STOR(1));
  EXPECT_EQ(NEXC, 10);
  EXPECT_EQ(stor_take<StorFamily::STOR>(0), STOR.data() + 10);  // an empty slice at the end

  NOGB = 1;
  EXPECT_EQ(stor_take<StorFamily::OGB>(2), &OGB(2));
  EXPECT_EQ(NOGB, 3);
  NSTXFRL = 2;
  EXPECT_EQ(stor_slice<StorFamily::STXFRL>(1), &STXFRL(2));
  // An explicit start of 3 and a count of 3 cover STOF(3) to STOF(5), exactly the 5 declared
  // elements.
  EXPECT_EQ(stor_slice_at<StorFamily::STOF>(3, 3), &STOF(3));
  // Row 2 is the last of the NPAGES 2 pages; a stop here would end the test with an uncaught
  // FatalStop.
  stor_stack_row(2);
}

TEST_F(Slices, OverflowStopsBeforeAnyWrite) {
  NSTORF = 4;
  STORF(6) = 1.0;
  // This is static so that the lambda, which has no captures and therefore converts to the plain
  // function pointer fault_of takes, can still set it.
  static bool returned;
  returned = false;
  const std::string out = fault_of([] {
    double* p = stor_take<StorFamily::STORF>(4);  // 4 .. 7 of 6
    returned = true;
    for (int i = 0; i < 4; ++i) p[i] = 9.0;
  });
  // A start of 4 with a count of 4 needs index 4 + 4 - 1 = 7, one past the 6 STORF elements. The
  // report gives both sizes and names CHKSTOR as the stopping routine.
  EXPECT_EQ(out,
            " KALVO: STORF array dimension exceeded\n"
            " Required Dimension:           7\n"
            " Available Dimension:           6\n"
            " The storage is set by ORVEN by adding up\n"
            " the storage requirements as specified by\n"
            " the #STORAGE: syntax in each component.\n"
            " =========================================================\n"
            " ERROR: Abnormal termination of KALVO by CHKSTOR     \n"
            " =========================================================\n"
            " \n");
  // The slice was refused before the caller could write through it (the
  // fatal stop without a front end then released the storage itself).
  EXPECT_FALSE(returned);
  EXPECT_EQ(NSTORF, 4);  // nor advanced
}

TEST_F(Slices, EveryFamilyIsChecked) {
  struct Case {
    const char* name;
    void (*take)();
  };
  const Case cases[] = {
      {"STOR", [] { NEXC = 8; stor_take<StorFamily::STOR>(3); }},
      {"STORL", [] { stor_take<StorFamily::STORL>(2); }},  // STORL has one element
      {"STORI", [] { NSTORI = 2; stor_slice<StorFamily::STORI>(1); }},
      {"STORC", [] { NSTORC = 3; stor_take<StorFamily::STORC>(2); }},
      {"RTCL", [] { stor_take<StorFamily::RTCL>(2); }},
      {"RTCI", [] { NRTCI = 5; stor_take<StorFamily::RTCI>(1); }},
      {"RTCF", [] { stor_take<StorFamily::RTCF>(2); }},
      {"RTCC", [] { stor_take<StorFamily::RTCC>(2); }},
      {"STXFRL", [] { NSTXFRL = 3; stor_take<StorFamily::STXFRL>(1); }},
      {"STXFRI", [] { stor_take<StorFamily::STXFRI>(2); }},
      {"STXFRF", [] { stor_take<StorFamily::STXFRF>(2); }},
      {"STXFRC", [] { stor_take<StorFamily::STXFRC>(2); }},
      {"STOL", [] { NSTOL = 1; stor_take<StorFamily::STOL>(1); }},
      {"STOI", [] { stor_take<StorFamily::STOI>(2); }},
      {"STOF", [] { NSTOF = 4; stor_take<StorFamily::STOF>(2); }},
      {"STOC", [] { stor_take<StorFamily::STOC>(2); }},
      {"VAR", [] { NVAR = 2; stor_take<StorFamily::VAR>(1); }},
      {"CX", [] { stor_take<StorFamily::CX>(3); }},
      {"OGB", [] { NOGB = 9; stor_take<StorFamily::OGB>(2); }},  // OGB has 10 channels
      {"STORSTACK", [] { stor_stack_row(3); }},                 // NPAGES 2
  };
  // Storage is reset and set up again for each case, because a fatal stop releases it and each
  // case moves its own counter.
  for (const auto& c : cases) {
    storage::reset_storage_state();
    SetUp();
    const std::string out = fault_of(c.take);
    // rfind at position 0 only tests that the output begins with the family's own message.
    EXPECT_EQ(out.rfind(std::string(" KALVO: ") + c.name + " array dimension exceeded\n", 0), 0u) << out;
  }
}

// A start below the first index (NSTORF 0), a negative NEXC or a negative count is each reported
// as a pointer out of range, not as an exceeded dimension.
TEST_F(Slices, PointerBelowItsStartOrNegativeCount) {
  std::string out = fault_of([] { NSTORF = 0; stor_take<StorFamily::STORF>(1); });
  EXPECT_EQ(out.rfind(" KALVO: STORF storage pointer out of range\n Slice start:           0\n", 0), 0u) << out;
  out = fault_of([] { NEXC = -5; stor_take<StorFamily::STOR>(2); });
  EXPECT_EQ(out.rfind(" KALVO: STOR storage pointer out of range\n", 0), 0u) << out;
  out = fault_of([] { NSTORF = 1; stor_take<StorFamily::STORF>(-1); });
  EXPECT_EQ(out.rfind(" KALVO: STORF storage pointer out of range\n", 0), 0u) << out;
}

// Once FREESTORX has released the storage, STORF has no room, so even a one-element slice is
// refused as exceeding the dimension, with a required size of 1.
TEST_F(Slices, UnallocatedStorageHasNoRoom) {
  FREESTORX();
  const std::string out = fault_of([] { stor_take<StorFamily::STORF>(1); });
  EXPECT_EQ(out.rfind(" KALVO: STORF array dimension exceeded\n Required Dimension:           1\n", 0), 0u) << out;
}

}  // namespace
}  // namespace kalvo::testing_storage
