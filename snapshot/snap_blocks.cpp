// The snapshot blocks after the electrical subsystems: the transformer
// block, the transmission-line blocks and the harmonic-solution table.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "snapshot/snap_internal.hpp"
#include "snapshot/snap_reader.hpp"

namespace kalvo::snap {

namespace {

// Pairs an engine array with the name used in the stop message when it is too small.
struct WindingArray {
  Array<double, 2>* array;
  std::string_view name;
};
struct MatrixArray {
  Array<double, 3>* array;
  std::string_view name;
};

// The last core configuration code and the most magnetic branches of a
// saturable core.
constexpr std::int32_t kCoreConfigurations = 5;
constexpr std::int32_t kMagneticBranches = 23;

// Per-winding values, one write each, elements 1..M of the transformer.
const WindingArray kWindingState[] = {
    {&TFCURLIN, "TFCURLIN"}, {&TFHIST, "TFHIST"},     {&TFHISTOLD, "TFHISTOLD"},
    {&TFCURSAT, "TFCURSAT"}, {&TFCURSATOLD, "TFCURSATOLD"}, {&TSWVAL, "TSWVAL"},
    {&TSWVALOLD, "TSWVALOLD"},
};
const WindingArray kWindingCurve[] = {{&TSWDG5, "TSWDG5"}, {&TSWDG4, "TSWDG4"}};
// Column k of each winding matrix, in this order for every k.
const MatrixArray kWindingMatrices[] = {
    {&TFMAT2, "TFMAT2"}, {&TFYMAT, "TFYMAT"}, {&TFMAT4, "TFMAT4"}, {&TFMAT3, "TFMAT3"}};

// Elements from..to of column t, as one write of real rows.
template <class Rec>
void real_slice(Rec& rec, Array<double, 2>& a, std::string_view name, std::int32_t from,
                std::int32_t to, std::int32_t t) {
  // Checks that the array covers rows 1..to and column t, then writes to-from+1 values, e.g. 9..16
  // gives 8 values. The parenthesised return yields a reference, so a reader can store through the
  // same lambda.
  need(rec, a, name, to, t);
  rec.reals(to - from + 1, [&](std::int64_t k) -> decltype(auto) { return (a(from + k - 1, t)); });
}

}  // namespace

// Shared by the writer and the reader, with the same record order. Only the reader runs the range
// checks, each placed after the record holding the values it checks. Per transformer: its counts,
// its nodes, its winding state, then its core data and matrices.
template <class Rec>
void transformer_block(Rec& rec) {
  if (NTRAFOS < 1) return;
  label(rec, "!*** TRANSFORMER DATA");
  need(rec, TFNWDG, "TFNWDG", NTRAFOS);
  for (std::int32_t t = 1; t <= NTRAFOS; ++t) {
    need(rec, TFSUBSYS, "TFSUBSYS", t);
    rec.ints(2, [&](std::int64_t k) -> decltype(auto) { return (k == 1 ? TFNWDG(t) : TFSUBSYS(t)); });
    // m is taken after the record, so the reader sizes the following records from the winding
    // count it has just read.
    const std::int32_t m = TFNWDG(t);
    if constexpr (Rec::kReading) {
      if (m < 1 || m > NDAVAIL(nd::WINDINGS)) rec.outside("WINDINGS", m);
      // The saturable-core and inverse-inductance kinds carry their kind in
      // the sign of the subsystem number: its magnitude names the subsystem.
      const std::int64_t ss = TFSUBSYS(t) < 0 ? -static_cast<std::int64_t>(TFSUBSYS(t)) : TFSUBSYS(t);
      // Only the magnitude is checked, e.g. TFSUBSYS -2 refers to subsystem 2.
      if (ss < 1 || ss > NSUBSYS) rec.outside("SUBSYS", TFSUBSYS(t));
    }
    need(rec, TFNODEF, "TFNODEF", m, t);
    need(rec, TFNODET, "TFNODET", m, t);
    rec.ints(m, [&](std::int64_t k) -> decltype(auto) { return (TFNODEF(k, t)); });
    rec.ints(m, [&](std::int64_t k) -> decltype(auto) { return (TFNODET(k, t)); });
    if constexpr (Rec::kReading) {
      // Winding ends are nodes of the transformer's subsystem, 0 ground.
      const std::int32_t ss = TFSUBSYS(t) < 0 ? -TFSUBSYS(t) : TFSUBSYS(t);
      for (std::int32_t k = 1; k <= m; ++k) {
        std::string at = "(";
        at.append(std::to_string(k)).append(",").append(std::to_string(t)).append(")");
        // Node 0 is allowed, and the upper bound is the bus count of the transformer's own
        // subsystem.
        if (TFNODEF(k, t) < 0 || TFNODEF(k, t) > NBUS(ss)) rec.outside("TFNODEF" + at, TFNODEF(k, t));
        if (TFNODET(k, t) < 0 || TFNODET(k, t) > NBUS(ss)) rec.outside("TFNODET" + at, TFNODET(k, t));
      }
    }
    for (const WindingArray& w : kWindingState) real_slice(rec, *w.array, w.name, 1, m, t);
    // These eight values go on one record, in this fixed order from TSREAL9 down to TSREAL2.
    Array<double, 1>* reals[] = {&TSREAL9, &TSREAL8, &TSREAL7, &TSREAL6,
                                 &TSREAL5, &TSREAL4, &TSREAL3, &TSREAL2};
    for (Array<double, 1>* a : reals) need(rec, *a, "TSREAL", t);
    rec.reals(8, [&](std::int64_t k) -> decltype(auto) { return ((*reals[k - 1])(t)); });
    for (const WindingArray& w : kWindingCurve) real_slice(rec, *w.array, w.name, 1, m, t);
    // The 23 rows of each segment table go out as three records of 8, 8 and 7 values.
    for (auto [from, to] : {std::pair{1, 8}, std::pair{9, 16}, std::pair{17, 23}})
      real_slice(rec, TSSEGB, "TSSEGB", from, to, t);
    for (auto [from, to] : {std::pair{1, 8}, std::pair{9, 16}, std::pair{17, 23}})
      real_slice(rec, TSSEGA, "TSSEGA", from, to, t);
    for (auto [from, to] : {std::pair{1, 5}, std::pair{6, 10}}) real_slice(rec, TSBH2, "TSBH2", from, to, t);
    for (auto [from, to] : {std::pair{1, 5}, std::pair{6, 10}}) real_slice(rec, TSBH1, "TSBH1", from, to, t);
    Array<std::int32_t, 1>* ints[] = {&TSINT5, &TSINT4, &TSINT3, &TSINT2, &TFSAT};
    for (Array<std::int32_t, 1>* a : ints) need(rec, *a, "TSINT", t);
    rec.ints(5, [&](std::int64_t k) -> decltype(auto) { return ((*ints[k - 1])(t)); });
    if constexpr (Rec::kReading) {
      // A saturable core: its configuration code and its magnetic branches.
      if (TFSAT(t) == 1) {
        std::string at = "(";
        at.append(std::to_string(t)).append(")");
        if (TSINT2(t) < 0 || TSINT2(t) > kCoreConfigurations) rec.outside("TSINT2" + at, TSINT2(t));
        if (TSINT3(t) < 0 || TSINT3(t) > kMagneticBranches) rec.outside("TSINT3" + at, TSINT3(t));
      }
    }
    need(rec, TSSEGI, "TSSEGI", kMagneticBranches, t);
    rec.ints(kMagneticBranches, [&](std::int64_t k) -> decltype(auto) { return (TSSEGI(k, t)); });
    for (const MatrixArray& x : kWindingMatrices) need(rec, *x.array, x.name, m, m, t);
    // Column k of all four matrices is written before column k+1. For m = 2 the order is TFMAT2,
    // TFYMAT, TFMAT4 and TFMAT3 for column 1, then the same four for column 2.
    for (std::int32_t k = 1; k <= m; ++k)
      for (const MatrixArray& x : kWindingMatrices)
        rec.reals(m, [&](std::int64_t i) -> decltype(auto) { return ((*x.array)(i, k, t)); });
  }
  check(rec, kWriteSnp);
}

template <class Rec>
void harmonic_table(Rec& rec) {
  // The count is read or written first, and the reader bounds it by MAXHARM before it sizes
  // anything.
  rec.ints(1, [](std::int64_t) -> decltype(auto) { return (NHARM); });
  if constexpr (Rec::kReading) {
    if (NHARM < 0 || NHARM > MAXHARM) rec.outside("NHARM", NHARM);
  }
  if (NHARM >= 1) {
    // Both tables are checked before the label, so a too-small array stops before the block
    // starts. Each column is then one record: eight integer records followed by five real ones,
    // each NHARM long.
    need(rec, IHARM, "IHARM", NHARM, 8);
    need(rec, RHARM, "RHARM", NHARM, 5);
    label(rec, "!*** HARMONIC SOLUTION DATA");
    for (std::int32_t c = 1; c <= 8; ++c) rec.ints(NHARM, [&](std::int64_t r) -> decltype(auto) { return (IHARM(r, c)); });
    for (std::int32_t c = 1; c <= 5; ++c) rec.reals(NHARM, [&](std::int64_t r) -> decltype(auto) { return (RHARM(r, c)); });
  }
  check(rec, kWriteSnp);
}

// Both record kinds are instantiated here, since the templates are defined only in this file.
template void transformer_block(RecordWriter& rec);
template void transformer_block(RecordReader& rec);
template void harmonic_table(RecordWriter& rec);
template void harmonic_table(RecordReader& rec);

}  // namespace kalvo::snap
