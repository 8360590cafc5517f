// The pole-residue evaluator.
#include <cstdio>
#include <fstream>
#include <string>

#include "base/fatal.hpp"
#include "storage/matrices.hpp"
#include "storage_fixture.hpp"

namespace kalvo::testing_storage {
namespace {

class Rateval : public StorageTest {
 protected:
  std::string write(const std::string& text) {
    // The model file name is a 36-character text: a short name in the
    // working directory.
    path_ = name(++serial_);
    std::ofstream(path_) << text;
    return path_;
  }
  void TearDown() override {
    for (int i = 1; i <= serial_; ++i) std::remove(name(i).c_str());
    StorageTest::TearDown();
  }
  // Tests run side by side: the test's name keeps their files apart.
  static std::string name(int serial) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return "rv_" + test.substr(0, 24) + "_" + std::to_string(serial) + ".txt";
  }
  std::string path_;
  int serial_ = 0;
};

TEST_F(Rateval, OrderZeroReadsOnlyTheHeader) {
  const std::string f = write("h1\nh2\nh3\nh4\n");
  Array<Complex, 2> y;
  y.allocate(2, 2);
  RATEVAL(FixedText<36>(f), y, Complex(0, 1), 0);
  EXPECT_TRUE(y.allocated());
  EXPECT_EQ(y.size(), 0u);
}

TEST_F(Rateval, OnePoleByHand) {
  // d = 2, r = 3 + i, p = -1 + 2i, S = i: S - p = 1 - i and
  // (3 + i) / (1 - i) = (3 + i)(1 + i) / 2 = 1 + 2i, so Y = 3 + 2i.
  const std::string f = write(
      "header one\nheader two\nheader three\nheader four\n"
      "1   pole count\n"
      "-1.0\n2.0\n"
      "3.0 residue re\n1.0D0\n"
      "2.0\n");
  Array<Complex, 2> y;
  RATEVAL(FixedText<36>(f), y, Complex(0, 1), 1);
  ASSERT_EQ(y.size(), 1u);
  EXPECT_DOUBLE_EQ(y(1, 1).real(), 3.0);
  EXPECT_DOUBLE_EQ(y(1, 1).imag(), 2.0);
}

TEST_F(Rateval, TwoByTwoTwoPoles) {
  // Poles p1 = -1, p2 = -2; S = 0: 1/(S - p1) = 1, 1/(S - p2) = 1/2.
  // R(i,j,1) = i + 10 j, R(i,j,2) = 2i (imaginary), D(i,j) = 100 i + j.
  // Y(i,j) = D + R1 + R2/2 = 100 i + j + i + 10 j + i*i (imag i).
  std::string text = "a\nb\nc\nd\n";
  for (int j = 1; j <= 2; ++j) {
    text += "2\n";
    for (int k = 1; k <= 2; ++k) {
      text += std::to_string(-k) + ".0\n0.0\n";
      for (int i = 1; i <= 2; ++i) {
        if (k == 1) text += std::to_string(i + 10 * j) + ".0\n0.0\n";
        else text += "0.0\n" + std::to_string(2 * i) + ".0\n";
      }
    }
  }
  text += "101\n102\n\n201\n202\n";  // D row by row; a blank record is passed over
  const std::string f = write(text);
  Array<Complex, 2> y;
  RATEVAL(FixedText<36>(f), y, Complex(0, 0), 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_DOUBLE_EQ(y(i, j).real(), 100.0 * i + j + i + 10.0 * j) << i << "," << j;
      EXPECT_DOUBLE_EQ(y(i, j).imag(), static_cast<double>(i)) << i << "," << j;
    }
}

TEST_F(Rateval, BadFilesStopTheRunWithAMessage) {
  struct Case {
    const char* text;  // nullptr: no file
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "RATEVAL: Cannot open pole-residue file: "},
      {"h\nh\nh\n", "RATEVAL: Unexpected end of pole-residue file: "},
      {"h\nh\nh\nh\n1\n-1.0\n", "RATEVAL: Unexpected end of pole-residue file: "},
      {"h\nh\nh\nh\nx\n", "RATEVAL: Bad value \"x\" in line 5 of pole-residue file: "},
      {"h\nh\nh\nh\n-2\n", "RATEVAL: Negative pole count in pole-residue file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string f = c.text ? write(c.text) : std::string("rv_missing.txt");
    Array<Complex, 2> y;
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(RATEVAL(FixedText<36>(f), y, Complex(0, 0), 1), FatalStop);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST_F(Rateval, PoleCountMustBeTheSameInEveryColumn) {
  const std::string f = write("h\nh\nh\nh\n1\n-1\n0\n1\n0\n1\n0\n2\n");
  Array<Complex, 2> y;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(RATEVAL(FixedText<36>(f), y, Complex(0, 0), 2), FatalStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Pole count of column 2 differs from column 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace kalvo::testing_storage
