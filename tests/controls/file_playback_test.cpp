// Sampled-data file playback: the output against the straight lines
// between the records worked by hand, for each way of spacing the records
// and each end mode; the start time of FILEREAD_T; the positioning of a run
// from a snapshot; the units given back; and the messages of bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/file_playback.hpp"
#include "model_file_util.hpp"
#include "stop_lines.hpp"

namespace kalvo {
namespace {

using test::ModelFileTest;

constexpr double kStep = 50e-6;

// A run of `steps` steps of 50 us calling `call` with y of 11 values;
// returns y(1) per step.
std::vector<double> Play(int steps, const std::function<void(double*)>& call, int from = 0) {
  DELT = kStep;
  std::vector<double> out;
  for (int k = from; k < steps; ++k) {
    test::RunStep(k, steps);
    double y[11] = {};
    call(y);
    out.push_back(y[0]);
  }
  return out;
}

// The straight lines through the points (t, v), held at the last point.
double Lines(const std::vector<std::pair<double, double>>& p, double t) {
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (t <= p[i].first) {
      const double w = (t - p[i - 1].first) / (p[i].first - p[i - 1].first);
      return p[i - 1].second + w * (p[i].second - p[i - 1].second);
    }
  }
  return p.back().second;
}

TEST_F(ModelFileTest, PlaybackModesAndEnds) {
  folder_.Write("ramp.txt", "header line\n10\n20\n30\n");
  folder_.Write("times.txt", "t v\n0, 1\n0.001 3\n0.003\n7\n");
  struct Row {
    std::string name;
    std::int32_t mode, endmode;
    std::vector<std::pair<double, double>> points;  // what the output follows
    int column;
  };
  const std::vector<Row> rows = {
      // fs = 1000 Hz: 20 steps per record; held at 30.
      {"ramp.txt", 1, 0, {{0.0, 10.0}, {0.001, 20.0}, {0.002, 30.0}}, 0},
      // Played again: back from 30 to 10 over one period, and on.
      {"ramp.txt", 1, 1,
       {{0.0, 10.0}, {0.001, 20.0}, {0.002, 30.0}, {0.003, 10.0}, {0.004, 20.0}, {0.005, 30.0}, {0.006, 10.0}},
       0},
      // Extrapolated along the last two records.
      {"ramp.txt", 1, 2, {{0.0, 10.0}, {0.001, 20.0}, {0.002, 30.0}, {0.01, 110.0}}, 0},
      // A time column (a record on two lines): its own spacing; the first
      // value follows TIME while the data last.
      {"times.txt", 0, 0, {{0.0, 1.0}, {0.001, 3.0}, {0.003, 7.0}}, 1},
      {"times.txt", 0, 0, {{0.0, 0.0}, {0.003, 0.003}}, 0},
      // Another mode: the spacing of the first two records, kept (records
      // at 0, 1 ms, 2 ms).
      {"times.txt", 5, 0, {{0.0, 1.0}, {0.001, 3.0}, {0.002, 7.0}}, 1},
  };
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    CURUNIT = 49;
    const int steps = 121;  // 0 to 6 ms
    std::vector<double> got;
    DELT = kStep;
    for (int k = 0; k < steps; ++k) {
      test::RunStep(k, steps);
      double y[11] = {};
      FILEREAD(r.name, 1, 2 - (r.name == "ramp.txt" ? 1 : 0), r.mode, r.endmode, 1000.0, y);
      const double want = Lines(r.points, TIME);
      ASSERT_NEAR(y[r.column], want, 1e-9) << r.name << " mode " << r.mode << " end " << r.endmode << " t " << TIME;
    }
    EXPECT_EQ(CURUNIT, 49);
    EXPECT_EQ(model_files::open_count(), 0);
  }
}

// A start time of 1 ms: before it 0 (BEFORE 0) or the first record
// (BEFORE 1); then the file from its first record on.
TEST_F(ModelFileTest, StartTime) {
  folder_.Write("ramp.txt", "header\n10\n20\n30\n40\n50\n");
  for (std::int32_t before : {0, 1}) {
    test::AllocateBlockStorage();
    const std::vector<double> y = Play(121, [&](double* v) { FILEREAD_T("ramp.txt", 1, 1, 1, 0, before, 1000.0, 0.001, v); });
    for (int k = 0; k < 121; ++k) {
      const double t = k * kStep;
      const double want = t < 0.001 - 1e-12 ? (before ? 10.0 : 0.0) : std::min(50.0, 10.0 + 10000.0 * (t - 0.001));
      ASSERT_NEAR(y[static_cast<std::size_t>(k)], want, 1e-9) << before << " " << t;
    }
  }
}

// A single record is the output for the whole run, whatever the end mode.
TEST_F(ModelFileTest, SingleRecord) {
  folder_.Write("one.txt", "header\n4.5 6.5\n");
  for (std::int32_t endmode : {0, 1, 2}) {
    test::AllocateBlockStorage();
    CURUNIT = 49;
    DELT = kStep;
    for (int k = 0; k < 40; ++k) {
      test::RunStep(k, 40);
      double y[2] = {};
      FILEREAD("one.txt", 1, 2, 0, endmode, 0.0, y);
      ASSERT_EQ(y[0], 4.5) << endmode << " " << k;
      ASSERT_EQ(y[1], 6.5) << endmode << " " << k;
    }
    EXPECT_EQ(CURUNIT, 49);
  }
}

// A run from a snapshot taken at step 37 goes on as the whole run does:
// its first call opens the file and skips the header and the records the
// saved run had read; the slices are as the saved run left them.
TEST_F(ModelFileTest, SnapshotStartContinuesTheFile) {
  folder_.Write("times.txt", "header\n0 1\n0.001 3\n0.0015 2\n0.003 7\n0.0042 0\n");
  auto call = [](double* y) { FILEREAD("times.txt", 1, 2, 0, 1, 0.0, y); };
  const std::vector<double> whole = Play(200, call);
  EXPECT_EQ(CURUNIT, 49);

  test::AllocateBlockStorage();
  Play(38, call);  // steps 0..37, the last one closing the file
  EXPECT_EQ(model_files::open_count(), 0);
  STARTMODE = "SNAP";
  DELT = kStep;
  std::vector<double> resumed;
  for (int k = 38; k < 200; ++k) {
    test::RunStep(k, 200);
    ISFIRSTSTEP = k == 38;
    double y[11] = {};
    call(y);
    resumed.push_back(y[0]);
    if (k == 38) {
      EXPECT_EQ(model_files::open_count(), 1);
    }
  }
  for (int k = 38; k < 200; ++k)
    ASSERT_NEAR(resumed[static_cast<std::size_t>(k - 38)], whole[static_cast<std::size_t>(k)], 1e-12) << k;
  EXPECT_EQ(CURUNIT, 49);
}

// Two sources on one file, each on its own unit; a run that ends without
// its last step leaves the closing to the end of the run.
TEST_F(ModelFileTest, UnitsGivenBack) {
  folder_.Write("ramp.txt", "header\n10\n20\n30\n");
  DELT = kStep;
  for (int k = 0; k < 30; ++k) {
    test::RunStep(k, 1000);
    double a[1], b[1];
    FILEREAD("ramp.txt", 1, 1, 1, 0, 1000.0, a);
    FILEREAD("ramp.txt", 1, 1, 1, 0, 1000.0, b);
    ASSERT_NEAR(a[0], 10.0 + 10000.0 * TIME, 1e-9);
    ASSERT_EQ(a[0], b[0]);
  }
  EXPECT_EQ(model_files::open_count(), 2);
  EXPECT_EQ(CURUNIT, 51);
  CLOSE_MODEL_FILES();
  EXPECT_EQ(model_files::open_count(), 0);
  EXPECT_EQ(CURUNIT, 49);
}

TEST_F(ModelFileTest, BadSampledFiles) {
  struct Row {
    std::string name, text;
    std::int32_t n, mode, endmode;
    double fs;
    bool timed;
    std::string line;
    std::string routine = "FILEREAD";
  };
  const std::string order = "Time values in the file must increase: ";
  const std::string error = "Error reading data from the file: ";
  for (const Row& r : {
           Row{"same.txt", "h\n0 1\n0 2\n", 2, 0, 0, 0.0, false, order + "same.txt"},
           Row{"back.txt", "h\n0 1\n0.001 2\n0.0005 3\n", 2, 0, 1, 0.0, false, order + "back.txt"},
           Row{"other.txt", "h\n1 1\n1 2\n", 2, 7, 2, 0.0, false, order + "other.txt"},
           Row{"slow.txt", "h\n1\n2\n", 1, 1, 0, 1e-6, false, "Sampling Frequency too small"},
           Row{"empty.txt", "header only\n", 1, 1, 0, 1000.0, false, error + "empty.txt"},
           Row{"word.txt", "h\n1\nx\n", 1, 1, 0, 1000.0, false, error + "word.txt"},
           Row{"ends.txt", "h\n1\n2\n3\n", 1, 1, 4, 1000.0, false, error + "ends.txt"},
           Row{"wide.txt", "h\n1\n2\n", 12, 1, 0, 1000.0, false,
               "Number of values in a record must lie between 1 and 11: wide.txt"},
           Row{"none.txt", "h\n1\n2\n", 0, 1, 0, 1000.0, false,
               "Number of values in a record must lie between 1 and 11: none.txt"},
           Row{"cols.txt", "h\n1 2\n3 4 5\n", 3, 1, 0, 1000.0, true,
               "Number of columns in the file is less than the specified value: cols.txt"},
           Row{"gone.txt", "", 1, 1, 0, 1000.0, false, "KALVO: Error while opening file for read: gone.txt",
               "OPENFIL1"},
       }) {
    test::AllocateBlockStorage();
    CURUNIT = 49;
    if (!r.text.empty()) folder_.Write(r.name, r.text);
    const test::Captured c = test::CaptureBlock([&] {
      Play(200, [&](double* y) {
        if (r.timed) {
          FILEREAD_T(r.name, 1, r.n, r.mode, r.endmode, 0, r.fs, 0.0, y);
        } else {
          FILEREAD(r.name, 1, r.n, r.mode, r.endmode, r.fs, y);
        }
      });
    });
    test::ExpectStop(c, {r.line}, r.routine);
    CLOSE_MODEL_FILES();
    input::close_input_units();
  }
  // Path flag 0: "../" leaves room for 69 characters of name.
  test::AllocateBlockStorage();
  const std::string long_name(70, 'b');
  double y[1];
  test::RunStep(0, 5);
  test::ExpectStop(test::CaptureBlock([&] { FILEREAD(long_name, 0, 1, 1, 0, 1000.0, y); }),
                   {"Name of the file is too long"}, "FILEREAD");
}

}  // namespace
}  // namespace kalvo
