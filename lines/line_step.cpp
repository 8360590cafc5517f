// The per-step line solution: before the subsystems are solved, the
// histories of every line become the node current sources CSRC; after
// them, the line-end currents are completed with the solved voltages.
#include <algorithm>
#include <cstdint>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/fredep.hpp"
#include "lines/frephase.hpp"
#include "lines/kni.hpp"
#include "lines/line_step.hpp"
#include "network/neighbours.hpp"

namespace kalvo {

namespace {

// Rows of the entry table that the step walks: "TLINES-TOTAL", also after a
// start from a snapshot, where the case is not read again.
std::int32_t table_rows() {
  return static_cast<std::int32_t>(std::min<std::int64_t>(ND(nd::TLINES_TOTAL), LINETAB.extent(1)));
}

bool modal(std::int32_t code) { return code == 0 || code == 1; }

// The running offsets of the modal lines within one step.
struct Offsets {
  std::int32_t slot = 0;       // g: first mode slot of the line
  std::int32_t transform = 0;  // o: first transformation term
  std::int32_t buffer = 0;     // b: buffer base of the mode
  std::int32_t prop = 0;       // propagation poles of the frequency-dependent modes
  std::int32_t surge = 0;      // surge-impedance poles of the frequency-dependent modes
};

// One Bergeron mode: the end quantities of the step enter the delay
// buffers, the delayed ones pass the smoothing filter and become the
// modal histories.
void bergeron_mode(std::int32_t i, std::int32_t m, std::int32_t first, double e1, double e2, std::int32_t b) {
  const std::int32_t p = TLMODEI5(m);
  const std::int32_t tau = TLTAUSTEP(m);
  const std::int32_t sa = b + p;
  const std::int32_t sp = p >= 2 ? b + (p - 1) : b + tau;
  const double f = TLTAUFRAC(m);
  const double g = TLMODER8(m);
  const double a = TLMODEP1(m, 1);
  const double a2 = TLMODEP1(m, 2);
  const double d = TLMODEP2(m, 1);
  const double d2 = TLMODEP2(m, 2);
  const double q = 2.0 * a - 1.0;
  const double beta = TLBERG1(i);
  const double r = m == first ? TLBERG2(1, i) : TLBERG2(2, i);

  const double old2 = TLBUF2(sp);
  TLBUF2(sp) = g * e2 * (1.0 + q) - q * TLMODER4(m);
  const double old1 = TLBUF1(sp);
  TLBUF1(sp) = g * e1 * (1.0 + q) - q * TLMODER3(m);
  const double x2 = TLBUF2(sa) + f * (old2 - TLBUF2(sa));
  const double x1 = TLBUF1(sa) + f * (old1 - TLBUF1(sa));
  const double y2 = TLMODER6(m) + beta * (x2 - TLMODER6(m));
  TLMODER6(m) = y2;
  const double y1 = TLMODER5(m) + beta * (x1 - TLMODER5(m));
  TLMODER5(m) = y1;
  const double h2 = a2 * y2 + a * y1 + d2 * (x2 - y2) + d * (x1 - y1);
  const double h1 = a * y2 + a2 * y1 + d * (x2 - y2) + d2 * (x1 - y1);
  TLMODER4(m) += r * (h2 - TLMODER4(m));
  TLMODER3(m) += r * (h1 - TLMODER3(m));
}

// Modal line i in entry row j (server-end rank k for end type 1).
void modal_line(std::int32_t i, std::int32_t j, std::int32_t k, Offsets& at) {
  const std::int32_t n = TLNCOND(i);
  if (n < 1) return;
  const std::int32_t g = at.slot;
  const std::int32_t o = at.transform;
  const std::int32_t s1 = TLSUBS(i);
  const std::int32_t s2 = TLSUBR(i);
  const bool local = LINETAB(j, 4) == 0;
  const bool infinite = TLINFLEN(i);
  const bool fitted = TLBASIC4(i) == 1;
  for (std::int32_t mode = 1; mode <= n; ++mode) {
    const std::int32_t m = g + mode;
    if (infinite && !fitted) {
      TLMODER3(m) = 0.0;
      TLMODER4(m) = 0.0;
    } else {
      double e1 = 0.0;
      double e2 = 0.0;
      for (std::int32_t c = 1; c <= n; ++c) {
        const double t = TI(o + mode + n * (c - 1));
        e1 += t * VNODE(TLMODEI4(g + c), s1);
        e2 += t * (local ? VNODE(TLMODEI3(g + c), s2) : KNISBUF(c, k));
      }
      if (fitted) {
        lines::fredep_mode(i, m, e1, e2, at.buffer, at.prop, at.surge);
      } else {
        bergeron_mode(i, m, g + 1, e1, e2, at.buffer);
      }
    }
    at.buffer += TLTAUSTEP(m);
  }
  for (std::int32_t mode = 1; mode <= n; ++mode) {
    const std::int32_t m = g + mode;
    if (++TLMODEI5(m) > TLTAUSTEP(m)) TLMODEI5(m) = 1;
  }
  for (std::int32_t c = 1; c <= n; ++c) {
    double i1 = 0.0;
    double i2 = 0.0;
    for (std::int32_t mode = 1; mode <= n; ++mode) {
      const double t = TI(o + mode + n * (c - 1));
      i1 += t * TLMODER3(g + mode);
      i2 += t * TLMODER4(g + mode);
    }
    CSRC(TLMODEI4(g + c), s1) += i1;
    if (local) CSRC(TLMODEI3(g + c), s2) += i2;
    LINECUR(c, 1, j) = -i1;
    LINECUR(c, 2, j) = -i2;
  }
  if (fitted) {
    // The histories and end voltages of the step, kept for snapshots.
    for (std::int32_t m = g + 1; m <= g + n; ++m) {
      TLMODER5(m) = TLMODER3(m);
      TLMODER6(m) = TLMODER4(m);
    }
    for (std::int32_t c = 1; c <= n; ++c) {
      TLMODER1(g + c) = VNODE(TLMODEI4(g + c), s1);
      TLMODER2(g + c) = local ? VNODE(TLMODEI3(g + c), s2) : KNISBUF(c, k);
    }
  }
  at.transform += n * n;
  at.slot += n;
}

// LINECUR(., e, j) += Y v of one end.
void end_current(std::int32_t j, std::int32_t e, std::int32_t n, const Array<std::int32_t, 1>& nodes,
                 std::int32_t o, std::int32_t ss) {
  for (std::int32_t r = 1; r <= n; ++r) {
    double s = 0.0;
    for (std::int32_t c = 1; c <= n; ++c) s += LINEMAT(r, c, j) * VNODE(nodes(o + c), ss);
    LINECUR(r, e, j) += s;
  }
}

}  // namespace

void CSC_COPY() {
  const std::int32_t rows = table_rows();
  for (std::int32_t j = 1; j <= rows; ++j) {
    if (LINETAB(j, 4) != 0) continue;
    // What one end sends, the other receives: as many signals as both
    // counts hold (the input warned when they differ).
    const std::int32_t to1 = std::min(LINETAB(j, 9), LINETAB(j, 11));
    for (std::int32_t t = 0; t < to1; ++t) CSCR(LINETAB(j, 8) + t) = CSCS(LINETAB(j, 10) + t);
    const std::int32_t to2 = std::min(LINETAB(j, 13), LINETAB(j, 7));
    for (std::int32_t t = 0; t < to2; ++t) CSCR(LINETAB(j, 12) + t) = CSCS(LINETAB(j, 6) + t);
  }
}

void TLINE_HIST() {
  KNI_SEND_H();
  KNI_RECV_H();
  CSC_COPY();
  std::fill_n(CSRC.data(), CSRC.size(), 0.0);
  const std::int32_t rows = table_rows();
  Offsets at;
  std::int32_t servers = 0;
  for (std::int32_t j = 1; j <= rows; ++j) {
    if (LINETAB(j, 4) == 1) ++servers;
    const std::int32_t i = LINETAB(j, 2);
    if (!modal(LINETAB(j, 1)) || i < 1 || i > NTLINES) continue;
    modal_line(i, j, servers, at);
  }
  lines::phase_domain_lines();
  KNI_SEND_I();
  KNI_RECV_I();
  if (ISINITSTEP)
    for (std::int32_t s = 1; s <= NSUBSYS; ++s)
      for (std::int32_t n = 1; n <= NBUS(s); ++n) CSRCOLD(n, s) = CSRC(n, s);
}

void TLINE_ENDS() {
  const std::int32_t rows = table_rows();
  std::int32_t clients = 0;
  for (std::int32_t j = 1; j <= rows; ++j) {
    const std::int32_t type = LINETAB(j, 4);
    const std::int32_t code = LINETAB(j, 1);
    const std::int32_t x = LINETAB(j, 2);
    const std::int32_t o = LINETAB(j, 3);
    if (type == 2) {
      ++clients;
      const std::int32_t n = LINETAB(j, 5);
      const std::int32_t ss = KNICLINE(clients);
      for (std::int32_t r = 1; r <= n; ++r) {
        double s = 0.0;
        for (std::int32_t c = 1; c <= n; ++c) s += LINEMAT(r, c, j) * VNODE(KNICNODE(c, clients), ss);
        LINECUR(r, 1, j) += s;
      }
      continue;
    }
    if (modal(code)) {
      if (x < 1 || x > NTLINES || TLNCOND(x) < 1) continue;
      end_current(j, 1, TLNCOND(x), TLMODEI4, o, TLSUBS(x));
      if (type == 0) end_current(j, 2, TLNCOND(x), TLMODEI3, o, TLSUBR(x));
    } else if (code == 2) {
      if (x < 1 || x > NTLINES_PH || PHNCOND(x) < 1) continue;
      end_current(j, 1, PHNCOND(x), PHNODE2, o, PHSUBS(x));
      if (type == 0) end_current(j, 2, PHNCOND(x), PHNODE1, o, PHSUBR(x));
    } else if (code == 3) {
      if (x < 1 || x > NTLINES_MF || MFNCOND(x) < 1) continue;
      end_current(j, 1, MFNCOND(x), MFNODE1, o, MFSUBS(x));
      if (type == 0) end_current(j, 2, MFNCOND(x), MFNODE2, o, MFSUBR(x));
    }
  }
}

}  // namespace kalvo
