// X-y tables in the run-time constants and from files: values at, between
// and beyond the points worked by hand, snapping at the midpoints, the file
// read forward and from its start again, the units given back, and the
// messages of bad tables and files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "controls/xy_tables.hpp"
#include "model_file_util.hpp"
#include "stop_lines.hpp"

namespace kalvo {
namespace {

using test::BlockTest;
using test::ModelFileTest;

// The block storage with room for two fixed tables in the run-time
// constants.
void AllocateTables() {
  test::AllocateBlockStorage();
  storage::reset_storage_state();
  ND(nd::RTCF) = 300;
  std::int32_t status = -1;
  storage::allocate_storage(status, false);
  ASSERT_EQ(status, 0);
}

const std::string kShape = "Table must have 2 to 10 points and 1 to 10 columns";

// Points x = 0, 1, 3; column 1: 0, 10, 40; column 2: 5, 5, -5.
struct Table {
  std::int32_t n = 3, m = 2;
  double fixed[10 * 11] = {};
  double packed[3 * 3] = {0, 1, 3, 0, 10, 40, 5, 5, -5};
  Table() {
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) fixed[c * 10 + i] = packed[c * 3 + i];
  }
};

TEST_F(BlockTest, RunTimeConstantTables) {
  AllocateTables();
  Table t;
  test::StartStep(0);
  XY_TABLE_T(t.n, t.m, t.fixed);
  XY_TABLE_TN(t.n, t.m, t.packed);
  EXPECT_EQ(NRTCF, 1 + 110 + 9);
  struct Row {
    double x;
    std::int32_t snap;
    double y1, y2;
  };
  for (const Row& r : {Row{-1.0, 0, 0.0, 5.0}, Row{0.0, 0, 0.0, 5.0}, Row{0.5, 0, 5.0, 5.0},
                       Row{1.0, 0, 10.0, 5.0}, Row{2.0, 0, 25.0, 0.0}, Row{3.0, 0, 40.0, -5.0},
                       Row{7.0, 0, 40.0, -5.0}, Row{1.0 + 2.0 / 3.0, 1, 10.0, 5.0}, Row{2.0, 1, 40.0, -5.0},
                       Row{0.4, 1, 0.0, 5.0}, Row{0.5, 1, 10.0, 5.0}}) {
    test::ResetModelPointers();
    double y[10], yn[2];
    for (double& v : y) v = 99.0;
    XY_LOOKUP(t.n, t.m, r.snap, r.x, y);
    XY_LOOKUPN(t.n, t.m, r.snap, r.x, yn);
    EXPECT_NEAR(y[0], r.y1, 1e-12) << r.x << " " << r.snap;
    EXPECT_NEAR(y[1], r.y2, 1e-12) << r.x << " " << r.snap;
    for (int k = 2; k < 10; ++k) EXPECT_EQ(y[k], 0.0);
    EXPECT_EQ(yn[0], y[0]);
    EXPECT_EQ(yn[1], y[1]);
    EXPECT_EQ(NRTCF, 1 + 110 + 9);
  }
}

TEST_F(BlockTest, BadRunTimeConstantTables) {
  Table t;
  struct Row {
    std::int32_t n, m;
    bool packed;
    std::string line;
  };
  const std::string order = "Data in the table should be in ascending order";
  for (const Row& r : {Row{1, 1, false, kShape}, Row{11, 1, false, kShape}, Row{3, 0, false, kShape},
                       Row{3, 11, false, kShape}, Row{1, 2, true, kShape}, Row{3, 0, true, kShape},
                       Row{3, 2, false, ""}, Row{3, 2, true, ""}}) {
    AllocateTables();
    test::StartStep(0);
    Table bad;
    bad.fixed[2] = 1.0;  // x = 0, 1, 1
    bad.packed[2] = 1.0;
    const test::Captured c = test::CaptureBlock([&] {
      if (r.packed) {
        XY_TABLE_TN(r.n, r.m, bad.packed);
      } else {
        XY_TABLE_T(r.n, r.m, bad.fixed);
      }
    });
    test::ExpectStop(c, {r.line.empty() ? order : r.line}, "XY_TABLE_T");
  }
}

// The file (0, 0), (1, 10), (2, 40) behind comment lines, one record on
// two lines: 5 at 0.5, 25 at 1.5, 5 again at 0.5 (from the start of the
// file), the end rows beyond the ends; snapping: 10 at 1.4, 40 at 1.5.
TEST_F(ModelFileTest, FileTableReadForwardAndBack) {
  folder_.Write("xy.txt", "! x and y\n\n/ from the test\n0 0\n1, 10\n2\n 40\n");
  const std::vector<double> xs = {0.0, 0.5, 1.5, 0.5, -1.0, 3.0, 1.4, 1.5, 0.7, 1.0};
  const std::vector<double> plain = {0.0, 5.0, 25.0, 5.0, 0.0, 40.0, 22.0, 25.0, 7.0, 10.0};
  const std::vector<double> snapped = {0.0, 10.0, 40.0, 10.0, 0.0, 40.0, 10.0, 40.0, 10.0, 10.0};
  const int steps = static_cast<int>(xs.size());
  for (int k = 0; k < steps; ++k) {
    test::RunStep(k, steps);
    double y[10], y2[1];
    const std::int32_t n = 1;
    XYTABLE("xy.txt", 1, n, 0, xs[k], y);
    XYTABLE_N("xy.txt   ", 1, n, 1, xs[k], y2);
    EXPECT_NEAR(y[0], plain[k], 1e-12) << k;
    EXPECT_EQ(y2[0], snapped[k]) << k;
    for (int c = 1; c < 10; ++c) EXPECT_EQ(y[c], 0.0);
    // Closed after the first step; then both files open, each on its unit.
    EXPECT_EQ(model_files::open_count(), k == 0 || k == steps - 1 ? 0 : 2) << k;
    EXPECT_EQ(CURUNIT, k == 0 || k == steps - 1 ? 49 : 51) << k;
  }
  EXPECT_EQ(STORI(3), 3);  // records counted
  EXPECT_EQ(NSTORF, 1 + 2 * 4);
}

// Path flag 0: the file one folder up. A 70-character name is too long
// with the "../" in front and accepted as it is.
TEST_F(ModelFileTest, FileTablePathFlag) {
  folder_.Write("up.txt", "0 1\n2 3\n");
  const std::string long_name(70, 'a');
  folder_.Write(long_name, "0 1\n2 3\n");
  std::filesystem::create_directory(folder_.path() / "run");
  std::filesystem::current_path(folder_.path() / "run");
  test::RunStep(0, 3);
  double y[10];
  XYTABLE("up.txt", 0, 1, 0, 1.0, y);
  EXPECT_EQ(y[0], 2.0);
  std::filesystem::current_path(folder_.path());
  test::ResetModelPointers();
  XYTABLE(long_name, 1, 1, 0, 1.0, y);
  EXPECT_EQ(y[0], 2.0);
  test::ResetModelPointers();
  test::ExpectStop(test::CaptureBlock([&] { XYTABLE(long_name, 0, 1, 0, 1.0, y); }),
                   {"Name of the file is too long"}, "XYTABLE");
}

TEST_F(ModelFileTest, BadFileTables) {
  struct Row {
    std::string name, text;
    std::int32_t n;
    std::string line;
  };
  for (const Row& r : {Row{"one.txt", "! one record\n1 2\n", 1, "Not enough data in the file: one.txt"},
                       Row{"none.txt", "! nothing\n\n", 1, "Not enough data in the file: none.txt"},
                       Row{"flat.txt", "0 1\n1 2\n1 3\n", 1, "Data in the file should be in ascending order: flat.txt"},
                       Row{"bad.txt", "0 1\n1 x\n", 1, "Error reading data from the file: bad.txt"},
                       Row{"cut.txt", "0 1 2\n1 2\n", 2, "Error reading data from the file: cut.txt"},
                       Row{"wide.txt", "0 1\n1 2\n", 11, "Number of y columns must lie between 1 and 10: wide.txt"},
                       Row{"zero.txt", "0 1\n1 2\n", 0, "Number of y columns must lie between 1 and 10: zero.txt"}}) {
    test::AllocateBlockStorage();
    folder_.Write(r.name, r.text);
    test::RunStep(0, 5);
    double y[10];
    test::ExpectStop(test::CaptureBlock([&] { XYTABLE(r.name, 1, r.n, 0, 0.5, y); }), {r.line}, "XYTABLE");
    CLOSE_MODEL_FILES();
    input::close_input_units();
  }
  test::AllocateBlockStorage();
  test::RunStep(0, 5);
  double y[10];
  test::ExpectStop(test::CaptureBlock([&] { XYTABLE("missing.txt", 1, 1, 0, 0.5, y); }),
                   {"KALVO: Error while opening file for read: missing.txt"}, "OPENFIL1");
}

// A run from a snapshot opens the file on its first step (no begin pass)
// and keeps it open to the last step.
TEST_F(ModelFileTest, FileTableFromSnapshot) {
  folder_.Write("xy.txt", "0 0\n1 10\n2 40\n");
  STARTMODE = "SNAP";
  for (int k = 0; k < 3; ++k) {
    test::RunStep(k, 3);
    ISINITSTEP = false;
    double y[10];
    XYTABLE("xy.txt", 1, 1, 0, 1.5, y);
    EXPECT_EQ(y[0], 25.0);
    EXPECT_EQ(model_files::open_count(), k < 2 ? 1 : 0);
  }
  EXPECT_EQ(CURUNIT, 49);
}

}  // namespace
}  // namespace kalvo
