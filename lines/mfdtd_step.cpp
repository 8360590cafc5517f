// The per-step update of the MFDTD lines. Positions 1 .. S + 1 carry the
// voltages along the line (position 1 is end 2, position S + 1 end 1);
// segment k lies between positions k and k + 1, its current positive from
// k towards k + 1.
#include <algorithm>
#include <cstdint>

#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/mfdtd.hpp"

namespace kalvo::lines {

namespace {

// out = M(:, :, m) v over the N x N block, v a column of a state array.
template <class V>
void product(const Array<double, 3>& mat, std::int32_t n, std::int32_t m, V v, Array<double, 1>& out) {
  for (std::int32_t r = 1; r <= n; ++r) {
    double s = 0.0;
    for (std::int32_t c = 1; c <= n; ++c) s += mat(r, c, m) * v(c);
    out(r) = s;
  }
}

void line_step(std::int32_t m, std::int32_t j, std::int32_t off) {
  const std::int32_t n = MFNCOND(m);
  if (n < 1) return;
  const std::int32_t segs = MFBASIC5(m);
  const std::int32_t np = MFBASIC6(m);
  const double dx = MFREAL1(m);
  const std::int32_t ss1 = MFSUBS(m);
  const std::int32_t ss2 = MFSUBR(m);
  const std::int32_t last = segs + 1;

  // 1. End voltages of the previous solution and the end sums.
  for (std::int32_t c = 1; c <= n; ++c) {
    MFVHIST(c, 1, m) = VNODE(MFNODE2(off + c), ss2);
    MFVHIST(c, last, m) = VNODE(MFNODE1(off + c), ss1);
  }
  for (std::int32_t c = 1; c <= n; ++c) {
    double s2 = 0.0, s1 = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
      s2 += Yp(c, i, m) * MFVHIST(i, 1, m);
      s1 += Yp(c, i, m) * MFVHIST(i, last, m);
    }
    MFW11(c) = s2 + ISH(c, m);
    MFW10(c) = s1 + ILH(c, m);
  }

  // 2. Segment currents.
  for (std::int32_t k = 1; k <= segs; ++k) {
    for (std::int32_t c = 1; c <= n; ++c) {
      MFW9(c) = MFIHIST1(c, k, m);
      MFW8(c) = MFIHIST2(c, k, m);
      MFW7(c) = MFIHIST3(c, k, m);
      for (std::int32_t p = 1; p <= np; ++p) MFWPSI(c, p) = MFPSI(c, k, p, m);
    }
    MF_CONV(np, n, MFW9, MFW8, MFW7, DELT, m);
    for (std::int32_t p = 1; p <= np; ++p)
      for (std::int32_t c = 1; c <= n; ++c) MFPSI(c, k, p, m) = MFWPSI(c, p);
    for (std::int32_t c = 1; c <= n; ++c) MFW2(c) = MFVHIST(c, k + 1, m) - MFVHIST(c, k, m);
    for (std::int32_t r = 1; r <= n; ++r) {
      double s = 0.0, z = 0.0;
      for (std::int32_t c = 1; c <= n; ++c) {
        s += (Zeta1(r, c, m) + Xhi1(r, c, m)) * MFIHIST2(c, k, m);
        z += Zm(r, c, m) * MFIHIST1(c, k, m);
      }
      MFW3(r) = s;
      MFW4(r) = z;
    }
    for (std::int32_t c = 1; c <= n; ++c) MFW5(c) = MFW4(c) - MFW2(c) + dx * (MFW3(c) - MFW6(c));
    for (std::int32_t r = 1; r <= n; ++r) {
      double s = 0.0;
      for (std::int32_t c = 1; c <= n; ++c) s += ZPINV(r, c, m) * MFW5(c);
      MFICUR(r, k, m) = s;
    }
  }

  // 3. History shift.
  for (std::int32_t k = 1; k <= segs; ++k)
    for (std::int32_t c = 1; c <= n; ++c) {
      MFIHIST3(c, k, m) = MFIHIST2(c, k, m);
      MFIHIST2(c, k, m) = MFIHIST1(c, k, m);
      MFIHIST1(c, k, m) = MFICUR(c, k, m);
    }

  // 4. Interior voltages, all from the previous step's.
  for (std::int32_t q = 1; q <= segs - 1; ++q) {
    product(Ym, n, m, [&](std::int32_t c) { return MFVHIST(c, q + 1, m); }, MFW4);
    for (std::int32_t c = 1; c <= n; ++c) {
      MFW1(c) = MFIHIST1(c, q + 1, m) - MFIHIST1(c, q, m);
      MFW5(c) = MFW4(c) - MFW1(c);
    }
    for (std::int32_t r = 1; r <= n; ++r) {
      double s = 0.0;
      for (std::int32_t c = 1; c <= n; ++c) s += YPINV(r, c, m) * MFW5(c);
      MFWSEG(r, q + 1) = s;
    }
  }
  for (std::int32_t q = 2; q <= segs; ++q)
    for (std::int32_t c = 1; c <= n; ++c) MFVHIST(c, q, m) = MFWSEG(c, q);

  // 5. End history currents; 6. injection and the line-end values.
  for (std::int32_t c = 1; c <= n; ++c) {
    double h2 = 0.0, h1 = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
      h2 += Yh(c, i, m) * MFVHIST(i, 1, m);
      h1 += Yh(c, i, m) * MFVHIST(i, last, m);
    }
    ISH(c, m) = 2.0 * MFICUR(c, 1, m) - MFW11(c) + h2;
    ILH(c, m) = -2.0 * MFICUR(c, segs, m) - MFW10(c) + h1;
  }
  for (std::int32_t c = 1; c <= n; ++c) {
    CSRC(MFNODE2(off + c), ss2) -= ISH(c, m);
    CSRC(MFNODE1(off + c), ss1) -= ILH(c, m);
    LINECUR(c, 1, j) = ILH(c, m);
    LINECUR(c, 2, j) = ISH(c, m);
  }
}

}  // namespace

void mfdtd_step() {
  if (NTLINES_MF < 1) return;
  const std::int32_t rows = static_cast<std::int32_t>(std::min<std::int64_t>(ND(nd::TLINES_TOTAL), LINETAB.extent(1)));
  std::int32_t m = 0;
  std::int32_t off = 0;
  for (std::int32_t j = 1; j <= rows && m < NTLINES_MF; ++j) {
    if (LINETAB(j, 1) != kMfdtd) continue;
    ++m;
    line_step(m, j, off);
    off += std::max(MFNCOND(m), 0);
  }
}

}  // namespace kalvo::lines
