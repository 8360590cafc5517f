// A run started from a snapshot file: the header check at set-up, and the
// reader that takes the whole state back in the order the writer put it
// there, with the map update that lets a newer map file change the output
// channels, and the pages of the map file, by which the node map is
// checked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/branches.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "input/case_readers.hpp"
#include "input/data_lines.hpp"
#include "input/dimensions.hpp"
#include "input/parameters.hpp"
#include "input/section_io.hpp"
#include "input/storage_init.hpp"
#include "network/network.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "snapshot/snap_internal.hpp"
#include "snapshot/snap_reader.hpp"
#include "snapshot/snapshot.hpp"
#include "storage/matrices.hpp"
#include "storage/matrix_store.hpp"
#include "storage/storage.hpp"

namespace kalvo {

namespace {

using snap::Form;
using snap::RecordReader;

constexpr std::string_view kReadsnp = "READSNP     ";
constexpr std::string_view kUpdateMap = "UPDATE_MAP  ";
constexpr std::string_view kSnapOk = "SNAP_OK     ";

// The host of line ends shared with other processes when no front end
// gives them.
constexpr std::string_view kLoopback = "localhost";

// Ideal-element records the map information held (for their checks once
// the subsystems are read).
std::int32_t g_elements = 0;

// ---- the array walk of the reader ------------------------------------------

// The array of the array table named `name`, of the kind the form reads,
// holding at least `needed` values; otherwise the file cannot be held.
const storage::ArrayDesc& array_to_read(const RecordReader& rec, std::string_view name, Form form,
                                        std::int64_t needed) {
  const storage::ArrayDesc* a = storage::find_array(name);
  if (a == nullptr || a->ops->kind != snap::kind_of(form)) rec.outside(name, needed);
  const std::int64_t have = a->allocated() ? static_cast<std::int64_t>(a->size()) : 0;
  if (needed > have || needed < 0) rec.outside(name, needed);
  return *a;
}

// Reads `count` elements of the array from element offset + 1 (in storage
// order), the counterpart of snap::write_elements.
void read_elements(RecordReader& rec, const storage::ArrayDesc& a, Form form, std::int64_t offset,
                   std::int64_t count) {
  void* data = count > 0 ? a.data() : nullptr;
  auto* r = static_cast<double*>(data);
  auto* i = static_cast<std::int32_t*>(data);
  auto* l = static_cast<Logical*>(data);
  auto* c = static_cast<Complex*>(data);
  auto at = [offset](std::int64_t k) { return static_cast<std::size_t>(offset + k - 1); };
  switch (form) {
    case Form::RealRows: rec.reals(count, [&](std::int64_t k) -> double& { return r[at(k)]; }); break;
    case Form::WideRealRows:
      rec.wide_reals(count, [&](std::int64_t k) -> double& { return r[at(k)]; });
      break;
    case Form::IntegerRows:
      rec.ints(count, [&](std::int64_t k) -> std::int32_t& { return i[at(k)]; });
      break;
    case Form::DigitRows:
      rec.digits(count, [&](std::int64_t k) -> std::int32_t& { return i[at(k)]; });
      break;
    case Form::LogicalRows:
      rec.logicals(count, [&](std::int64_t k) -> Logical& { return l[at(k)]; });
      break;
    case Form::ComplexLines:
      rec.complexes(count, [&](std::int64_t k) -> Complex& { return c[at(k)]; });
      break;
    case Form::PairLines: rec.pairs(count, [&](std::int64_t k) -> Complex& { return c[at(k)]; }); break;
    case Form::NameLines: rec.bad();
  }
}

// Elements 1..count of column ss of a (node or branch, subsystem) array.
void read_column(RecordReader& rec, const snap::SubsystemArray& s, std::int32_t ss,
                 std::int32_t count) {
  const storage::ArrayDesc* d = storage::find_array(s.array);
  const std::int64_t rows = d != nullptr && d->allocated() && d->rank == 2 ? d->extent(1) : 0;
  if (count > 0 && (rows < count || d->extent(2) < ss)) rec.outside(s.array, count);
  const storage::ArrayDesc& a = array_to_read(rec, s.array, s.form, count > 0 ? rows * ss : 0);
  read_elements(rec, a, s.form, rows * (ss - 1), count);
}

// ---- storage and map information ---------------------------------------------

// The storage pointers as one step of the saved run leaves them.
void set_storage_pointers() {
  NEXC = ND(nd::STOR);
  NSTOL = ND(nd::STOL);
  NSTOI = ND(nd::STOI);
  NSTOF = ND(nd::STOF);
  NSTOC = ND(nd::STOC);
  NSTORL = ND(nd::STORL) + 1;
  NSTORI = ND(nd::STORI) + 1;
  NSTORF = ND(nd::STORF) + 1;
  NSTORC = ND(nd::STORC) + 1;
  NRTCL = ND(nd::RTCL) + 1;
  NRTCI = ND(nd::RTCI) + 1;
  NRTCF = ND(nd::RTCF) + 1;
  NRTCC = ND(nd::RTCC) + 1;
  NSTXFRL = ND(nd::STXFRL) + 1;
  NSTXFRI = ND(nd::STXFRI) + 1;
  NSTXFRF = ND(nd::STXFRF) + 1;
  NSTXFRC = ND(nd::STXFRC) + 1;
  NTXFR = ND(nd::NPAGES);
}

// A label line with a count after it ("! MOGBS:  3"): the count.
std::int32_t counted_label(RecordReader& rec, std::string_view text) {
  const std::string& r = rec.next();
  const std::size_t at = r.find(text);
  if (at == std::string::npos) rec.bad();
  std::int32_t n = 0;
  if (!read_values(std::string_view(r).substr(at + text.size()), n).ok()) rec.bad();
  return n;
}

// A channel list of the map information: its count, then one integer-rows
// write of the count and the entries.
void channel_list(RecordReader& rec, std::string_view text, std::int32_t& count,
                  Array<std::int32_t, 1>& list, std::string_view name) {
  const std::int32_t n = counted_label(rec, text);
  if (n < 0 || n > static_cast<std::int64_t>(list.allocated() ? list.size() : 0)) rec.outside(name, n);
  std::int32_t first = 0;
  rec.ints(static_cast<std::int64_t>(n) + 1, [&](std::int64_t k) -> std::int32_t& {
    return k == 1 ? first : list(k - 1);
  });
  if (first != n) rec.bad();
  count = n;
}

void read_mana(RecordReader& rec) {
  rec.label("! MNA:");
  rec.line_of(2, [](std::int64_t k) -> std::int32_t& { return k == 1 ? MATORDER : MATSPARSITY; });
  if (MATORDER < 0) rec.outside("MATORDER", MATORDER);
  if (MATSPARSITY < 0) rec.outside("MATSPARSITY", MATSPARSITY);
  const std::int32_t ns = NDAVAIL(nd::SUBSYS);
  for (std::string_view name : {"MNACOUNT", "MNASIZE", "MNAFIRST", "MNALAST"}) {
    const storage::ArrayDesc& a = array_to_read(rec, name, Form::IntegerRows, ns);
    read_elements(rec, a, Form::IntegerRows, 0, ns);
  }
  std::int32_t elements = 0, rows = 0;
  rec.item(elements);
  rec.item(rows);
  const std::int64_t held_elements = MNAELEM.allocated() ? MNAELEM.ubound(1) : 0;
  if (elements < 0 || elements > held_elements) rec.outside("NMANA", elements);
  const std::int64_t held_rows = MANAROW.allocated() ? MANAROW.ubound(1) : 0;
  if (rows < 0 || rows > held_rows) rec.outside("NMANA", rows);
  for (std::int32_t e = 1; e <= elements; ++e) {
    MnaElement& el = MNAELEM(e);
    rec.item(el.kind);
    rec.item(el.subsystem);
    rec.line_of(10, [&](std::int64_t k) -> std::int32_t& { return el.nodes[static_cast<std::size_t>(k - 1)]; });
    rec.line_of(5, [&](std::int64_t k) -> double& { return el.rparm[static_cast<std::size_t>(k - 1)]; });
    rec.line_of(5, [&](std::int64_t k) -> std::int32_t& { return el.iparm[static_cast<std::size_t>(k - 1)]; });
  }
  for (std::int32_t r = 1; r <= rows; ++r) rec.item(MANAROW(r).word(13));
  snap::check_element_sizes(rec, elements, rows);
  g_elements = elements;
}

// ---- network state of one electrical subsystem --------------------------------

void subsystem_block(RecordReader& rec, std::int32_t ss) {
  for (const Array<std::int32_t, 1>* a : {&NBUS, &NNORTON, &NBRANCH, &NSWITCH, &NTRAFO, &MXINV})
    if (!a->allocated() || a->ubound(1) < ss) rec.outside("SUBSYS", ss);
  if (!IDEALSS.allocated() || IDEALSS.ubound(1) < ss || !USEKLU.allocated() || USEKLU.ubound(1) < ss)
    rec.outside("SUBSYS", ss);
  const GmView gm = GETGM(ss);
  const MapView map = GETGMMAP(ss);

  std::string head = "!*** SUBSYSTEM: ";
  put_i(head, ss, 3);
  rec.blank();
  rec.label(head);
  rec.tag(NBUS(ss), snap::kSubsystemTags[0]);
  rec.tag(NNORTON(ss), snap::kSubsystemTags[1]);
  rec.tag(NBRANCH(ss), snap::kSubsystemTags[2]);
  rec.tag(NSWITCH(ss), snap::kSubsystemTags[3]);
  rec.tag(NTRAFO(ss), snap::kSubsystemTags[4]);
  rec.tag(IDEALSS(ss), snap::kSubsystemTags[5]);
  rec.tag(USEKLU(ss), snap::kSubsystemTags[6]);
  rec.tag(MXINV(ss), snap::kSubsystemTags[7]);
  const std::int32_t n = NBUS(ss);
  const std::int32_t nn = NNORTON(ss);
  const std::int32_t nb = NBRANCH(ss);
  const std::int32_t nsw = NSWITCH(ss);
  const std::int32_t order = gm.null() || map.null() ? 0 : std::min(gm.rows(), map.rows());
  if (n < 0 || n > NDAVAIL(nd::NODES) || n > order) rec.outside("NODES", n);
  if (nn < 0 || nn > n) rec.outside("NODES", nn);
  if (nb < 0 || nb > NDAVAIL(nd::BRANCHES)) rec.outside("BRANCHES", nb);
  if (nsw < 0 || nsw > nb) rec.outside("BRANCHES", nsw);
  if (NTRAFO(ss) < 0 || NTRAFO(ss) > NDAVAIL(nd::TRAFOS)) rec.outside("TRAFOS", NTRAFO(ss));
  // The lowest changed row: one past the last row (of the extended matrix
  // with ideal elements) when nothing changed. A model may have lowered it
  // to 0 or below, which the matrix update takes as a full rebuild.
  const std::int32_t rows = USE_MANA && ss <= MNASIZE.ubound(1) ? std::max(n, MNASIZE(ss)) : n;
  if (MXINV(ss) > static_cast<std::int64_t>(rows) + 1) rec.outside("MXINV", MXINV(ss));

  if (nn >= 1) {
    snap::need(rec, NORTONBUS, "NORTONBUS", nn, ss);
    snap::need(rec, CNORTONOLD, "CNORTONOLD", n, ss);
    snap::need(rec, GNORTONOLD, "GNORTONOLD", n, ss);
    rec.label("!*** Norton buses");
    for (std::int32_t k = 1; k <= nn; ++k) {
      std::int32_t b = 0;
      rec.item(b);
      if (b < 1 || b > n) rec.outside("Norton bus", b);
      NORTONBUS(k, ss) = b;
      rec.reals(2, [&](std::int64_t v) -> double& { return v == 1 ? CNORTONOLD(b, ss) : GNORTONOLD(b, ss); });
    }
  }

  rec.label("!*** General node data");
  for (const snap::SubsystemArray& a : snap::kNodeArrays) read_column(rec, a, ss, n);

  if (!USEKLU(ss)) {
    rec.label("!*** Sparsity information");
    snap::need(rec, SPFIRSTB, "SPFIRSTB", n, ss);
    snap::need(rec, SPLASTB, "SPLASTB", n, ss);
    snap::need(rec, SPFIRSTA, "SPFIRSTA", n, ss);
    snap::need(rec, SPLASTA, "SPLASTA", n, ss);
    rec.ints(2 * static_cast<std::int64_t>(n), [&](std::int64_t k) -> std::int32_t& {
      return k <= n ? SPFIRSTB(k, ss) : SPLASTB(k - n, ss);
    });
    const std::int32_t lb = n >= 1 ? std::max(SPLASTB(n, ss), 0) : 0;
    snap::need(rec, SPLISTB, "SPLISTB", lb, ss);
    rec.ints(lb, [&](std::int64_t k) -> std::int32_t& { return SPLISTB(k, ss); });
    rec.ints(2 * static_cast<std::int64_t>(n), [&](std::int64_t k) -> std::int32_t& {
      return k <= n ? SPFIRSTA(k, ss) : SPLASTA(k - n, ss);
    });
    const std::int32_t la = n >= 1 ? std::max(SPLASTA(n, ss), 0) : 0;
    snap::need(rec, SPLISTA, "SPLISTA", la, ss);
    rec.ints(la, [&](std::int64_t k) -> std::int32_t& { return SPLISTA(k, ss); });
    snap::check_factor_lists(rec, ss, rows);
  }

  // The non-zero map row by row, then one value for each entry present, in
  // the same order.
  rec.label("!*** Sparsity matrix");
  std::vector<std::int32_t> cols;
  std::vector<std::size_t> first(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::int32_t> row(static_cast<std::size_t>(n), 0);
  for (std::int32_t i = 1; i <= n; ++i) {
    rec.digits(n, [&](std::int64_t j) -> std::int32_t& { return row[static_cast<std::size_t>(j - 1)]; });
    for (std::int32_t j = 1; j <= n; ++j) {
      const std::int32_t d = row[static_cast<std::size_t>(j - 1)];
      if (d > 1) rec.bad();
      if (d == 1) cols.push_back(j);
    }
    first[static_cast<std::size_t>(i)] = cols.size();
  }
  MatrixStore* store = map.store();
  if (n > 0) {
    if (store != nullptr) {
      // Held on its pattern: every position held now is cleared, and the
      // entries present are added.
      MapByte* marks = store->gmmap();
      double* values = store->gm();
      for (std::int32_t i = 1; i <= n; ++i)
        for_each_in_row(*store, i, [&](std::int32_t pos, std::int32_t) {
          marks[pos] = 0;
          values[pos] = 0.0;
        });
      for (std::int32_t i = 1; i <= n; ++i)
        for (std::size_t k = first[static_cast<std::size_t>(i - 1)]; k < first[static_cast<std::size_t>(i)]; ++k)
          map(i, cols[k]) = MAP_PRESENT;
    } else {
      for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
          map(i, j) = 0;
          gm(i, j) = 0.0;
        }
      for (std::int32_t i = 1; i <= n; ++i)
        for (std::size_t k = first[static_cast<std::size_t>(i - 1)]; k < first[static_cast<std::size_t>(i)]; ++k)
          map(i, cols[k]) = MAP_PRESENT;
    }
  }
  rec.label("!*** Node conductances [GM]");
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::size_t k = first[static_cast<std::size_t>(i - 1)]; k < first[static_cast<std::size_t>(i)]; ++k) {
      const std::int32_t j = cols[k];
      rec.reals(1, [&](std::int64_t) -> double& { return gm(i, j); });
    }

  if (nb >= 1) {
    rec.label("!*** Branch data");
    for (const snap::SubsystemArray& a : snap::kBranchArrays) {
      rec.label(a.label);
      read_column(rec, a, ss, nb);
    }
  }

  if (nsw >= 1) {
    snap::need(rec, SWLIST, "SWLIST", nsw, ss);
    Array<double, 2>* const values[] = {&SWFRAC, &EON, &EOFF, &GON, &GOFF, &SWREF};
    for (int v = 0; v < 6; ++v) snap::need(rec, *values[v], snap::kSwitchValues[v], nb, ss);
    snap::need(rec, SWITCH, "SWITCH", nb, ss);
    rec.label("!*** SWITCHING BRANCH DATA");
    for (std::int32_t k = 1; k <= nsw; ++k) {
      std::int32_t b = 0;
      rec.item(b);
      if (b < 1 || b > nb) rec.outside("Switch branch", b);
      SWLIST(k, ss) = b;
      rec.reals(6, [&](std::int64_t v) -> double& { return (*values[v - 1])(b, ss); });
      SWITCH(b, ss) = true;
    }
  }
  snap::check_branches(rec, ss);
}

// ---- map update --------------------------------------------------------------

[[noreturn]] void update_failed(bool end_of_file) {
  POSTMSG(0, 0, 2, 1, end_of_file ? "Unexpected End_Of_File" : "Error while reading data from line:");
  ABORTRUN(kUpdateMap, 1);
}

// The next data line of the map file (72 columns): its keyword and the text
// after its "=".
void map_line(Line72& key, Line72& value) {
  Line72 line;
  const IoStatus st = read_line(CURUNIT, line);
  if (st != IoStatus::Ok) update_failed(st == IoStatus::EndOfFile);
  LASTLINE = line;
  key = FIRSTWORD(line);
  value = AFTEREQUAL(line);
}

std::int32_t map_integer(const Line72& value) {
  std::int32_t v = 0;
  const ReadResult r = read_values(value.view(), v);
  if (!r.ok()) update_failed(r.status == ReadStatus::EndOfFile);
  return v;
}

[[noreturn]] void incompatible() {
  POSTMSG(0, 0, 2, 2, "Snapshot file is incompatible. ");
  POSTMSG(0, 0, 2, 0, "This may be due to modifications done to the project or the definition");
  POSTMSG(0, 0, 2, -1, " of a component in the project after the Snapshot file created.");
  ABORTRUN(kUpdateMap, 0);
}

// More output channels than the first run allocated cannot be taken.
[[noreturn]] void too_many_channels(std::string_view what, std::int32_t value) {
  POSTMSG(0, 0, 2, 2, std::string("Map file asks for more output channels than this run holds: ") +
                          std::string(what) + " " + std::to_string(value));
  POSTMSG(0, 0, 2, -1, "OGBS may grow on the first run from a snapshot only.");
  ABORTRUN(kUpdateMap, 0);
}

void output_channels(std::int32_t value) {
  if (value < 0) too_many_channels("OGBS", value);
  if (CURRUN <= 1) {
    if (value != ND(nd::OGBS)) {
      ND(nd::OGBS) = value;
      REALLOCOGBS(10 * (std::max(value, 1) / 10) + 10);
      for (std::int32_t i = 1; i <= value; ++i) {
        OGB(i) = 0.0;
        OGBNAME(i) = "OGB";
      }
    }
  } else if (value > NDAVAIL(nd::OGBS) || !OGB.allocated() ||
             static_cast<std::int64_t>(OGB.size()) < value) {
    too_many_channels("OGBS", value);
  }
  NOGBS = value;
}

// "MOGBS:" and "IOGBS:" of the map file: the count, then the entries.
void map_channel_list(std::string_view key, std::int32_t& count, Array<std::int32_t, 1>& list) {
  RDCMNT();
  if (!input::at_data_line()) return;
  const long long mark = input::unit_mark();
  std::int32_t n = 0;
  ReadResult r = read_values_unit(CURUNIT, n);
  if (!r.ok()) update_failed(r.status == ReadStatus::EndOfFile);
  if (n < 0 || n > static_cast<std::int64_t>(list.allocated() ? list.size() : 0)) too_many_channels(key, n);
  r = input::reread(mark, n, std::span<std::int32_t>(list.data(), static_cast<std::size_t>(n)));
  if (!r.ok()) update_failed(r.status == ReadStatus::EndOfFile);
  count = n;
}

void update_map(std::int32_t snap_unit) {
  RDCMNT();
  if (SECTIONKEY != "MAP_UPDATE:") update_failed(true);
  {
    // The name is the whole record (it may hold blanks, commas or slashes).
    std::string line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st != IoStatus::Ok) update_failed(st == IoStatus::EndOfFile);
    LASTLINE.assign(line);
    const std::size_t a = line.find_first_not_of(' ');
    MAPFNAME.assign(a == std::string::npos ? std::string_view() : std::string_view(line).substr(a));
  }
  const FixedText<72> snapshot_name = DATAFNAME;
  ++CURUNIT;
  if (open_unit(CURUNIT, MAPFNAME.trimmed(), OpenMode::Read) != OpenStatus::Ok) {
    --CURUNIT;
    POSTMSG(0, 0, 1, 2, "Specified Mapfile not found: " + std::string(MAPFNAME.trimmed()));
    POSTMSG(0, 0, 1, -1, ". Continuing with original parameters.");
    return;
  }
  const std::int32_t map_unit = CURUNIT;
  auto done = [&] {
    while (CURUNIT > snap_unit) CLOSEUNIT();
    DATAFNAME = snapshot_name;
  };

  SECTIONKEY = "DIMENSIONS:";
  GOTOSECTION();
  RDCMNT();
  Line72 key, value;
  while (SECTIONKEY == "DIMENSIONS:") {
    map_line(key, value);
    const std::string_view k = key.trimmed();
    const std::int32_t v = map_integer(value);
    struct Same {
      std::string_view key;
      int entry;
    };
    constexpr Same kSame[] = {{"NODES", nd::NODES},       {"SUBSYS", nd::SUBSYS}, {"BRANCHES", nd::BRANCHES},
                              {"NNODES", nd::NNODES},     {"STOL", nd::STOL},     {"STOI", nd::STOI},
                              {"STOF", nd::STOF},         {"STOC", nd::STOC}};
    for (const Same& s : kSame)
      if (k == s.key && v != ND(s.entry)) incompatible();
    if (k == "OGBS") output_channels(v);
    RDCMNT();
  }
  RDCMNT();
  while (SECTIONKEY == "PARAMETERS:") {
    map_line(key, value);
    const std::string_view k = key.trimmed();
    if (k == "PRINT_STEP" && !value.blank()) {
      double p = 0.0;
      const ReadResult r = read_values(value.view(), p);
      if (!r.ok()) update_failed(r.status == ReadStatus::EndOfFile);
      PRINT = std::max(p, DELT);
    } else if (k == "PRINT_DIMENSIONS") {
      if (FIRSTWORD(value).trimmed() == "YES") PRINT_DIMENSIONS = true;
    }
    RDCMNT();
    DATAFNAME = snapshot_name;
  }
  if (NOGBS == 0) {
    done();
    return;
  }
  for (;;) {
    if (CURUNIT != map_unit) break;  // a file the map file named was closed
    const Line72 k = SECTIONKEY;
    if (k == "MOGBS:") {
      map_channel_list("MOGBS", NMOGBS, MOGBS);
    } else if (k == "IOGBS:") {
      map_channel_list("IOGBS", NIOGBS, IOGBS);
    } else if (k == "OGBList:") {
      RDCMNT();
      if (input::at_data_line()) {
        if (static_cast<std::int64_t>(OGBNAME.size()) < NOGBS) too_many_channels("OGBList", NOGBS);
        for (std::int32_t i = 1; i <= NOGBS; ++i) {
          const IoStatus st = read_line(CURUNIT, OGBNAME(i));
          if (st != IoStatus::Ok) update_failed(st == IoStatus::EndOfFile);
        }
      }
    } else if (k == "DATAStruct:") {
      DATASTRUCT();
      break;
    } else if (k == "ENDCASE:") {
      break;
    } else {
      NEXTKEY();
    }
    DATAFNAME = snapshot_name;
    if (SECTIONKEY == k) RDCMNT();
    DATAFNAME = snapshot_name;
  }
  done();
}

// The pages of the map file, in the order of its "MAP:" entries: the
// subsystem and the node count of each entry's node record and, for a page
// spread over subsystems, the subsystem of each of its nodes. The node map
// holds one block for each page, in that order, so the pages tell what each
// entry of the snapshot's node map stands for. False when the map file
// cannot be opened (the map update has said so already).
bool map_pages(std::vector<snap::Page>& pages) {
  const FixedText<72> snapshot_name = DATAFNAME;
  const Line72 last_line = LASTLINE;
  const Line72 key = SECTIONKEY;
  const std::int32_t below = CURUNIT;
  ++CURUNIT;
  if (open_unit(CURUNIT, MAPFNAME.trimmed(), OpenMode::Read) != OpenStatus::Ok) {
    --CURUNIT;
    return false;
  }
  // The line reader takes a page entry's file name into DATAFNAME; the
  // messages name the snapshot, as those of the map update do.
  auto next = [&](void (*step)()) {
    step();
    DATAFNAME = snapshot_name;
  };
  auto read = [](const ReadResult& r) {
    if (!r.ok()) update_failed(r.status == ReadStatus::EndOfFile);
  };
  std::int64_t entries = 0;  // of the node map, by the pages so far
  std::vector<std::int32_t> nodes;
  SECTIONKEY.clear();
  next(RDCMNT);
  while (SECTIONKEY != "ENDCASE:" && CURUNIT > below) {
    if (SECTIONKEY == "MAP:") {
      next(RDCMNT);
      if (!input::at_data_line()) update_failed(false);  // an entry without its node record
      const long long mark = input::unit_mark();
      snap::Page page;
      read(read_values_unit(CURUNIT, page.subsystem, page.nodes));
      // The blocks of the map file's pages must fit the snapshot's node map.
      if (page.nodes < 0 || entries + 2 + page.nodes > ND(nd::NNODES)) incompatible();
      entries += 2 + static_cast<std::int64_t>(page.nodes);
      if (page.subsystem == 0 && page.nodes > 0) {
        // The subsystem record follows the whole node record.
        nodes.resize(static_cast<std::size_t>(page.nodes));
        read(input::reread(mark, page.subsystem, page.nodes, std::span<std::int32_t>(nodes)));
        next(RDCMNT);
        if (!input::at_data_line()) update_failed(false);
        std::int32_t slots = 0, count = 0;
        page.node_subsystems.resize(static_cast<std::size_t>(page.nodes));
        read(read_values_unit(CURUNIT, slots, count, std::span<std::int32_t>(page.node_subsystems)));
      }
      pages.push_back(std::move(page));
    }
    next(NEXTKEY);
  }
  while (CURUNIT > below) CLOSEUNIT();
  DATAFNAME = snapshot_name;
  LASTLINE = last_line;
  SECTIONKEY = key;
  return true;
}

// ---- line ends without a front end ---------------------------------------------

void port_dialogue() {
  std::int32_t s = 0, c = 0;
  const std::int32_t total = NDAVAIL(nd::TLINES_TOTAL);
  for (std::int32_t i = 1; i <= total; ++i) {
    const std::int32_t type = LINETAB(i, 4);
    if (type != 1 && type != 2) continue;
    const std::int32_t slot = type == 1 ? ++s : NKNI_SRV + ++c;
    if (slot > KNIHOST.ubound(1) || (type == 1 && s > KNISPORT.ubound(1)) ||
        (type == 2 && c > KNICPORT.ubound(1))) {
      POSTMSG(0, 0, 2, 1, std::string(snap::kOutsideDimensions) + "KNI line ends " + std::to_string(slot));
      ABORTRUN(kReadsnp, 1);
    }
    KNIHOST(slot) = kLoopback;
    const std::string name(LINENAME(i).trimmed());
    console_write(std::string(type == 1 ? "Enter port number for KNI server " : "Enter port number for KNI client ") + name);
    std::int32_t& port = type == 1 ? KNISPORT(s) : KNICPORT(c);
    if (!read_values_unit(INPUTUNIT, port).ok()) {
      POSTMSG(0, 0, 2, 1, "No port number read for the line end " + name);
      ABORTRUN(kReadsnp, 0);
    }
  }
}

}  // namespace

void READSTORS() {
  RecordReader rec(CURUNIT, "READSTORS");
  set_storage_pointers();
  rec.blank();  // the end of "SUBSYSDIM:"
  rec.blank();
  for (const snap::CountedArray& b : snap::kStorageBlocks) {
    const std::int32_t count = ND(b.count);
    if (count < 1) continue;
    const storage::ArrayDesc& a = array_to_read(rec, b.array, b.form, count);
    rec.label(b.label, count);
    read_elements(rec, a, b.form, 0, count);
  }
  rec.blank();
}

void READMAP() {
  RecordReader rec(CURUNIT, "READMAP", "Error while reading map info from line:");
  NNODE = ND(nd::NNODES);
  NSUBS = ND(nd::SUBSYSPAGE);
  NCX = ND(nd::CX);
  rec.label("! MAP");
  for (const snap::CountedArray& m : snap::kMapArrays) {
    const std::int32_t count = ND(m.count);
    const storage::ArrayDesc& a = array_to_read(rec, m.array, m.form, count);
    read_elements(rec, a, m.form, 0, count);
  }
  channel_list(rec, "! MOGBS:", NMOGBS, MOGBS, "MOGBS:");
  channel_list(rec, "! IOGBS:", NIOGBS, IOGBS, "IOGBS:");
  const std::int32_t channels = counted_label(rec, "! OGBNAME:");
  if (channels != NOGBS) rec.outside("OGBS", channels);
  if (NOGBS > 0) array_to_read(rec, "OGBNAME", Form::NameLines, NOGBS);
  for (std::int32_t i = 1; i <= NOGBS; ++i) OGBNAME(i).assign(rec.next());
  snap::check_map(rec);
  if (USE_MANA) read_mana(rec);
}

void READSNP() {
  MSGID1 = 0;
  MSGID2 = 0;
  g_elements = 0;
  if (ISFIRSTRUN) console_write("Reading data for snap file: " + std::string(STARTFNAME.view()));
  TITLE = "**Untitled**";
  MAPSNAPFNAME = STARTFNAME.view();
  OPENSNAP(1);
  const std::int32_t unit = CURUNIT;

  // The header record: its version was checked at set-up.
  RDCMNT();
  {
    std::string line;
    const IoStatus st = read_line(unit, line);
    double version = 0.0;
    const ReadResult r = st == IoStatus::Ok ? read_values(line, version) : ReadResult{ReadStatus::EndOfFile, 1};
    if (!r.ok()) {
      CLOSEUNIT();
      POSTMSG(0, 0, 2, 1,
              r.status == ReadStatus::EndOfFile ? "KALVO: Unexpected end of file while reading snapfile"
                                                : "KALVO: Error while reading snap file");
      ABORTRUN(kReadsnp, 1);
    }
  }

  RDDIM();
  INITSTOR();
  RDPARM();
  NTRAFOS = ND(nd::TRAFOS);
  NTLINES = ND(nd::TLINES);
  // "SUBSYSDIM:" (after a blank record) holds one integer-rows write of the
  // allocated subsystem count and the node counts; the section reader looks
  // one line beyond it, and the storage blocks start right after it.
  if (SECTIONKEY != "END:") {
    POSTMSG(0, 0, 2, 1, "Error while reading data from line:");
    ABORTRUN(kReadsnp, 1);
  }
  RDCMNT();
  if (SECTIONKEY != "SUBSYSDIM:") {
    POSTMSG(0, 0, 2, 1, "Error while reading data from line:");
    ABORTRUN(kReadsnp, 1);
  }
  const long long key_line = input::unit_mark();
  READSSDIM();
  input::back_to_mark(key_line + (NDAVAIL(nd::SUBSYS) + 1 + snap::kIntsPerRecord - 1) / snap::kIntsPerRecord);
  if (NSUBSYS > NDAVAIL(nd::SUBSYS) || NSUBSYS < 0) RecordReader(unit, "READSNP").outside("SUBSYS", NSUBSYS);
  {
    std::int32_t status = 0;
    ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  }
  READSTORS();
  READMAP();
  NETMATALLOC();
  NOGBS_SNAP = NOGBS;
  update_map(unit);
  if (CURUNIT != unit) {
    POSTMSG(0, 0, 2, 1, "The map update left the snapshot file");
    ABORTRUN(kUpdateMap, 1);
  }

  RecordReader rec(unit, "READSNP");
  if (NSUBSYS > 0) {
    for (std::int32_t ss = 1; ss <= NSUBSYS; ++ss) subsystem_block(rec, ss);
    if (USE_MANA) snap::check_elements(rec, g_elements);
    snap::transformer_block(rec);
    snap::line_blocks(rec);
    snap::check_lines(rec);
    if (ND(nd::TLINES_TOTAL) > 0 && !CONNECTED) port_dialogue();
    snap::harmonic_table(rec);
    snap::check_harmonics(rec);
    // The total winding currents are not saved and are made at the end of
    // a step: made here from the state taken back, so that what reads them
    // before the first step's network solution finds what the run that
    // wrote the snapshot left.
    for (std::int32_t t = 1; t <= NTRAFOS; ++t) TFCURTOT(t);
  }
  CLOSEUNIT();
  // The node map by the pages of the map file.
  std::vector<snap::Page> pages;
  const bool with_map = map_pages(pages);
  if (with_map) snap::check_pages(RecordReader(unit, "READSNP"), pages);
  snap::pages_checked(with_map);
}

void SNAP_OK(Logical& OK, double& T) {
  MSGID1 = 0;
  MSGID2 = 0;
  OK = false;
  T = 0.0;
  OPENSNAP(1);
  RDCMNT();
  std::string line;
  const IoStatus st = read_line(CURUNIT, line);
  if (st == IoStatus::Ok) LASTLINE.assign(line);
  const Line72 word = FIRSTWORD(Line72(line));
  if (st == IoStatus::Ok && word[0] != '5') {
    console_write("ERROR: KALVO: Incompatible snap-shot file");
    if (word.trimmed() == "******") console_write("Seems like a ORVEN V2 snap-shot file");
    if (word[0] == '3') console_write("Seems like a ORVEN V3 snap-shot file");
    if (word[0] == '4') console_write("Seems like a ORVEN V4 snap-shot file");
    ABORTRUN(kSnapOk, 1);
  }
  double version = 0.0;
  double time = 0.0;
  double delt = 0.0;
  const ReadResult r =
      st == IoStatus::Ok ? read_values(line, version, time, delt) : ReadResult{ReadStatus::EndOfFile, 1};
  if (!r.ok()) {
    console_write(r.status == ReadStatus::EndOfFile ? "KALVO: Unexpected End_Of_File"
                                                     : "KALVO: Error while reading snap file:");
    CLOSEUNIT();
    ABORTRUN(kSnapOk, 1);
  }
  TIME = time;
  DELT = delt;
  T = TIME;
  if (std::fabs(version - VERSION) > 1e-6) {
    CLOSEUNIT();
    OUTMSG(107, 0, 0, 0, 0.0, 0.0, STARTFNAME.view().substr(0, 10));
    ABORTRUN(kSnapOk, 1);
  }
  OK = true;
  if (TAKESNAP) TSNAPNEXT += TIME;
  CLOSEUNIT();
}

}  // namespace kalvo
