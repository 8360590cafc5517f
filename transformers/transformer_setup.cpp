// The common set-up of the transformer models: the winding admittance of
// the trapezoidal companion model from the winding data of a model routine,
// the stored matrices of the transformer step, and the change of Y entered
// into the subsystem's conductance matrix.
//
// GM has two forms. While the case is read and during the dynamics of the
// first step of a run from the case files, it is in its assembly form (an
// off-diagonal entry the conductance that couples two nodes, a diagonal
// entry the node's conductance to ground); the run loop then completes the
// diagonal (each becomes its column sum) before the first factorisation.
// From then on a change of a coupling conductance also changes both
// diagonals, and the rows concerned must be factorised again.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/nameplate.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "TRANSFORMER ";
constexpr double kTinyPivot = 1e-32;
constexpr std::int32_t kCurvePoints = 10;

[[noreturn]] void stop(std::string_view text) {
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN(kName, 0);
}

using transformers::matmul;

// In-place inverse of the leading N x N block of A by the natural pivot
// sweep; a pivot that is tiny or not finite stops the run with TEXT.
void invert_or_stop(Array<double, 2>& A, std::int32_t N, std::string_view text) {
  if (!transformers::sweep_invert(A, N, kTinyPivot)) stop(text);
}

// The UMEC core data moved into the transformer's saturation arrays, the
// curve cleaned, and DELT/2 times the inverse inductances of the unsaturated
// core in TFWMAT1 and TFMAT4.
void umec_core(std::int32_t itf, std::int32_t N) {
  for (std::int32_t k = 1; k <= N; ++k) {
    TSWDG5(k, itf) = TFUMEC(k, 1);
    TSWDG4(k, itf) = TFUMEC(k, 2);
  }
  TSREAL9(itf) = UMECCONST.C1;
  TSREAL8(itf) = UMECCONST.C2;
  TSREAL7(itf) = UMECCONST.C3;
  TSREAL6(itf) = UMECCONST.C4;
  TSREAL5(itf) = UMECCONST.C5;
  TSREAL4(itf) = UMECCONST.C6;
  TSREAL2(itf) = UMECCONST.C7;
  for (std::int32_t k = 1; k <= kCurvePoints; ++k) {
    TSBH2(k, itf) = UMECBHX(k);
    TSBH1(k, itf) = UMECBHY(k);
  }
  if (TSINT5(itf) != 1) {
    TSREAL3(itf) = UMECCONST.C8;
  } else {
    const transformers::CurveCleaning c = transformers::clean_bh_curve(itf);
    if (c.no_data) {
      TSREAL3(itf) = UMECCONST.C8;
      POSTWARN(MSGID1, MSGID2, 1, "BH curve has no data, Saturation disabled");
      TSINT5(itf) = 0;
    } else if (c.unrealistic) {
      POSTWARN(MSGID1, MSGID2, 1, "BH curve has unrealistic data points, Some points were ignored");
    }
  }
  // The core configuration comes from the transformer's core data in the
  // "TRANSFORMERS:" section: it must be one of N windings.
  const CoreShape shape = core_shape(TSINT2(itf));
  if (shape.windings == 0 || shape.windings != N || TSINT3(itf) != shape.branches) {
    std::string text = "TRANSFORMER: transformer ";
    text += std::to_string(itf);
    text += " has no core configuration of ";
    text += std::to_string(N);
    text += " windings in the case data.";
    stop(text);
  }
  if (CORE_SETUP(itf, TFWMAT4)) stop("Unrealisable Transformer core data: the magnetic circuit is singular");
  const double h = DELT * 0.5;
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= j; ++i) {
      const double g = h * TFWMAT4(i, j);
      TFWMAT1(i, j) = TFWMAT1(j, i) = g;
      TFMAT4(i, j, itf) = TFMAT4(j, i, itf) = g;
    }
}

// Last winding data per transformer: KIND, DELT, then TFPARM(r, j) for
// j = 1 .. N, r = 1 .. 2j.
std::vector<double> g_inputs;
std::size_t g_stride = 0;

double* remembered(std::int32_t itf) {
  const auto k = static_cast<std::size_t>(itf - 1) * g_stride;
  return g_stride > 0 && k + g_stride <= g_inputs.size() ? g_inputs.data() + k : nullptr;
}

bool same_inputs(const double* m, std::int32_t kind, std::int32_t N) {
  if (m[0] != static_cast<double>(kind) || m[1] != DELT) return false;
  std::size_t q = 2;
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t r = 1; r <= 2 * j; ++r)
      if (m[q++] != TFPARM(r, j)) return false;
  return true;
}

void remember(double* m, std::int32_t kind, std::int32_t N) {
  m[0] = kind;
  m[1] = DELT;
  std::size_t q = 2;
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t r = 1; r <= 2 * j; ++r) m[q++] = TFPARM(r, j);
}

// After a run-time change of Y: winding currents that the new admittance
// cannot carry are removed. The history integrates the winding currents,
// whose change from step to step lies in the range of Y; a transformer
// without magnetising path (Y singular, its null space the rated voltages:
// equal volts per turn drive no current) has currents only in that range,
// the windings' magnetomotive forces balancing. When the ratio changes the
// currents of the old ratio leave a part outside the new range that no
// later step could change: a magnetising current of a transformer that has
// none, held for ever. That part, the projection on the null space of the
// new Y, is taken away from the winding currents and history terms. A regular Y has no null space: nothing
// changes.
void balance_currents(std::int32_t itf, std::int32_t N) {
  // Row reduction of a copy of Y with complete pivoting (TFWMAT2), the
  // column order in perm.
  std::array<std::int32_t, 64> perm{};
  if (N > static_cast<std::int32_t>(perm.size())) return;
  double biggest = 0.0;
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i) {
      TFWMAT2(i, j) = TFWMAT1(i, j);
      biggest = std::max(biggest, std::fabs(TFWMAT1(i, j)));
    }
  if (!(biggest > 0.0)) return;
  for (std::int32_t j = 1; j <= N; ++j) perm[static_cast<std::size_t>(j - 1)] = j;
  const double tol = 1e-9 * biggest;
  std::int32_t rank = 0;
  for (std::int32_t k = 1; k <= N; ++k) {
    std::int32_t pr = k, pc = k;
    double best = 0.0;
    for (std::int32_t j = k; j <= N; ++j)
      for (std::int32_t i = k; i <= N; ++i)
        if (std::fabs(TFWMAT2(i, j)) > best) {
          best = std::fabs(TFWMAT2(i, j));
          pr = i;
          pc = j;
        }
    if (best <= tol) break;
    rank = k;
    for (std::int32_t j = 1; j <= N; ++j) std::swap(TFWMAT2(k, j), TFWMAT2(pr, j));
    for (std::int32_t i = 1; i <= N; ++i) std::swap(TFWMAT2(i, k), TFWMAT2(i, pc));
    std::swap(perm[static_cast<std::size_t>(k - 1)], perm[static_cast<std::size_t>(pc - 1)]);
    const double p = TFWMAT2(k, k);
    for (std::int32_t j = 1; j <= N; ++j) TFWMAT2(k, j) /= p;
    for (std::int32_t i = 1; i <= N; ++i) {
      if (i == k) continue;
      const double f = TFWMAT2(i, k);
      if (f == 0.0) continue;
      for (std::int32_t j = 1; j <= N; ++j) TFWMAT2(i, j) -= f * TFWMAT2(k, j);
    }
  }
  if (rank == N) return;
  // Null-space basis, one column of TFWMAT3 per free column: -F then the
  // unit entry, in the original winding order; made orthonormal.
  std::int32_t nb = 0;
  for (std::int32_t f = rank + 1; f <= N; ++f) {
    ++nb;
    for (std::int32_t i = 1; i <= N; ++i) TFWMAT3(i, nb) = 0.0;
    for (std::int32_t r = 1; r <= rank; ++r) TFWMAT3(perm[static_cast<std::size_t>(r - 1)], nb) = -TFWMAT2(r, f);
    TFWMAT3(perm[static_cast<std::size_t>(f - 1)], nb) = 1.0;
    for (std::int32_t q = 1; q < nb; ++q) {
      double d = 0.0;
      for (std::int32_t i = 1; i <= N; ++i) d += TFWMAT3(i, q) * TFWMAT3(i, nb);
      for (std::int32_t i = 1; i <= N; ++i) TFWMAT3(i, nb) -= d * TFWMAT3(i, q);
    }
    double len = 0.0;
    for (std::int32_t i = 1; i <= N; ++i) len += TFWMAT3(i, nb) * TFWMAT3(i, nb);
    len = std::sqrt(len);
    if (!(len > 0.0)) {
      --nb;
      continue;
    }
    for (std::int32_t i = 1; i <= N; ++i) TFWMAT3(i, nb) /= len;
  }
  // The winding currents and the history terms that the step solves with
  // (the previous one when the changed matrix is first solved at the
  // start of the step); the null-space part of the history terms is that
  // of the currents they were formed from.
  for (Array<double, 2>* a : {&TFCURLIN, &TFHIST, &TFHISTOLD})
    for (std::int32_t q = 1; q <= nb; ++q) {
      double d = 0.0;
      for (std::int32_t i = 1; i <= N; ++i) d += TFWMAT3(i, q) * (*a)(i, itf);
      for (std::int32_t i = 1; i <= N; ++i) (*a)(i, itf) -= d * TFWMAT3(i, q);
    }
}

}  // namespace

namespace transformers {

void forget_model_inputs(std::int32_t ntrafos) {
  const std::int32_t w = NDAVAIL(nd::WINDINGS);
  g_stride = 2 + static_cast<std::size_t>(w) * static_cast<std::size_t>(w + 1);
  g_inputs.assign(static_cast<std::size_t>(ntrafos > 0 ? ntrafos : 0) * g_stride, 0.0);
}

CurveCleaning clean_bh_curve(std::int32_t n) {
  CurveCleaning out;
  std::array<double, kCurvePoints + 2> B{}, H{};  // positions 1 .. 11
  for (std::int32_t k = 1; k <= kCurvePoints; ++k) {
    B[static_cast<std::size_t>(k)] = TSBH1(k, n);
    H[static_cast<std::size_t>(k)] = TSBH2(k, n);
  }
  const auto b = [&](std::int32_t k) -> double& { return B[static_cast<std::size_t>(k)]; };
  const auto h = [&](std::int32_t k) -> double& { return H[static_cast<std::size_t>(k)]; };

  std::int32_t k0 = 0;
  for (std::int32_t k = 1; k <= kCurvePoints; ++k)
    if (h(k) > 0.0) {
      k0 = k;
      break;
    }
  if (k0 == 0) {
    out.no_data = true;
    return out;
  }
  if (k0 > 1) {
    for (std::int32_t k = k0; k <= kCurvePoints; ++k) {
      b(k - k0 + 1) = b(k);
      h(k - k0 + 1) = h(k);
    }
    b(12 - k0) = 0.0;
    h(12 - k0) = 0.0;
  }

  std::int32_t c = 11 - k0;
  double s = b(1) / h(1);
  std::int32_t k = 2;
  while (k <= c) {
    if (b(k) <= 1e-20) break;
    const double dh = h(k) - h(k - 1);
    const double sk = dh > 1e-20 ? (b(k) - b(k - 1)) / dh : s;
    if (sk > 0.999999 * s) {
      for (std::int32_t m = k; m < c; ++m) {
        b(m) = b(m + 1);
        h(m) = h(m + 1);
      }
      b(c) = 0.0;
      h(c) = 0.0;
      c -= 1;
      if (sk > 1.000001 * s) out.unrealistic = true;
    } else {
      s = sk;
      ++k;
    }
  }
  TSREAL3(n) = b(1) / h(1);
  for (std::int32_t m = 1; m <= kCurvePoints; ++m) {
    TSBH1(m, n) = b(m);
    TSBH2(m, n) = h(m);
  }
  return out;
}

void check_model_transformer(std::string_view routine, std::int32_t itf, std::int32_t windings) {
  if (itf >= 1 && itf <= NTRAFOS && TFNWDG(itf) == windings) [[likely]]
    return;
  std::string name(routine);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (itf < 1 || itf > NTRAFOS) stop_not_a_transformer(name.c_str(), itf);
  {
    std::string text = name;
    text += ": transformer ";
    text += std::to_string(itf);
    text += " has ";
    text += std::to_string(TFNWDG(itf));
    text += " windings in the case data, the model has ";
    text += std::to_string(windings);
    text += '.';
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    ABORTRUN(routine, 0);
  }
}

}  // namespace transformers

void TRANSFORMER(const std::int32_t& ITF, const std::int32_t& KIND) {
  const std::int32_t itf = ITF;
  if (itf < 1 || itf > NTRAFOS) transformers::stop_not_a_transformer("TRANSFORMER", itf);
  if (KIND < 1 || KIND > 3) {
    std::string text = "TRANSFORMER: model kind ";
    text += std::to_string(KIND);
    text += " of transformer ";
    text += std::to_string(itf);
    text += " is not 1, 2 or 3.";
    stop(text);
  }
  const std::int32_t N = TFNWDG(itf);
  const std::int32_t W = NDAVAIL(nd::WINDINGS);
  const double dt = DELT;
  // The same data as last time: the same matrices, nothing to change.
  double* memo = remembered(itf);
  if (memo != nullptr && KIND != 3 && !ISFIRSTSTEP && same_inputs(memo, KIND, N)) return;
  if (memo != nullptr) memo[0] = 0.0;  // forgotten until this call is through
  if (KIND == 3) memo = nullptr;        // core data: always built

  // 1.
  TFWMAT1.fill(0.0);
  TFWMAT5.fill(0.0);
  for (std::int32_t j = 1; j <= W; ++j)
    for (std::int32_t i = 1; i <= W; ++i) {
      TFMAT3(i, j, itf) = 0.0;
      TFMAT4(i, j, itf) = 0.0;
    }

  // 2. and 3.: the matrix that becomes Y, in TFWMAT1; R in TFWMAT5.
  if (KIND == 3) {
    umec_core(itf, N);
  } else {
    for (std::int32_t j = 1; j <= N; ++j)
      for (std::int32_t i = 1; i <= j; ++i) {
        const double r = TFPARM(2 * i - 1, j);
        const double x = TFPARM(2 * i, j);
        TFWMAT5(i, j) = TFWMAT5(j, i) = r;
        TFMAT3(i, j, itf) = TFMAT3(j, i, itf) = r;
        if (KIND == 2) {
          const double g = x * 2.0 / dt;
          TFMAT4(i, j, itf) = TFMAT4(j, i, itf) = g;
          TFWMAT1(i, j) = TFWMAT1(j, i) = r + g;
        } else {
          const double g = dt * 0.5 * x;
          TFMAT4(i, j, itf) = TFMAT4(j, i, itf) = g;
          TFWMAT1(i, j) = TFWMAT1(j, i) = g;
        }
      }
  }

  // 4. and 5. Y = G' (I - (I + R G')^-1 R G') for kind 1, (R + 2L/DELT)^-1
  // for kind 2.
  if (KIND == 1) {
    matmul(TFWMAT5, TFWMAT1, TFWMAT3, N);
    for (std::int32_t j = 1; j <= N; ++j)
      for (std::int32_t i = 1; i <= N; ++i) TFWMAT2(i, j) = TFWMAT3(i, j) + (i == j ? 1.0 : 0.0);
    invert_or_stop(TFWMAT2, N, "Unrealisable Transformer Leakage or Copper loss Values");
    matmul(TFWMAT2, TFWMAT3, TFWMAT4, N);
    for (std::int32_t j = 1; j <= N; ++j)
      for (std::int32_t i = 1; i <= N; ++i) TFWMAT4(i, j) = -TFWMAT4(i, j) + (i == j ? 1.0 : 0.0);
    matmul(TFWMAT1, TFWMAT4, TFWMAT3, N);
    for (std::int32_t j = 1; j <= N; ++j)
      for (std::int32_t i = 1; i <= N; ++i) TFWMAT1(i, j) = TFWMAT3(i, j);
  } else if (KIND == 2) {
    invert_or_stop(TFWMAT1, N, "Unrealisable Transformer Leakage Values");
  }
  for (std::int32_t j = 1; j <= N; ++j)
    for (std::int32_t i = 1; i <= N; ++i)
      if (!std::isfinite(TFWMAT1(i, j)))
        stop(KIND == 1 ? "Unrealisable Transformer Leakage or Copper loss Values"
                       : "Unrealisable Transformer Leakage Values");

  // 6. The change of Y into GM.
  const std::int32_t iss = TFSUBSYS(itf) < 0 ? -TFSUBSYS(itf) : TFSUBSYS(itf);
  bool changed = false;
  for (std::int32_t k = 1; k <= N && !changed; ++k)
    for (std::int32_t i = 1; i <= N; ++i)
      if (TFWMAT1(i, k) != TFYMAT(i, k, itf)) {
        changed = true;
        break;
      }
  if (changed) {
    // Completed once the first factorisation of a run from the case files
    // has been made (and always on a run started from a snapshot).
    const bool completed = !(STARTMODE == "DATA" && NFACTOR(iss) == 0);
    const GmView gm = GETGM(iss);
    // A conductance between nodes r and c (r /= c) changed by x; in the
    // completed form it also enters row r's diagonal (the matching entry
    // of row c is changed by the same rules).
    const auto couple = [&](std::int32_t r, std::int32_t c, double x) {
      gm(r, c) += x;
      if (completed) gm(r, r) += x;
    };
    for (std::int32_t i = 1; i <= N; ++i) {
      const std::int32_t a = TFNODEF(i, itf);
      const std::int32_t b = TFNODET(i, itf);
      for (std::int32_t k = 1; k <= N; ++k) {
        const double d = TFWMAT1(i, k) - TFYMAT(i, k, itf);
        if (d == 0.0) continue;
        const std::int32_t c = TFNODEF(k, itf);
        const std::int32_t e = TFNODET(k, itf);
        if (k == i) {
          if (a == 0) {
            gm(b, b) += d;
          } else if (b == 0) {
            gm(a, a) += d;
          } else {
            couple(a, b, d);
            couple(b, a, d);
          }
          continue;
        }
        if (a != 0) {
          if (c == 0) {
            gm(a, a) -= d;
          } else if (c != a) {
            couple(a, c, -d);
          }
          if (e == 0) {
            gm(a, a) += d;
          } else if (e != a) {
            couple(a, e, d);
          }
        }
        if (b != 0) {
          if (c == 0) {
            gm(b, b) += d;
          } else if (c != b) {
            couple(b, c, d);
          }
          if (e == 0) {
            gm(b, b) -= d;
          } else if (e != b) {
            couple(b, e, -d);
          }
        }
      }
    }
    if (completed) {
      for (std::int32_t i = 1; i <= N; ++i) MXINV_LOWER(iss, TFNODEF(i, itf), TFNODET(i, itf));
      balance_currents(itf, N);
    }
  }

  // 7. and 8. I - 2 Y R, then Y itself; zero outside the leading block.
  matmul(TFWMAT1, TFWMAT5, TFWMAT4, N);
  for (std::int32_t j = 1; j <= W; ++j)
    for (std::int32_t i = 1; i <= W; ++i) {
      const bool in = i <= N && j <= N;
      TFMAT2(i, j, itf) = in ? -2.0 * TFWMAT4(i, j) + (i == j ? 1.0 : 0.0) : 0.0;
      TFYMAT(i, j, itf) = in ? TFWMAT1(i, j) : 0.0;
    }
  if (memo != nullptr) remember(memo, KIND, N);
}

}  // namespace kalvo
