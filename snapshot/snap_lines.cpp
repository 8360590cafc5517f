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

namespace kalvo::snap {

namespace {

template <class T>
struct Named {
  Array<T, 1>* array;
  std::string_view name;
};

void label(RecordWriter& rec, std::string_view text) {
  rec.record(text);
  check(rec, kWriteSnp);
}

// Elements 1..n of each array, one write each.
void int_arrays(RecordWriter& rec, std::initializer_list<Named<std::int32_t>> list, std::int32_t n) {
  for (const auto& a : list) {
    need(*a.array, a.name, n);
    rec.ints(n, [&](std::int64_t k) { return (*a.array)(k); });
  }
}
void real_arrays(RecordWriter& rec, std::initializer_list<Named<double>> list, std::int32_t n) {
  for (const auto& a : list) {
    need(*a.array, a.name, n);
    rec.reals(n, [&](std::int64_t k) { return (*a.array)(k); });
  }
}
void complex_arrays(RecordWriter& rec, std::initializer_list<Named<Complex>> list, std::int32_t n) {
  for (const auto& a : list) {
    need(*a.array, a.name, n);
    rec.complexes(n, [&](std::int64_t k) { return (*a.array)(k); });
  }
}
void names(RecordWriter& rec, Array<FixedText<200>, 1>& a, std::string_view name, std::int32_t n) {
  need(a, name, n);
  for (std::int32_t k = 1; k <= n; ++k) rec.name(a(k).view());
}
// Logical flags of the lines, on one free-form record.
void flags(RecordWriter& rec, Array<Logical, 1>& a, std::string_view name, std::int32_t n) {
  need(a, name, n);
  std::string line(1, ' ');
  for (std::int32_t k = 1; k <= n; ++k) {
    if (k > 1) line.push_back(' ');
    line.push_back(a(k) ? 'T' : 'F');
  }
  rec.line(line);
}

void travelling_wave_lines(RecordWriter& rec) {
  if (NTLINES < 1) return;
  label(rec, "!*** TRANSMISSION LINE DATA");
  label(rec, "!*** Dimensions:");
  const std::int32_t dims[] = {NTRAVWAVES, NTRANSFORMS, NTRANSPOLES, NSURGEPOLES, NATTPOLES, NNUMMODES};
  rec.ints(6, [&](std::int64_t k) { return dims[k - 1]; });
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
    need(TLMODEP1, "TLMODEP1", nm, 2);
    need(TLMODEP2, "TLMODEP2", nm, 2);
    for (Array<double, 2>* p : {&TLMODEP1, &TLMODEP2})
      for (std::int32_t c = 1; c <= 2; ++c) rec.reals(nm, [&](std::int64_t k) { return (*p)(k, c); });
  }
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
  need(TLBERG2, "TLBERG2", 2, NTLINES);
  for (std::int32_t r = 1; r <= 2; ++r) rec.reals(NTLINES, [&](std::int64_t l) { return TLBERG2(r, l); });
}

void phase_domain_lines(RecordWriter& rec) {
  rec.ints(1, [](std::int64_t) { return NTLINES_PH; });
  const std::int32_t nl = NTLINES_PH;
  if (nl < 1) return;
  label(rec, "!*** PHASE DOMAIN TRANSMISSION LINE DATA");
  label(rec, "!*** Basic Information:");
  names(rec, PHNAME, "PHNAME", nl);
  rec.ints(1, [](std::int64_t) { return NPHSIZE; });
  int_arrays(rec,
             {{&PHSUBS, "PHSUBS"}, {&PHSUBR, "PHSUBR"}, {&PHNCOND, "PHNCOND"}, {&PHBASIC4, "PHBASIC4"},
              {&PHBASIC5, "PHBASIC5"}, {&PHBASIC6, "PHBASIC6"}},
             nl);
  flags(rec, PHINFLEN, "PHINFLEN", nl);
  if (NPHSIZE >= 1) int_arrays(rec, {{&PHNODE1, "PHNODE1"}, {&PHNODE2, "PHNODE2"}}, NPHSIZE);

  std::int64_t h = 0, y = 0, x = 0, q = 0, w = 0;
  for (std::int32_t l = 1; l <= nl; ++l) {
    const std::int32_t ng = PHBASIC5(l);
    const std::int32_t nc = PHNCOND(l);
    rec.record("!*** Data for Line: ", l);
    check(rec, kWriteSnp);
    if (ng >= 1) {
      label(rec, "!*** NG Parameters");
      need(PHI3, "PHI3", ng, l);
      need(PHI4, "PHI4", l, ng);
      need(PHI1, "PHI1", ng, l);
      need(PHR5, "PHR5", l, ng);
      rec.ints(ng, [&](std::int64_t k) { return PHI3(k, l); });
      rec.ints(ng, [&](std::int64_t k) { return PHI4(l, k); });
      rec.ints(ng, [&](std::int64_t k) { return PHI1(k, l); });
      rec.reals(ng, [&](std::int64_t k) { return PHR5(l, k); });
    }
    if (nc >= 1) {
      label(rec, "!*** MODEPH Parameters");
      need(PHI2, "PHI2", nc, l);
      rec.ints(nc, [&](std::int64_t k) { return PHI2(k, l); });
      for (Array<double, 2>* a : {&PHR4, &PHR3, &PHR2, &PHR1}) {
        need(*a, "PHR", nc, l);
        rec.reals(nc, [&](std::int64_t k) { return (*a)(k, l); });
      }
      need(PHMAT3, "PHMAT3", nc, nc, l);
      rec.reals(static_cast<std::int64_t>(nc) * nc, [&](std::int64_t k) {
        return PHMAT3((k - 1) % nc + 1, (k - 1) / nc + 1, l);
      });
    }
    if (ng >= 1) {
      for (std::int32_t k = 1; k <= ng; ++k) {
        const std::int32_t p = PHI1(k, l);
        if (p >= 1) {
          for (Array<Complex, 3>* a : {&PHPOLE5, &PHPOLE2, &PHPOLE1}) {
            need(*a, "PHPOLE", p, k, l);
            rec.complexes(p, [&](std::int64_t i) { return (*a)(i, k, l); });
          }
        }
        if (nc >= 1) {
          for (Array<double, 3>* a : {&PHMAT2, &PHMAT1}) {
            need(*a, "PHMAT", nc, k, l);
            rec.reals(nc, [&](std::int64_t i) { return (*a)(i, k, l); });
          }
        }
        h += static_cast<std::int64_t>(p) * nc * nc;
        x += static_cast<std::int64_t>(p) * nc;
      }
    }
    if (nc >= 1) {
      for (std::int32_t k = 1; k <= nc; ++k) {
        const std::int32_t p = PHI2(k, l);
        if (p >= 1) {
          for (Array<Complex, 3>* a : {&PHPOLE6, &PHPOLE4, &PHPOLE3}) {
            need(*a, "PHPOLE", p, k, l);
            rec.complexes(p, [&](std::int64_t i) { return (*a)(i, k, l); });
          }
        }
        y += static_cast<std::int64_t>(p) * nc;
      }
    }
    q += static_cast<std::int64_t>(ng) * nc * nc;
    w += static_cast<std::int64_t>(nc) * (PHBASIC6(l) + 1);
  }
  label(rec, "!*** Sparse Stored Parameters");
  const std::int64_t counts[] = {h, y, x, q, w};
  for (std::int64_t c : counts)
    if (c > INT32_MAX) stop(kWriteSnp, "The phase-domain line data exceed the 32-bit counts");
  rec.ints(5, [&](std::int64_t k) { return counts[k - 1]; });
  const auto H = static_cast<std::int32_t>(h), Y = static_cast<std::int32_t>(y),
             X = static_cast<std::int32_t>(x), Q = static_cast<std::int32_t>(q),
             W = static_cast<std::int32_t>(w);
  if (H >= 1) complex_arrays(rec, {{&PHHSERC, "PHHSERC"}}, H);
  if (Y >= 1) complex_arrays(rec, {{&PHYCSERC, "PHYCSERC"}}, Y);
  if (X >= 1) complex_arrays(rec, {{&PHXHK1, "PHXHK1"}, {&PHXHK2, "PHXHK2"}}, X);
  if (Q >= 1) real_arrays(rec, {{&PHPROP, "PHPROP"}}, Q);
  if (W >= 1) real_arrays(rec, {{&PHBUF1, "PHBUF1"}, {&PHBUF2, "PHBUF2"}}, W);
}

void mfdtd_lines(RecordWriter& rec) {
  rec.ints(1, [](std::int64_t) { return NTLINES_MF; });
  const std::int32_t nl = NTLINES_MF;
  if (nl < 1) return;
  const std::int32_t A = NDAVAIL(nd::MAXMODES_MFDTD);
  const std::int32_t P = NDAVAIL(nd::MAXPOLES_MFDTD);
  const std::int32_t S = NDAVAIL(nd::MAXINC_MFDTD);
  label(rec, "!*** MFDTD TRANSMISSION LINE DATA");
  label(rec, "!*** Basic Data:");
  names(rec, MFNAME, "MFNAME", nl);
  rec.ints(1, [](std::int64_t) { return NMFSIZE; });
  int_arrays(rec, {{&MFSUBS, "MFSUBS"}, {&MFSUBR, "MFSUBR"}, {&MFNCOND, "MFNCOND"}}, nl);
  label(rec, "!Node Numbers (All MFDTD Lines):");
  const std::int32_t nodes = NDAVAIL(nd::NUMMODES_MFDTD);
  need(MFNODE1, "MFNODE1", nodes);
  need(MFNODE2, "MFNODE2", nodes);
  for (std::int32_t k = 1; k <= nodes; ++k)
    rec.ints(2, [&](std::int64_t i) { return i == 1 ? MFNODE1(k) : MFNODE2(k); });
  flags(rec, MFINFLEN, "MFINFLEN", nl);

  const std::pair<std::string_view, Array<double, 3>*> squares[] = {
      {"!Zeta1:", &Zeta1}, {"!Xhi1:", &Xhi1}, {"!Zp^-1:", &ZPINV}, {"!Zm:", &Zm},
      {"!Yp:", &Yp},       {"!Yp^-1:", &YPINV}, {"!Ym:", &Ym},     {"!Yh:", &Yh}};
  const std::pair<std::string_view, Array<double, 3>*> segments[] = {
      {"!History Voltage Array:", &MFVHIST},     {"!History Current 1 Array:", &MFIHIST1},
      {"!History Current 2 Array:", &MFIHIST2}, {"!History Current 3 Array:", &MFIHIST3},
      {"!Current Array:", &MFICUR}};
  for (std::int32_t l = 1; l <= nl; ++l) {
    rec.record("!*** Static Data for Line:", l);
    check(rec, kWriteSnp);
    need(MFBASIC5, "MFBASIC5", l);
    need(MFBASIC6, "MFBASIC6", l);
    need(MFREAL1, "MFREAL1", l);
    rec.ints(1, [&](std::int64_t) { return MFBASIC5(l); });
    rec.ints(1, [&](std::int64_t) { return MFBASIC6(l); });
    rec.wide_reals(1, [&](std::int64_t) { return MFREAL1(l); });
    for (const auto& [text, a] : squares) {
      label(rec, text);
      need(*a, text, A, A, l);
      for (std::int32_t r = 1; r <= A; ++r) rec.wide_reals(A, [&, m = a](std::int64_t c) { return (*m)(r, c, l); });
    }
    need(Zeta2, "Zeta2", P, l);
    need(Xhi2, "Xhi2", P, l);
    label(rec, "!Zeta2:");
    rec.wide_reals(P, [&](std::int64_t p) { return Zeta2(p, l); });
    label(rec, "!Xhi2:");
    rec.wide_reals(P, [&](std::int64_t p) { return Xhi2(p, l); });
    need(Alpha, "Alpha", P, l);
    label(rec, "!Alpha:");
    rec.pairs(P, [&](std::int64_t p) { return Alpha(p, l); });
    need(Ai, "Ai", A, A, P, l);
    label(rec, "!Ai:");
    for (std::int32_t a = 1; a <= A; ++a)
      for (std::int32_t b = 1; b <= A; ++b) rec.pairs(P, [&](std::int64_t p) { return Ai(a, b, p, l); });
    rec.record("!*** Dynamic Data for Line:", l);
    check(rec, kWriteSnp);
    need(ISH, "ISH", A, l);
    need(ILH, "ILH", A, l);
    label(rec, "!ISH:");
    rec.wide_reals(A, [&](std::int64_t a) { return ISH(a, l); });
    label(rec, "!ILH:");
    rec.wide_reals(A, [&](std::int64_t a) { return ILH(a, l); });
    for (const auto& [text, a] : segments) {
      label(rec, text);
      need(*a, text, A, S, l);
      for (std::int32_t s = 1; s <= S; ++s) rec.wide_reals(A, [&, t = a](std::int64_t m) { return (*t)(m, s, l); });
    }
    need(MFPSI, "MFPSI", A, S, P, l);
    label(rec, "!History Psi:");
    for (std::int32_t s = 1; s <= S; ++s)
      for (std::int32_t p = 1; p <= P; ++p) rec.pairs(A, [&](std::int64_t m) { return MFPSI(m, s, p, l); });
  }
}

void line_table(RecordWriter& rec) {
  if (ND(nd::TLINES_TOTAL) < 1) return;
  const std::int32_t T = NDAVAIL(nd::TLINES_TOTAL);
  const std::int32_t M = NDAVAIL(nd::MAXMODES);
  need(LINETAB, "LINETAB", T, 13);
  for (std::int32_t r = 1; r <= T; ++r) rec.ints(13, [&](std::int64_t c) { return LINETAB(r, c); });
  need(LINEMAT, "LINEMAT", M, M, T);
  for (std::int32_t l = 1; l <= T; ++l)
    for (std::int32_t c = 1; c <= M; ++c) rec.reals(M, [&](std::int64_t i) { return LINEMAT(i, c, l); });
  rec.ints(2, [](std::int64_t k) { return k == 1 ? NKNI_SRV : NKNI_CLI; });
  names(rec, LINENAME, "LINENAME", T);
  // Client ends: the c-th entry of the table whose end type is 2.
  std::int32_t r = 0;
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    do {
      ++r;
    } while (r <= T && LINETAB(r, 4) != 2);
    if (r > T) stop(kWriteSnp, "Fewer client line ends in the line table than NKNI_CLI");
    const std::int32_t n = LINETAB(r, 5);
    need(KNICLINE, "KNICLINE", c);
    need(KNICNODE, "KNICNODE", n, c);
    rec.ints(2 + static_cast<std::int64_t>(n < 0 ? 0 : n), [&](std::int64_t k) {
      return k == 1 ? KNICLINE(c) : k == 2 ? n : KNICNODE(k - 2, c);
    });
  }
}

void control_signals(RecordWriter& rec) {
  if (ND(nd::CSCS) >= 1) real_arrays(rec, {{&CSCS, "CSCS"}}, ND(nd::CSCS));
  if (ND(nd::CSCR) >= 1) real_arrays(rec, {{&CSCR, "CSCR"}}, ND(nd::CSCR));
}

}  // namespace

void line_blocks(RecordWriter& rec) {
  travelling_wave_lines(rec);
  phase_domain_lines(rec);
  mfdtd_lines(rec);
  line_table(rec);
  control_signals(rec);
  check(rec, kWriteSnp);
}

}  // namespace kalvo::snap
