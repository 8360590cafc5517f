// Dense matrix routines: inverses checked against the identity and
// determinants against cofactor expansion, the pivot order, the sign of
// the determinant after exchanges, a zero pivot, and the product.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "power_electronics/matrix.hpp"

namespace kalvo {
namespace {

// Column-stored n x n matrix from its rows.
std::vector<double> FromRows(std::initializer_list<std::initializer_list<double>> rows) {
  const std::size_t n = rows.size();
  std::vector<double> a(n * n);
  std::size_t i = 0;
  for (const auto& row : rows) {
    std::size_t j = 0;
    for (double v : row) a[j++ * n + i] = v;
    ++i;
  }
  return a;
}

double At(const std::vector<double>& a, std::size_t n, std::size_t i, std::size_t j) {
  return a[(j - 1) * n + (i - 1)];
}

// Determinant by cofactor expansion along the first row.
double Det(const std::vector<double>& a, std::size_t n) {
  if (n == 1) return a[0];
  double d = 0.0;
  for (std::size_t c = 1; c <= n; ++c) {
    std::vector<double> minor((n - 1) * (n - 1));
    for (std::size_t j = 1, mj = 0; j <= n; ++j) {
      if (j == c) continue;
      for (std::size_t i = 2; i <= n; ++i) minor[mj * (n - 1) + (i - 2)] = At(a, n, i, j);
      ++mj;
    }
    d += ((c % 2 == 1) ? 1.0 : -1.0) * At(a, n, 1, c) * Det(minor, n - 1);
  }
  return d;
}

// Largest deviation of A * X from the identity.
double IdentityError(const std::vector<double>& a, const std::vector<double>& x, std::size_t n) {
  double worst = 0.0;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= n; ++j) {
      double s = 0.0;
      for (std::size_t l = 1; l <= n; ++l) s += At(a, n, i, l) * At(x, n, l, j);
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

struct InverseCase {
  const char* name;
  std::vector<double> a;
  std::size_t n;
};

// Matrices whose largest elements lie off the diagonal, so that rows and
// columns are exchanged at several stages.
std::vector<InverseCase> InverseCases() {
  return {
      {"order 1", FromRows({{-4.0}}), 1},
      {"2x2 off-diagonal", FromRows({{1.0, 7.0}, {3.0, 2.0}}), 2},
      {"3x3 scattered", FromRows({{0.5, 2.0, 9.0}, {8.0, -1.0, 0.25}, {1.0, 6.0, -3.0}}), 3},
      {"4x4 mixed signs",
       FromRows({{1.0, -2.0, 0.0, 10.0}, {4.0, 0.5, -7.0, 1.0}, {-9.0, 3.0, 2.0, 0.0}, {0.0, 1.0, 5.0, -2.5}}),
       4},
  };
}

TEST(DenseMatrix, InverseInPlaceAndDeterminant) {
  for (const InverseCase& c : InverseCases()) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.a;
    std::vector<std::int32_t> ip(c.n), jp(c.n);
    double det = 0.0;
    const auto n = static_cast<std::int32_t>(c.n);
    MATINV_INPL(a.data(), n * n, n, det, ip.data(), jp.data());
    EXPECT_LT(IdentityError(c.a, a, c.n), 1e-14);
    const double truth = Det(c.a, c.n);
    EXPECT_NEAR(det, truth, 1e-12 * std::fabs(truth));
  }
}

TEST(DenseMatrix, InverseIntoSecondArrayLeavesTheInputAndTheDeterminant) {
  for (const InverseCase& c : InverseCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> a = c.a;
    std::vector<double> ainv(c.n * c.n, 0.0), w(c.n * c.n, 0.0);
    std::vector<std::int32_t> ip(c.n), jp(c.n);
    const auto n = static_cast<std::int32_t>(c.n);
    MATDET = 0.0;
    MATINV(a.data(), ainv.data(), n, n * n, w.data(), ip.data(), jp.data());
    EXPECT_EQ(a, c.a);
    EXPECT_LT(IdentityError(c.a, ainv, c.n), 1e-14);
    const double truth = Det(c.a, c.n);
    EXPECT_NEAR(MATDET, truth, 1e-12 * std::fabs(truth));
  }
}

// Rows (0, 1) and (1, 0): one exchange, determinant -1, the matrix is its
// own inverse.
TEST(DenseMatrix, ExchangeGivesTheSignOfTheDeterminant) {
  const std::vector<double> swap = FromRows({{0.0, 1.0}, {1.0, 0.0}});
  std::vector<double> a = swap;
  std::array<std::int32_t, 2> ip{}, jp{};
  double det = 0.0;
  MATINV_INPL(a.data(), 4, 2, det, ip.data(), jp.data());
  EXPECT_EQ(det, -1.0);
  EXPECT_EQ(a, swap);
  std::vector<double> ainv(4), w(4);
  MATINV(swap.data(), ainv.data(), 2, 4, w.data(), ip.data(), jp.data());
  EXPECT_EQ(MATDET, -1.0);
  EXPECT_EQ(ainv, swap);
}

// Equal magnitudes: the element met first column by column, row by row
// becomes the pivot; an element that is not a number never does.
TEST(DenseMatrix, PivotOrderTiesAndNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    std::vector<double> a;
    std::int32_t row, col;  // first-stage pivot
  };
  const std::vector<Row> rows = {
      {"tie in column 1 before column 2", FromRows({{1.0, -3.0}, {3.0, 1.0}}), 2, 1},
      {"tie with the diagonal keeps the diagonal", FromRows({{-3.0, 3.0}, {3.0, 1.0}}), 1, 1},
      {"tie within a column keeps the upper", FromRows({{1.0, 5.0}, {2.0, -5.0}}), 1, 2},
      {"not a number is passed over", FromRows({{1.0, nan}, {2.0, 1.0}}), 2, 1},
      {"a diagonal that is not a number stays", FromRows({{nan, 5.0}, {1.0, 2.0}}), 1, 1},
      {"largest in the last column", FromRows({{1.0, 0.0}, {0.0, -6.0}}), 2, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<double> a = r.a;
    std::array<std::int32_t, 2> ip{}, jp{};
    double det = 0.0;
    MATINV_INPL(a.data(), 4, 2, det, ip.data(), jp.data());
    EXPECT_EQ(ip[0], r.row);
    EXPECT_EQ(jp[0], r.col);
  }
}

TEST(DenseMatrix, TieInTheSecondArrayFormIsMetRowByRow) {
  // A(1, 2) and A(2, 1) have equal magnitude: scanning the transpose column
  // by column meets A's row 1 first, so the pivot is A(1, 2) = 3, which in
  // the transpose lies in row 2, column 1.
  const std::vector<double> a = FromRows({{1.0, 3.0}, {-3.0, 1.0}});
  std::vector<double> ainv(4), w(4);
  std::array<std::int32_t, 2> ip{}, jp{};
  MATINV(a.data(), ainv.data(), 2, 4, w.data(), ip.data(), jp.data());
  EXPECT_EQ(ip[0], 2);
  EXPECT_EQ(jp[0], 1);
  EXPECT_LT(IdentityError(a, ainv, 2), 1e-15);
  EXPECT_DOUBLE_EQ(MATDET, 10.0);
}

// Rows (0, 4, 0), (2, 0, 0), (0, 0, 0): stage 1 exchanges columns 1 and 2
// (pivot 4), stage 2 takes -2, stage 3 meets a zero pivot. Worked by hand:
// the matrix stops at diag(1/4, -1/2, 0), without the final exchange of
// rows 1 and 2 that a full inversion would make.
TEST(DenseMatrix, ZeroPivotStopsWithoutFinalExchanges) {
  std::vector<double> a = FromRows({{0.0, 4.0, 0.0}, {2.0, 0.0, 0.0}, {0.0, 0.0, 0.0}});
  std::array<std::int32_t, 3> ip{}, jp{};
  double det = 7.0;
  MATINV_INPL(a.data(), 9, 3, det, ip.data(), jp.data());
  EXPECT_EQ(det, 0.0);
  EXPECT_EQ(a, FromRows({{0.25, 0.0, 0.0}, {0.0, -0.5, 0.0}, {0.0, 0.0, 0.0}}));

  const std::vector<double> zero_column = FromRows({{2.0, 0.0, 1.0}, {1.0, 0.0, 3.0}, {4.0, 0.0, 5.0}});
  std::vector<double> ainv(9, 9.0), w(9);
  MATDET = 5.0;
  MATINV(zero_column.data(), ainv.data(), 3, 9, w.data(), ip.data(), jp.data());
  EXPECT_EQ(MATDET, 0.0);
  EXPECT_NE(ainv, std::vector<double>(9, 9.0));  // the partly reduced matrix is copied out
}

TEST(DenseMatrix, OrderOneAndBelow) {
  std::array<std::int32_t, 1> ip{}, jp{};
  struct Row {
    double a;
    double inverse;
    double det;
  };
  for (const Row& r : {Row{4.0, 0.25, 4.0}, Row{-0.5, -2.0, -0.5}, Row{0.0, 0.0, 0.0}}) {
    SCOPED_TRACE(r.a);
    double a = r.a;
    double det = 9.0;
    MATINV_INPL(&a, 1, 1, det, ip.data(), jp.data());
    EXPECT_EQ(a, r.inverse);
    EXPECT_EQ(det, r.det);
    const double in = r.a;
    double out = 9.0, w = 0.0;
    MATINV(&in, &out, 1, 1, &w, ip.data(), jp.data());
    EXPECT_EQ(out, r.inverse);
    EXPECT_EQ(MATDET, r.det);
  }
  for (std::int32_t n : {0, -3}) {
    double a = 2.0, det = 9.0, out = 7.0, w = 6.0;
    MATINV_INPL(&a, 1, n, det, ip.data(), jp.data());
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(det, 1.0);
    MATDET = 0.0;
    MATINV(&a, &out, n, 1, &w, ip.data(), jp.data());
    EXPECT_EQ(out, 7.0);
    EXPECT_EQ(w, 6.0);
    EXPECT_EQ(MATDET, 1.0);
  }
}

TEST(DenseMatrix, ScaledProduct) {
  // (2 x 3) times (3 x 2), scaled by 0.5, worked by hand.
  const std::vector<double> a = {1.0, 4.0, 2.0, 5.0, 3.0, 6.0};       // rows (1 2 3), (4 5 6)
  const std::vector<double> b = {7.0, 9.0, 11.0, 8.0, 10.0, 12.0};    // rows (7 8), (9 10), (11 12)
  std::vector<double> c(4, -1.0);
  MATMULT(a.data(), b.data(), 2, 3, 2, c.data(), 0.5);
  EXPECT_EQ(c, (std::vector<double>{29.0, 69.5, 32.0, 77.0}));
  // No inner terms: C is cleared; no rows or no columns: C is left alone.
  MATMULT(a.data(), b.data(), 2, 0, 2, c.data(), 1.0);
  EXPECT_EQ(c, std::vector<double>(4, 0.0));
  std::vector<double> d(4, 3.0);
  MATMULT(a.data(), b.data(), 0, 3, 2, d.data(), 1.0);
  MATMULT(a.data(), b.data(), 2, 3, 0, d.data(), 1.0);
  EXPECT_EQ(d, std::vector<double>(4, 3.0));
}

}  // namespace
}  // namespace kalvo
