// The transmission-line blocks of snapshot files: travelling-wave lines,
// phase-domain lines, MFDTD lines, the line table with the shared line ends,
// and the control-signal arrays.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s2.hpp"
#include "snapshot/snap_internal.hpp"
#include "snapshot/snap_reader.hpp"

namespace kalvo::snap {

namespace {

// Pairs an array with the name passed to need, so a size check can report which array it was.
template <class T>
struct Named {
  Array<T, 1>* array;
  std::string_view name;
};

// Elements 1..n of each array, one write each.
template <class Rec>
void int_arrays(Rec& rec, std::initializer_list<Named<std::int32_t>> list, std::int32_t n) {
  for (const auto& a : list) {
    need(rec, *a.array, a.name, n);
    // The extra parentheses make decltype(auto) return a reference to the element, so the same
    // lambda lets a writer read the value and a reader store into it.
    rec.ints(n, [&](std::int64_t k) -> decltype(auto) { return ((*a.array)(k)); });
  }
}
// Same as int_arrays, for real values: each array is checked for n elements, then goes out or
// comes in as one call.
template <class Rec>
void real_arrays(Rec& rec, std::initializer_list<Named<double>> list, std::int32_t n) {
  for (const auto& a : list) {
    need(rec, *a.array, a.name, n);
    rec.reals(n, [&](std::int64_t k) -> decltype(auto) { return ((*a.array)(k)); });
  }
}
// Same as int_arrays, for complex values.
template <class Rec>
void complex_arrays(Rec& rec, std::initializer_list<Named<Complex>> list, std::int32_t n) {
  for (const auto& a : list) {
    need(rec, *a.array, a.name, n);
    rec.complexes(n, [&](std::int64_t k) -> decltype(auto) { return ((*a.array)(k)); });
  }
}
// Unlike the numeric arrays, names go one call per element rather than one call for all n.
template <class Rec>
void names(Rec& rec, Array<FixedText<200>, 1>& a, std::string_view name, std::int32_t n) {
  need(rec, a, name, n);
  for (std::int32_t k = 1; k <= n; ++k) rec.name(a(k));
}
// Logical flags of the lines, on one free-form record.
template <class Rec>
void flags(Rec& rec, Array<Logical, 1>& a, std::string_view name, std::int32_t n) {
  need(rec, a, name, n);
  rec.flags(n, [&](std::int64_t k) -> decltype(auto) { return (a(k)); });
}

// Reader and writer run this same template, so the order of calls here is the file layout; the
// block is left out entirely when there are no travelling-wave lines.
template <class Rec>
void travelling_wave_lines(Rec& rec) {
  if (NTLINES < 1) return;
  label(rec, "!*** TRANSMISSION LINE DATA");
  label(rec, "!*** Dimensions:");
  // Pointers to the six count globals: on reading, the counts from the file are stored straight
  // into them, so the conditional blocks below are sized by the values just read.
  std::int32_t* const dims[] = {&NTRAVWAVES, &NTRANSFORMS, &NTRANSPOLES, &NSURGEPOLES, &NATTPOLES, &NNUMMODES};
  rec.ints(6, [&](std::int64_t k) -> decltype(auto) { return (*dims[k - 1]); });
  label(rec, "!*** Basic info:");
  names(rec, TLNAME, "TLNAME", NTLINES);
  int_arrays(rec, {{&TLSUBS, "TLSUBS"}, {&TLSUBR, "TLSUBR"}, {&TLNCOND, "TLNCOND"}, {&TLBASIC4, "TLBASIC4"}},
             NTLINES);
  flags(rec, TLINFLEN, "TLINFLEN", NTLINES);
  const std::int32_t nm = NNUMMODES;
  if (nm >= 1) {
    label(rec, "!*** Modes:");
    int_arrays(rec,
               {{&TLMODEI1, "TLMODEI1"}, {&TLMODEI2, "TLMODEI2"}, {&TLTRI, "TLTRI"},
                {&TLMODEI3, "TLMODEI3"}, {&TLMODEI4, "TLMODEI4"}, {&TLTAUSTEP, "TLTAUSTEP"},
                {&TLMODEI5, "TLMODEI5"}},
               nm);
    real_arrays(rec,
                {{&TLMODER1, "TLMODER1"}, {&TLMODER2, "TLMODER2"}, {&TLMODER3, "TLMODER3"},
                 {&TLMODER4, "TLMODER4"}, {&TLMODER5, "TLMODER5"}, {&TLMODER6, "TLMODER6"},
                 {&TLMODER7, "TLMODER7"}, {&TLMODER8, "TLMODER8"}, {&TLTAUFRAC, "TLTAUFRAC"}},
                nm);
    // TLMODEP1 and TLMODEP2 are nm by 2; each is written column by column, all nm values of column
    // 1 and then of column 2, P1 before P2.
    need(rec, TLMODEP1, "TLMODEP1", nm, 2);
    need(rec, TLMODEP2, "TLMODEP2", nm, 2);
    for (Array<double, 2>* p : {&TLMODEP1, &TLMODEP2})
      for (std::int32_t c = 1; c <= 2; ++c) rec.reals(nm, [&](std::int64_t k) -> decltype(auto) { return ((*p)(k, c)); });
  }
  // Each block below is present only when its count is at least 1, so a zero count leaves no
  // labels or values in the file.
  if (NTRAVWAVES >= 1) {
    label(rec, "!*** Travelling wave buffers:");
    real_arrays(rec, {{&TLBUF1, "TLBUF1"}, {&TLBUF2, "TLBUF2"}, {&TLBUF3, "TLBUF3"}, {&TLBUF4, "TLBUF4"}},
                NTRAVWAVES);
  }
  if (NTRANSFORMS >= 1) {
    label(rec, "!*** Constant transformation terms (TI):");
    real_arrays(rec, {{&TI, "TI"}}, NTRANSFORMS);
  }
  if (NTRANSPOLES >= 1) {
    label(rec, "!*** Recur. conv. data for transforms:");
    real_arrays(rec,
                {{&TLTRC1, "TLTRC1"}, {&TLTRC2, "TLTRC2"}, {&TLTRC3, "TLTRC3"}, {&TLTRC4, "TLTRC4"},
                 {&TLTRC5, "TLTRC5"}, {&TLTRC6, "TLTRC6"}, {&TLTRC7, "TLTRC7"}},
                NTRANSPOLES);
  }
  if (NATTPOLES >= 1) {
    label(rec, "!*** Recur. conv. data for prop. func.:");
    complex_arrays(rec,
                   {{&TLPRC1, "TLPRC1"}, {&TLPRC2, "TLPRC2"}, {&TLPRC3, "TLPRC3"}, {&TLPRC4, "TLPRC4"},
                    {&TLPRC5, "TLPRC5"}},
                   NATTPOLES);
  }
  if (NSURGEPOLES >= 1) {
    label(rec, "!*** Fre-dep data for surge impedance:");
    complex_arrays(rec,
                   {{&TLZRC1, "TLZRC1"}, {&TLZRC2, "TLZRC2"}, {&TLZRC3, "TLZRC3"}, {&TLZRC4, "TLZRC4"}},
                   NSURGEPOLES);
  }
  label(rec, "!*** Additional bergeron data:");
  real_arrays(rec, {{&TLBERG1, "TLBERG1"}}, NTLINES);
  // TLBERG2 is 2 by NTLINES and goes row by row: row 1 across all lines, then row 2.
  need(rec, TLBERG2, "TLBERG2", 2, NTLINES);
  for (std::int32_t r = 1; r <= 2; ++r) rec.reals(NTLINES, [&](std::int64_t l) -> decltype(auto) { return (TLBERG2(r, l)); });
}

template <class Rec>
void phase_domain_lines(Rec& rec) {
  // The line count is written even when zero, and nl is taken after the call, so on reading it
  // holds the file's value.
  rec.ints(1, [](std::int64_t) -> decltype(auto) { return (NTLINES_PH); });
  const std::int32_t nl = NTLINES_PH;
  if (nl < 1) return;
  label(rec, "!*** PHASE DOMAIN TRANSMISSION LINE DATA");
  label(rec, "!*** Basic Information:");
  names(rec, PHNAME, "PHNAME", nl);
  // NPHSIZE comes before the node arrays it sizes.
  rec.ints(1, [](std::int64_t) -> decltype(auto) { return (NPHSIZE); });
  int_arrays(rec,
             {{&PHSUBS, "PHSUBS"}, {&PHSUBR, "PHSUBR"}, {&PHNCOND, "PHNCOND"}, {&PHBASIC4, "PHBASIC4"},
              {&PHBASIC5, "PHBASIC5"}, {&PHBASIC6, "PHBASIC6"}},
             nl);
  flags(rec, PHINFLEN, "PHINFLEN", nl);
  if (NPHSIZE >= 1) int_arrays(rec, {{&PHNODE1, "PHNODE1"}, {&PHNODE2, "PHNODE2"}}, NPHSIZE);

  // Running totals of the five sparse arrays' sizes over all lines, kept in 64 bits so an overflow
  // of the 32-bit counts can be caught below.
  std::int64_t h = 0, y = 0, x = 0, q = 0, w = 0;
  for (std::int32_t l = 1; l <= nl; ++l) {
    // On reading, PHBASIC5 and PHNCOND were filled by int_arrays just above, so these per-line
    // sizes are the file's.
    const std::int32_t ng = PHBASIC5(l);
    const std::int32_t nc = PHNCOND(l);
    label(rec, "!*** Data for Line: ", l);
    if (ng >= 1) {
      label(rec, "!*** NG Parameters");
      need(rec, PHI3, "PHI3", ng, l);
      // PHI4 and PHR5 are indexed line first, (l, k), whereas PHI3 and PHI1 are indexed (k, l).
      need(rec, PHI4, "PHI4", l, ng);
      need(rec, PHI1, "PHI1", ng, l);
      need(rec, PHR5, "PHR5", l, ng);
      rec.ints(ng, [&](std::int64_t k) -> decltype(auto) { return (PHI3(k, l)); });
      rec.ints(ng, [&](std::int64_t k) -> decltype(auto) { return (PHI4(l, k)); });
      rec.ints(ng, [&](std::int64_t k) -> decltype(auto) { return (PHI1(k, l)); });
      rec.reals(ng, [&](std::int64_t k) -> decltype(auto) { return (PHR5(l, k)); });
    }
    if (nc >= 1) {
      label(rec, "!*** MODEPH Parameters");
      need(rec, PHI2, "PHI2", nc, l);
      rec.ints(nc, [&](std::int64_t k) -> decltype(auto) { return (PHI2(k, l)); });
      for (Array<double, 2>* a : {&PHR4, &PHR3, &PHR2, &PHR1}) {
        need(rec, *a, "PHR", nc, l);
        rec.reals(nc, [&](std::int64_t k) -> decltype(auto) { return ((*a)(k, l)); });
      }
      need(rec, PHMAT3, "PHMAT3", nc, nc, l);
      // The nc by nc matrix goes out column-major; for nc = 2, k = 1..4 gives (1,1), (2,1), (1,2),
      // (2,2).
      rec.reals(static_cast<std::int64_t>(nc) * nc, [&](std::int64_t k) -> decltype(auto) {
        return (PHMAT3((k - 1) % nc + 1, (k - 1) / nc + 1, l));
      });
    }
    if (ng >= 1) {
      for (std::int32_t k = 1; k <= ng; ++k) {
        // The pole count of group k was read in this line's NG block above, so it is known on
        // reading before its poles come.
        const std::int32_t p = PHI1(k, l);
        if (p >= 1) {
          for (Array<Complex, 3>* a : {&PHPOLE5, &PHPOLE2, &PHPOLE1}) {
            need(rec, *a, "PHPOLE", p, k, l);
            rec.complexes(p, [&](std::int64_t i) -> decltype(auto) { return ((*a)(i, k, l)); });
          }
        }
        if (nc >= 1) {
          for (Array<double, 3>* a : {&PHMAT2, &PHMAT1}) {
            need(rec, *a, "PHMAT", nc, k, l);
            rec.reals(nc, [&](std::int64_t i) -> decltype(auto) { return ((*a)(i, k, l)); });
          }
        }
        // For ng = 2, nc = 3 and PHI1 = (4, 0), h grows by 36 + 0 and x by 12 + 0.
        h += static_cast<std::int64_t>(p) * nc * nc;
        x += static_cast<std::int64_t>(p) * nc;
      }
    }
    if (nc >= 1) {
      for (std::int32_t k = 1; k <= nc; ++k) {
        const std::int32_t p = PHI2(k, l);
        if (p >= 1) {
          for (Array<Complex, 3>* a : {&PHPOLE6, &PHPOLE4, &PHPOLE3}) {
            need(rec, *a, "PHPOLE", p, k, l);
            rec.complexes(p, [&](std::int64_t i) -> decltype(auto) { return ((*a)(i, k, l)); });
          }
        }
        // Each conductor adds its own pole count from PHI2 times nc.
        y += static_cast<std::int64_t>(p) * nc;
      }
    }
    // q adds ng*nc*nc per line and w adds nc*(PHBASIC6 + 1); neither depends on pole counts.
    q += static_cast<std::int64_t>(ng) * nc * nc;
    w += static_cast<std::int64_t>(nc) * (PHBASIC6(l) + 1);
  }
  label(rec, "!*** Sparse Stored Parameters");
  // Order H, Y, X, Q, W matches the kSparse names and the arrays written below.
  const std::int64_t sums[] = {h, y, x, q, w};
  std::int32_t counts[5] = {};
  for (int c = 0; c < 5; ++c) {
    // Totals beyond 32 bits are reported on reading and stop the run on writing.
    if (sums[c] > INT32_MAX) {
      if constexpr (Rec::kReading) {
        rec.outside("NUMMODES-PH", sums[c]);
      } else {
        stop(kWriteSnp, "The phase-domain line data exceed the 32-bit counts");
      }
    }
    // On writing, these are the counts put in the file; on reading, the next call overwrites them
    // with the file's counts.
    counts[c] = static_cast<std::int32_t>(sums[c]);
  }
  rec.ints(5, [&](std::int64_t k) -> decltype(auto) { return (counts[k - 1]); });
  // The reader holds the file to the sizes its own per-line counts give.
  constexpr std::string_view kSparse[] = {"PHHSERC", "PHYCSERC", "PHXHK1", "PHPROP", "PHBUF1"};
  // A file whose sparse counts differ from the totals given by its own per-line data is refused.
  if constexpr (Rec::kReading) {
    for (int c = 0; c < 5; ++c)
      if (counts[c] != sums[c]) rec.outside(kSparse[c], counts[c]);
  }
  // After the checks these equal the computed totals, so the sparse arrays are sized by them.
  const std::int32_t H = counts[0], Y = counts[1], X = counts[2], Q = counts[3], W = counts[4];
  if (H >= 1) complex_arrays(rec, {{&PHHSERC, "PHHSERC"}}, H);
  if (Y >= 1) complex_arrays(rec, {{&PHYCSERC, "PHYCSERC"}}, Y);
  // PHXHK1 and PHXHK2 share the length X.
  if (X >= 1) complex_arrays(rec, {{&PHXHK1, "PHXHK1"}, {&PHXHK2, "PHXHK2"}}, X);
  if (Q >= 1) real_arrays(rec, {{&PHPROP, "PHPROP"}}, Q);
  if (W >= 1) real_arrays(rec, {{&PHBUF1, "PHBUF1"}, {&PHBUF2, "PHBUF2"}}, W);
}

// The line count is always written; every line then writes full blocks sized by the available
// extents A, P and S, not by its own conductor count.
template <class Rec>
void mfdtd_lines(Rec& rec) {
  rec.ints(1, [](std::int64_t) -> decltype(auto) { return (NTLINES_MF); });
  const std::int32_t nl = NTLINES_MF;
  if (nl < 1) return;
  const std::int32_t A = NDAVAIL(nd::MAXMODES_MFDTD);
  const std::int32_t P = NDAVAIL(nd::MAXPOLES_MFDTD);
  const std::int32_t S = NDAVAIL(nd::MAXINC_MFDTD);
  label(rec, "!*** MFDTD TRANSMISSION LINE DATA");
  label(rec, "!*** Basic Data:");
  names(rec, MFNAME, "MFNAME", nl);
  rec.ints(1, [](std::int64_t) -> decltype(auto) { return (NMFSIZE); });
  int_arrays(rec, {{&MFSUBS, "MFSUBS"}, {&MFSUBR, "MFSUBR"}, {&MFNCOND, "MFNCOND"}}, nl);
  label(rec, "!Node Numbers (All MFDTD Lines):");
  const std::int32_t nodes = NDAVAIL(nd::NUMMODES_MFDTD);
  need(rec, MFNODE1, "MFNODE1", nodes);
  need(rec, MFNODE2, "MFNODE2", nodes);
  // One call of two values per node: MFNODE1 then MFNODE2.
  for (std::int32_t k = 1; k <= nodes; ++k)
    rec.ints(2, [&](std::int64_t i) -> decltype(auto) { return (i == 1 ? MFNODE1(k) : MFNODE2(k)); });
  flags(rec, MFINFLEN, "MFINFLEN", nl);

  // Each label doubles as the name given to need; these matrices are A by A for each line.
  const std::pair<std::string_view, Array<double, 3>*> squares[] = {
      {"!Zeta1:", &Zeta1}, {"!Xhi1:", &Xhi1}, {"!Zp^-1:", &ZPINV}, {"!Zm:", &Zm},
      {"!Yp:", &Yp},       {"!Yp^-1:", &YPINV}, {"!Ym:", &Ym},     {"!Yh:", &Yh}};
  const std::pair<std::string_view, Array<double, 3>*> segments[] = {
      {"!History Voltage Array:", &MFVHIST},     {"!History Current 1 Array:", &MFIHIST1},
      {"!History Current 2 Array:", &MFIHIST2}, {"!History Current 3 Array:", &MFIHIST3},
      {"!Current Array:", &MFICUR}};
  for (std::int32_t l = 1; l <= nl; ++l) {
    label(rec, "!*** Static Data for Line:", l);
    need(rec, MFBASIC5, "MFBASIC5", l);
    need(rec, MFBASIC6, "MFBASIC6", l);
    need(rec, MFREAL1, "MFREAL1", l);
    rec.ints(1, [&](std::int64_t) -> decltype(auto) { return (MFBASIC5(l)); });
    rec.ints(1, [&](std::int64_t) -> decltype(auto) { return (MFBASIC6(l)); });
    rec.wide_reals(1, [&](std::int64_t) -> decltype(auto) { return (MFREAL1(l)); });
    for (const auto& [text, a] : squares) {
      label(rec, text);
      need(rec, *a, text, A, A, l);
      for (std::int32_t r = 1; r <= A; ++r)
        rec.wide_reals(A, [&, m = a](std::int64_t c) -> decltype(auto) { return ((*m)(r, c, l)); });
    }
    need(rec, Zeta2, "Zeta2", P, l);
    need(rec, Xhi2, "Xhi2", P, l);
    label(rec, "!Zeta2:");
    rec.wide_reals(P, [&](std::int64_t p) -> decltype(auto) { return (Zeta2(p, l)); });
    label(rec, "!Xhi2:");
    rec.wide_reals(P, [&](std::int64_t p) -> decltype(auto) { return (Xhi2(p, l)); });
    need(rec, Alpha, "Alpha", P, l);
    label(rec, "!Alpha:");
    // Alpha values are complex and go as pairs, P for each line.
    rec.pairs(P, [&](std::int64_t p) -> decltype(auto) { return (Alpha(p, l)); });
    need(rec, Ai, "Ai", A, A, P, l);
    label(rec, "!Ai:");
    for (std::int32_t a = 1; a <= A; ++a)
      for (std::int32_t b = 1; b <= A; ++b) rec.pairs(P, [&](std::int64_t p) -> decltype(auto) { return (Ai(a, b, p, l)); });
    label(rec, "!*** Dynamic Data for Line:", l);
    need(rec, ISH, "ISH", A, l);
    need(rec, ILH, "ILH", A, l);
    label(rec, "!ISH:");
    rec.wide_reals(A, [&](std::int64_t a) -> decltype(auto) { return (ISH(a, l)); });
    label(rec, "!ILH:");
    rec.wide_reals(A, [&](std::int64_t a) -> decltype(auto) { return (ILH(a, l)); });
    for (const auto& [text, a] : segments) {
      label(rec, text);
      need(rec, *a, text, A, S, l);
      for (std::int32_t s = 1; s <= S; ++s)
        rec.wide_reals(A, [&, t = a](std::int64_t m) -> decltype(auto) { return ((*t)(m, s, l)); });
    }
    need(rec, MFPSI, "MFPSI", A, S, P, l);
    label(rec, "!History Psi:");
    for (std::int32_t s = 1; s <= S; ++s)
      for (std::int32_t p = 1; p <= P; ++p) rec.pairs(A, [&](std::int64_t m) -> decltype(auto) { return (MFPSI(m, s, p, l)); });
  }
}

// Skipped when ND gives no lines; T and M are the available extents used for the sizes below.
template <class Rec>
void line_table(Rec& rec) {
  if (ND(nd::TLINES_TOTAL) < 1) return;
  const std::int32_t T = NDAVAIL(nd::TLINES_TOTAL);
  const std::int32_t M = NDAVAIL(nd::MAXMODES);
  need(rec, LINETAB, "LINETAB", T, 13);
  // One call of 13 integers for each table row.
  for (std::int32_t r = 1; r <= T; ++r) rec.ints(13, [&](std::int64_t c) -> decltype(auto) { return (LINETAB(r, c)); });
  need(rec, LINEMAT, "LINEMAT", M, M, T);
  for (std::int32_t l = 1; l <= T; ++l)
    for (std::int32_t c = 1; c <= M; ++c) rec.reals(M, [&](std::int64_t i) -> decltype(auto) { return (LINEMAT(i, c, l)); });
  // Server and client counts in one call; on reading, this assigns NKNI_SRV and NKNI_CLI.
  rec.ints(2, [](std::int64_t k) -> decltype(auto) { return (k == 1 ? NKNI_SRV : NKNI_CLI); });
  need(rec, KNICLINE, "KNI-CLIENTS", NKNI_CLI);
  names(rec, LINENAME, "LINENAME", T);
  // Client ends: the c-th entry of the table whose end type is 2.
  std::int32_t r = 0;
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    do {
      ++r;
    } while (r <= T && LINETAB(r, 4) != 2);
    // The table ran out before NKNI_CLI client rows were found.
    if (r > T) {
      if constexpr (Rec::kReading) {
        rec.outside("KNI-CLIENTS", NKNI_CLI);
      } else {
        stop(kWriteSnp, "Fewer client line ends in the line table than NKNI_CLI");
      }
    }
    // Column 5 of the row gives the client's node count.
    const std::int32_t n = LINETAB(r, 5);
    need(rec, KNICLINE, "KNICLINE", c);
    need(rec, KNICNODE, "KNICNODE", n, c);
    // count is written as the record's second value; on reading, the file's count lands here and
    // is checked against the table's value.
    std::int32_t count = n;
    // Record: the client's line entry, the node count, then the nodes; a negative count gives no
    // node values.
    rec.ints(2 + static_cast<std::int64_t>(n < 0 ? 0 : n), [&](std::int64_t k) -> decltype(auto) {
      return (k == 1 ? KNICLINE(c) : k == 2 ? count : KNICNODE(k - 2, c));
    });
    if constexpr (Rec::kReading) {
      if (count != n) rec.outside("KNICNODE", count);
    }
  }
}

template <class Rec>
void control_signals(Rec& rec) {
  // Lengths come from ND here, not NDAVAIL.
  if (ND(nd::CSCS) >= 1) real_arrays(rec, {{&CSCS, "CSCS"}}, ND(nd::CSCS));
  if (ND(nd::CSCR) >= 1) real_arrays(rec, {{&CSCR, "CSCR"}}, ND(nd::CSCR));
}

}  // namespace

// The fixed block order is the file layout; check runs only after all blocks are done.
template <class Rec>
void line_blocks(Rec& rec) {
  travelling_wave_lines(rec);
  phase_domain_lines(rec);
  mfdtd_lines(rec);
  line_table(rec);
  control_signals(rec);
  check(rec, kWriteSnp);
}

// The template lives in this file, so these two instantiations are the only ones available to
// callers.
template void line_blocks(RecordWriter& rec);
template void line_blocks(RecordReader& rec);

}  // namespace kalvo::snap
