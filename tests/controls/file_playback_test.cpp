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

// Two records with one time are a step: the loop reads on through records
// whose time has come, so at that time the output is the record after the
// step, interpolated as usual on either side. The values at step k (TIME =
// k 50 us) are worked from the records by hand.
TEST_F(ModelFileTest, RepeatedTimeIsAStep) {
  struct Row {
    std::string text;
    std::int32_t endmode;
    bool timed;
    double tstart;
    std::vector<std::pair<int, double>> want;  // step, second column
  };
  const std::vector<Row> rows = {
      // Flat on either side: 0 up to 1 ms (step 20), 5 from it on.
      {"0 0\n0.001 0\n0.001 5\n0.002 5\n0.003 5\n", 0, false, 0.0,
       {{0, 0.0}, {19, 0.0}, {20, 5.0}, {21, 5.0}, {100, 5.0}}},
      // Ramps on either side: 0 to 2 over the first ms, then 5 to 6.
      {"0 0\n0.001 2\n0.001 5\n0.002 6\n0.003 6\n", 0, false, 0.0,
       {{10, 1.0}, {19, 1.9}, {20, 5.0}, {21, 5.05}, {30, 5.5}, {50, 6.0}, {80, 6.0}}},
      // Two steps at one time: straight to the last of them.
      {"0 0\n0.001 0\n0.001 3\n0.001 5\n0.002 5\n", 0, false, 0.0, {{19, 0.0}, {20, 5.0}, {21, 5.0}}},
      // A step at time 0: the first step plays the first record, the next
      // ones the line from 2 to 4 over the first ms.
      {"0 1\n0 2\n0.001 4\n", 0, false, 0.0, {{0, 1.0}, {1, 2.1}, {10, 3.0}, {20, 4.0}, {60, 4.0}}},
      {"0 1\n0 2\n", 0, false, 0.0, {{0, 1.0}, {1, 2.0}, {60, 2.0}}},
      // A step at the end, held.
      {"0 0\n0.001 1\n0.001 5\n", 0, false, 0.0, {{10, 0.5}, {19, 0.95}, {20, 5.0}, {21, 5.0}, {90, 5.0}}},
      // Played again: the way back from the last record to the first takes
      // the last spacing, none, so the file starts again at 1 ms, 2 ms, ...
      {"0 0\n0.001 1\n0.001 5\n", 1, false, 0.0,
       {{10, 0.5}, {19, 0.95}, {20, 0.0}, {30, 0.5}, {40, 0.0}, {45, 0.25}}},
      // Extrapolated along the last two records, after a step in the middle.
      {"0 0\n0.001 0\n0.001 5\n0.002 6\n", 2, false, 0.0,
       {{20, 5.0}, {30, 5.5}, {40, 6.0}, {60, 7.0}, {100, 9.0}}},
      // From a start time of 2 ms the file plays from its first record: the
      // step comes at 3 ms.
      {"0 0\n0.001 2\n0.001 5\n0.002 6\n", 0, true, 0.002,
       {{39, 0.0}, {40, 0.0}, {50, 1.0}, {59, 1.9}, {60, 5.0}, {70, 5.5}}},
  };
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    CURUNIT = 49;
    folder_.Write("step.txt", "t v\n" + r.text);
    std::vector<double> second(121), first(121);
    DELT = kStep;
    for (int k = 0; k < 121; ++k) {
      test::RunStep(k, 121);
      double y[2] = {};
      if (r.timed) {
        FILEREAD_T("step.txt", 1, 2, 0, r.endmode, 0, 0.0, r.tstart, y);
      } else {
        FILEREAD("step.txt", 1, 2, 0, r.endmode, 0.0, y);
      }
      first[static_cast<std::size_t>(k)] = y[0];
      second[static_cast<std::size_t>(k)] = y[1];
    }
    for (const auto& [k, v] : r.want)
      EXPECT_NEAR(second[static_cast<std::size_t>(k)], v, 1e-9) << r.text << " end " << r.endmode << " step " << k;
    // The time column of the first file follows TIME, the step included.
    if (&r == &rows.front()) {
      for (int k : {19, 20, 21, 40, 60}) EXPECT_NEAR(first[static_cast<std::size_t>(k)], k * kStep, 1e-12) << k;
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

// A run from a snapshot goes on as the whole run does: its first call opens
// the file and skips the header and the records the saved run had read; the
// slices are as the saved run left them. Also with steps in the file (two
// records at 1 ms, two at 3 ms before the file starts again), the snapshot
// taken just after a step or between.
TEST_F(ModelFileTest, SnapshotStartContinuesTheFile) {
  struct Row {
    std::string text;
    int saved;  // the last step of the saved run
  };
  for (const Row& r : {Row{"0 1\n0.001 3\n0.0015 2\n0.003 7\n0.0042 0\n", 37},
                       Row{"0 1\n0.001 3\n0.001 6\n0.0015 2\n0.003 7\n0.003 0\n0.0042 0\n", 20},
                       Row{"0 1\n0.001 3\n0.001 6\n0.0015 2\n0.003 7\n0.003 0\n0.0042 0\n", 37}}) {
    folder_.Write("times.txt", "header\n" + r.text);
    auto run = [](int from, int to) {
      std::vector<double> out;
      DELT = kStep;
      for (int k = from; k < to; ++k) {
        test::RunStep(k, to);
        ISFIRSTSTEP = k == from;
        double y[2] = {};
        FILEREAD("times.txt", 1, 2, 0, 1, 0.0, y);
        out.push_back(y[0]);
        out.push_back(y[1]);
      }
      return out;
    };
    test::AllocateBlockStorage();
    const std::vector<double> whole = run(0, 200);
    EXPECT_EQ(CURUNIT, 49);

    test::AllocateBlockStorage();
    run(0, r.saved + 1);  // the last step closes the file
    EXPECT_EQ(model_files::open_count(), 0);
    STARTMODE = "SNAP";
    const std::vector<double> resumed = run(r.saved + 1, 200);
    STARTMODE = "DATA";
    const std::size_t skip = 2 * static_cast<std::size_t>(r.saved + 1);
    ASSERT_EQ(resumed.size() + skip, whole.size());
    for (std::size_t i = 0; i < resumed.size(); ++i)
      ASSERT_NEAR(resumed[i], whole[skip + i], 1e-12) << r.saved << " step " << (skip + i) / 2;
    EXPECT_EQ(CURUNIT, 49);
  }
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
  const std::string falling = "Time values in the file must not decrease: ";
  const std::string error = "Error reading data from the file: ";
  for (const Row& r : {
           // A time column may repeat a time (a step) but not fall, at the
           // start or later.
           Row{"back.txt", "h\n0 1\n0.001 2\n0.0005 3\n", 2, 0, 1, 0.0, false, falling + "back.txt"},
           Row{"fall.txt", "h\n0.001 1\n0 2\n", 2, 0, 0, 0.0, false, falling + "fall.txt"},
           // Played again, a file whose times are all one would never let
           // the time move on.
           Row{"flat.txt", "h\n0 1\n0 2\n0 3\n", 2, 0, 1, 0.0, false,
               "Time values in the file must not all be equal: flat.txt"},
           // Extrapolation needs the last two times apart.
           Row{"edge.txt", "h\n0 0\n0.001 1\n0.001 5\n", 2, 0, 2, 0.0, false,
               "Last two records of the file have equal times and cannot be extrapolated: edge.txt"},
           // A spacing taken from the first two records and kept must be
           // above 0.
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
