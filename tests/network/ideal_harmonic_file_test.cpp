// The harmonic source file read into the run-time constants.

#include <filesystem>
#include <fstream>
#include <string>

#include "net_test_util.hpp"
#include "network/harmonic_file.hpp"

namespace kalvo::nettest {
namespace {

// Fixture that gives each test a one-node case with 32 run-time constant slots and a scratch
// folder for the harmonic files it writes.
class HarmonicFile : public NetworkTest {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 1, .branches = 1, .stor = 32}, 1e-4);
    // The folder name joins the run's random seed and the test name, so each test of a run writes
    // into its own folder.
    dir = std::filesystem::temp_directory_path() /
          ("kalvo_harm_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    NetworkTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // CUS_HARM_CFG opens the path.
    std::ofstream(path) << text;
    return path;
  }
};

// Each column fills a block of N slots starting at NRTCF. With NRTCF 10 and N 3, the columns land
// in 10–12, 13–15 and 16–18, so NRTCF ends at 10 + 9 = 19. The header is skipped, values may span
// lines or be split by commas, and the row after the third harmonic is left unused.
TEST_F(HarmonicFile, ColumnsLandApart) {
  const std::string f =
      file("h.txt", "1 2 3 header with numbers\n1.0 10.0 100.0\n2.0, 20.0,\n 200.0\n3 30 300\n9 9 9\n");
  NRTCF = 10;
  const std::int32_t before = CURUNIT;
  CUS_HARM_CFG(3, f);
  EXPECT_EQ(NRTCF, 19);
  EXPECT_EQ(CURUNIT, before);
  EXPECT_EQ(RTCF(10), 1.0);
  EXPECT_EQ(RTCF(11), 2.0);  // harmonic 2: slots 11, 14 and 17
  EXPECT_EQ(RTCF(14), 20.0);
  EXPECT_EQ(RTCF(17), 200.0);
  EXPECT_EQ(RTCF(12), 3.0);
  EXPECT_EQ(RTCF(18), 300.0);
}

// With N 0 only the header is read and no slot is taken.
TEST_F(HarmonicFile, HeaderOnlyWithNoHarmonics) {
  const std::string f = file("h.txt", "header\n");
  NRTCF = 4;
  CUS_HARM_CFG(0, f);
  EXPECT_EQ(NRTCF, 4);
}

TEST_F(HarmonicFile, FailuresStopWithTheirMessages) {
  struct Case {
    std::string text;
    std::int32_t n;
    std::string message;
  };
  // short.txt holds a single harmonic after its header, so any N above 1 runs out of rows; bad.txt
  // fails on its second value.
  const std::string shortf = file("short.txt", "header\n1 2 3\n");
  const std::string badf = file("bad.txt", "header\n1 x 3\n");
  const std::string missing = (dir / "missing.txt").string();
  const Case cases[] = {
      {shortf, 2, "Number of harmonics in the file is less than the specified value: " + shortf},
      {badf, 1, "Error reading data from the file: " + badf},
      {missing, 1, "Error opening the file: " + missing},
      {std::string(73, 'a'), 1, "Name of the file is too long: " + std::string(73, 'a')},
      // 60 values do not fit the 32 run-time constants of the case.
      {shortf, 20, "Run-time constant storage is too small for the harmonics of the file: " + shortf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    begin_case({.nodes = 1, .branches = 1, .stor = 32}, 1e-4);  // a stop resets the engine
    NRTCF = 1;
    // The current unit must come back unchanged, even when the read stops.
    const std::int32_t before = CURUNIT;
    const Stop r = capture_stop([&] { CUS_HARM_CFG(c.n, c.text); });
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.has(c.message)) << r.out;
    EXPECT_TRUE(r.has("CUS_HARM_CFG")) << r.out;
    EXPECT_EQ(CURUNIT, before);
  }
}

}  // namespace
}  // namespace kalvo::nettest
