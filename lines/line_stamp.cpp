// A line in the network: its phase conductance matrix Y = T diag(G) T^T,
// added once to the conductance matrix of each end subsystem and kept in
// LINEMAT for the line-end currents.
#include <cstdint>

#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "lines/line_entry.hpp"

namespace kalvo::lines {

// Stamps the n x n matrix in TLMW2 into subsystem ss, where conductor c sits on node nodes(g + c);
// each off-diagonal pair is marked 255 in the map both ways.
void stamp_end(std::int32_t ss, const Array<std::int32_t, 1>& nodes, std::int32_t g, std::int32_t n) {
  const GmView gm = GETGM(ss);
  const MapView map = GETGMMAP(ss);
  for (std::int32_t c = 1; c <= n; ++c) {
    const std::int32_t a = nodes(g + c);
    double sum = 0.0;
    for (std::int32_t j = 1; j <= n; ++j) {
      const std::int32_t b = nodes(g + j);
      sum += TLMW2(j, c);
      if (b != a) {
        gm(b, a) = gm(b, a) - TLMW2(j, c);
        map(b, a) = 255;
        map(a, b) = 255;
      }
    }
    // The diagonal gets the whole column sum, so a term whose two conductors share node a adds to
    // it and is never subtracted off-diagonal.
    gm(a, a) = gm(a, a) + sum;
  }
}

void stamp_line(const Entry& e) {
  const std::int32_t i = e.family_index;
  const std::int32_t n = TLNCOND(i);
  const std::int32_t g = e.slot;
  const std::int32_t t0 = e.transform;
  // Element (c, m) of the transformation lies at TI(t0 + (c - 1) n + m), row by row.
  auto t = [&](std::int32_t c, std::int32_t m) { return TI(t0 + (c - 1) * n + m); };
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t m = 1; m <= n; ++m) TLMW2(c, m) = c == m ? TLMODER8(g + m) : 0.0;
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t m = 1; m <= n; ++m) {
      double s = 0.0;
      // TLMW1 = T diag(G), with diag(G) from TLMODER8 of slots g + 1 to g + n.
      for (std::int32_t k = 1; k <= n; ++k) s += t(c, k) * TLMW2(k, m);
      TLMW1(c, m) = s;
    }
  for (std::int32_t c1 = 1; c1 <= n; ++c1)
    for (std::int32_t c2 = 1; c2 <= n; ++c2) {
      double s = 0.0;
      for (std::int32_t m = 1; m <= n; ++m) s += TLMW1(c1, m) * t(c2, m);
      // TLMW2 = TLMW1 T^T, the phase conductance matrix that stamp_end and LINEMAT use.
      TLMW2(c1, c2) = s;
    }
  // The file is closed before the n < 1 return, so it is closed even when nothing is stamped.
  if (e.header) CLOSEUNIT();
  if (n < 1) return;
  stamp_end(TLSUBS(i), TLMODEI4, g, n);
  // End type 1 stamps the sending end only.
  if (e.end_type != 1) stamp_end(TLSUBR(i), TLMODEI3, g, n);
  for (std::int32_t c1 = 1; c1 <= n; ++c1)
    for (std::int32_t c2 = 1; c2 <= n; ++c2) LINEMAT(c1, c2, e.row) = TLMW2(c1, c2);
}

// Stamps whatever TLMW2 already holds; it does not form the matrix itself.
void stamp_phase_line(const Entry& e) {
  const std::int32_t i = e.family_index;
  const std::int32_t n = PHNCOND(i);
  if (e.header) CLOSEUNIT();
  if (n < 1) return;
  stamp_end(PHSUBS(i), PHNODE2, e.slot, n);
  // The running phase size grows only for lines with at least one conductor.
  g_count.phsize += n;
  if (e.end_type != 1) stamp_end(PHSUBR(i), PHNODE1, e.slot, n);
  for (std::int32_t c1 = 1; c1 <= n; ++c1)
    for (std::int32_t c2 = 1; c2 <= n; ++c2) LINEMAT(c1, c2, e.row) = TLMW2(c1, c2);
}

}  // namespace kalvo::lines
