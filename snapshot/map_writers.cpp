// The section writers that repeat the map-file syntax in snapshot files (and
// the parameter block on the console).
#include "snapshot/map_writers.hpp"

#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "run/fatal_stop.hpp"
#include "snapshot/snap_internal.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

namespace {

using snap::Form;
using snap::RecordWriter;

// A keyword line: the key text right-aligned in 19 columns, then the value.
std::string key_text(std::string_view key) {
  // The keys passed in are already padded to one width, so prefixing a single blank makes every
  // value start at the same column.
  std::string line(1, ' ');
  line.append(key);
  return line;
}

// The value is appended in the general real format of snap::put_general, then the finished line
// goes out as one record.
void key_real(RecordWriter& rec, std::string_view key, double value) {
  std::string line = key_text(key);
  snap::put_general(line, value);
  rec.line(line);
}

void key_int(RecordWriter& rec, std::string_view key, std::int32_t value) {
  std::string line = key_text(key);
  put_i(line, value, 12);
  rec.line(line);
}

// The value goes between single quotes exactly as given, so a title keeps its inner blanks when
// read back.
void key_quoted(RecordWriter& rec, std::string_view key, std::string_view value) {
  std::string line = key_text(key);
  line.push_back('\'');
  line.append(value);
  line.push_back('\'');
  rec.line(line);
}

std::string_view yes_no(Logical l) { return l ? "YES" : "NO"; }

}  // namespace

// One record per keyword, in a fixed order, between "PARAMETERS:" and "END:". A single check at
// the end covers every record written, stopping under kWriteParm if any failed.
void WRITEPARM(const std::int32_t& UNIT) {
  const snap::Writer& w = snap::kWriteParm;
  RecordWriter rec(UNIT);
  rec.blank();
  rec.record("PARAMETERS:");
  // substr keeps at most the first 50 characters and takes a shorter title whole.
  key_quoted(rec, " TITLE          = ", TITLE.view().substr(0, 50));
  key_real(rec, " VERSION        = ", VERSION);
  key_real(rec, " TIME_STEP      = ", DELT);
  key_real(rec, " PRINT_STEP     = ", PRINT);
  key_real(rec, " SNAP_TIME      = ", TIME);
  // A manual snapshot records the step before the current one, e.g. CURSTEP 100 gives 99;
  // otherwise 100 is written.
  key_int(rec, " SNAP_IIISNP    = ", SNAPMANUAL ? CURSTEP - 1 : CURSTEP);
  key_real(rec, " SCREEN_PMAX    = ", SCREEN_PMAX);
  key_real(rec, " SCREEN_PMIN    = ", SCREEN_PMIN);
  // With no subsystems, the chatter, short-circuit, solution and interpolation keys are left out
  // entirely.
  if (NSUBSYS >= 1) {
    // The settings of subsystem 1 stand for every subsystem.
    auto first = [](auto& a, std::string_view name) -> decltype(auto) {
      // The check runs before a(1) is read, and snap::stop does not return, so an unallocated or
      // empty array never reaches the element access.
      if (!a.allocated() || a.size() < 1) {
        std::string why = "No value of ";
        why.append(name);
        why.append(" for subsystem 1");
        snap::stop(snap::kWriteParm, why);
      }
      return a(1);
    };
    key_real(rec, " CHATTER_LEVEL  = ", first(CHATTER_LEVEL, "CHATTER_LEVEL"));
    const double g = first(GSHORT, "GSHORT");
    // The conductance is written as its reciprocal, e.g. GSHORT 0.5 gives 2.0. Any value at or
    // below 1e-10 writes 1e-5 instead of dividing.
    key_real(rec, " SHORT_CIRCUIT  = ", g > 1e-10 ? 1.0 / g : 1e-5);
    key_quoted(rec, " SOLUTION       = ",
               first(SOLUTION, "SOLUTION") != 0 ? "ROOTMATCHING_1" : "TRAPEZOIDAL");
    key_quoted(rec, " DETECT_CHATTER = ", yes_no(first(DETECT_CHATTER, "DETECT_CHATTER")));
    key_quoted(rec, " REMOVE_CHATTER = ", yes_no(first(REMOVE_CHATTER, "REMOVE_CHATTER")));
    key_quoted(rec, " INTERPOLATE    = ", yes_no(first(INTERPOLATE, "INTERPOLATE")));
    key_quoted(rec, " EXTRAPOLATE    = ", yes_no(first(EXTRAPOLATE, "EXTRAPOLATE")));
  }
  key_quoted(rec, " USE_SUBSYSDIM  = ", yes_no(USE_SUBSYSDIM));
  key_quoted(rec, " USE_MANA       = ", yes_no(USE_MANA));
  key_int(rec, " SPARSE_LIMIT   = ", SPARSE_LIMIT);
  rec.record("END:");
  rec.blank();
  snap::check(rec, w);
}

// Writes n+1 integers on one write: first the available subsystem count n, then SUBSYSDIM(1..n).
// For n = 3 with two entries held, the values are 3, SUBSYSDIM(1), SUBSYSDIM(2), 0.
void WRITESSYSDIM(const std::int32_t& UNIT) {
  RecordWriter rec(UNIT);
  rec.blank();
  rec.record("SUBSYSDIM:");
  const std::int32_t n = NDAVAIL(nd::SUBSYS);
  // Node counts not given in the map (no "SUBSYSDIM:" section) are 0, as
  // the allocation leaves them.
  const std::int64_t held = SUBSYSDIM.allocated() ? static_cast<std::int64_t>(SUBSYSDIM.size()) : 0;
  rec.ints(static_cast<std::int64_t>(n) + 1, [&](std::int64_t k) {
    if (k == 1) return n;
    return k - 1 <= held ? SUBSYSDIM(k - 1) : 0;
  });
  rec.blank();
  snap::check(rec, snap::kWriteSsysDim);
}

// Each block is its label with the count, then elements 1..count. array_for stops the run if the
// named array is missing, of another kind, or shorter than the count. Each block is checked after
// it is written.
void WRITESTORS() {
  const snap::Writer& w = snap::kWriteStors;
  RecordWriter rec(CURUNIT);
  rec.blank();
  for (const snap::CountedArray& b : snap::kStorageBlocks) {
    const std::int32_t count = ND(b.count);
    // Blocks with a count below 1 leave no label at all, unlike the map arrays in WRITEMAP.
    if (count < 1) continue;
    const storage::ArrayDesc& a = snap::array_for(b.array, b.form, count, w);
    rec.record(b.label, count);
    snap::write_elements(rec, a, b.form, 0, count);
    snap::check(rec, w);
  }
  rec.blank();
  snap::check(rec, w);
}

void WRITEMAP() {
  const snap::Writer& w = snap::kWriteMap;
  RecordWriter rec(CURUNIT);
  rec.record("! MAP ");
  for (const snap::CountedArray& m : snap::kMapArrays) {
    const std::int32_t count = ND(m.count);
    // A zero count passes array_for even for an unallocated array, because then both the need and
    // the held size are 0.
    const storage::ArrayDesc& a = snap::array_for(m.array, m.form, count, w);
    snap::write_elements(rec, a, m.form, 0, count);
  }
  snap::check(rec, w);

  // Output-channel lists: the count, then the count again and the entries.
  auto channel_list = [&](std::string_view label, std::int32_t count, std::string_view array) {
    rec.record(label, count);
    const storage::ArrayDesc& a = snap::array_for(array, Form::IntegerRows, count, w);
    // v stays null for a zero count, and only k ≥ 2 reads it. For count 3 the values are 3, v[0],
    // v[1], v[2]; for count 0 only the 0 is written.
    const auto* v = count > 0 ? static_cast<const std::int32_t*>(a.data()) : nullptr;
    rec.ints(static_cast<std::int64_t>(count) + 1, [&](std::int64_t k) {
      return k == 1 ? count : v[k - 2];
    });
    snap::check(rec, w);
  };
  channel_list("! MOGBS: ", NMOGBS, "MOGBS");
  channel_list("! IOGBS: ", NIOGBS, "IOGBS");

  rec.record("! OGBNAME: ", NOGBS);
  // Used only to check that enough names are held; the names themselves are written one per line,
  // with trailing blanks trimmed.
  snap::array_for("OGBNAME", Form::NameLines, NOGBS, w);
  for (std::int32_t k = 1; k <= NOGBS; ++k) rec.line(OGBNAME(k).trimmed());
  snap::check(rec, w);

  if (USE_MANA) {
    const std::int32_t ns = NDAVAIL(nd::SUBSYS);
    rec.record("! MNA: ");
    rec.record(MATORDER, MATSPARSITY);
    // Each of the four arrays must hold one value per available subsystem and is written as its
    // own write.
    for (std::string_view name : {"MNACOUNT", "MNASIZE", "MNAFIRST", "MNALAST"}) {
      const storage::ArrayDesc& a = snap::array_for(name, Form::IntegerRows, ns, w);
      snap::write_elements(rec, a, Form::IntegerRows, 0, ns);
    }
    const std::int32_t elements =
        MNAELEM.allocated() ? static_cast<std::int32_t>(MNAELEM.ubound(1)) : 0;
    rec.record(elements);
    const std::int32_t rows = ND(nd::NMANA);
    rec.record(rows);
    std::string line;
    // Per element: its kind, its subsystem, then three lines of nodes, real parameters and integer
    // parameters, separated by blanks. Each line starts with one blank, so an empty list gives a
    // line of a single blank.
    for (std::int32_t e = 1; e <= elements; ++e) {
      const MnaElement& el = MNAELEM(e);
      rec.record(el.kind);
      rec.record(el.subsystem);
      line.assign(1, ' ');
      for (std::size_t k = 0; k < el.nodes.size(); ++k) {
        if (k > 0) line.push_back(' ');
        line.append(std::to_string(el.nodes[k]));
      }
      rec.line(line);
      line.assign(1, ' ');
      for (std::size_t k = 0; k < el.rparm.size(); ++k) {
        if (k > 0) line.push_back(' ');
        snap::put_general(line, el.rparm[k]);
      }
      rec.line(line);
      line.assign(1, ' ');
      for (std::size_t k = 0; k < el.iparm.size(); ++k) {
        if (k > 0) line.push_back(' ');
        line.append(std::to_string(el.iparm[k]));
      }
      rec.line(line);
    }
    // The row count is checked before any row is written, so a short MANAROW stops the run with no
    // partial rows.
    if (rows > 0 && (!MANAROW.allocated() || MANAROW.ubound(1) < rows))
      snap::stop(w, "Fewer rows of the MANA: section held than its dimension NMANA");
    for (std::int32_t r = 1; r <= rows; ++r) rec.record(MANAROW(r).word(13));
    snap::check(rec, w);
  }
}

void WRITELINE(const std::int32_t& UNIT) {
  std::string line = "!";
  line.append(55, '=');
  // The separator is "!" followed by 55 '=' characters.
  if (write_line(UNIT, line) != IoStatus::Ok) {
    console_line("Error occurred while writing to UNIT=", UNIT);
    std::string file = snap::snapshot_being_written();
    // The snapshot file being written is named first; otherwise the file tied to the unit is used.
    // If neither is known, the file line is left out.
    if (file.empty()) file = unit_file_name(UNIT);
    if (!file.empty()) console_line("File: " + file + " (" + io_failure_text() + ")");
    FixedText<12> name("WRITELINE");
    // The run is aborted under the name WRITELINE after the console lines.
    ABORTRUN(name.view(), 0);
  }
}

}  // namespace kalvo
