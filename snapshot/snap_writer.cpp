// The snapshot writer: one file of the whole state at the current step, in
// the order the reader takes it back: header, case sections, one block per
// electrical subsystem, transformers, lines, harmonic-solution table.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/array.hpp"
#include "base/durable_file.hpp"
#include "base/format.hpp"
#include "base/units.hpp"
#include "include/branches.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "input/data_lines.hpp"
#include "input/dimensions.hpp"
#include "snapshot/map_writers.hpp"
#include "snapshot/snap_internal.hpp"
#include "snapshot/snapshot.hpp"
#include "storage/matrix_store.hpp"

namespace kalvo {

namespace snap {

namespace {

// The snapshot file being written (its final name), empty between writes.
std::string g_writing;

// The writer's stop for a snapshot whose data did not reach its file, with
// the system's reason.
[[noreturn]] void lost(const Writer& w, std::string_view reason) {
  if (g_writing.empty()) stop(w);
  std::string file = "File: ";
  file.append(g_writing);
  file.append(" (");
  file.append(reason);
  file.append(")");
  stop(w, file);
}

// The file a snapshot is written to until it is complete: removed when the
// writer stops before the end, so that nothing half written is left behind
// and an earlier snapshot of the name stays as it was. Once the complete
// file has taken the name, only the flush of the folder is left: when that
// fails, the new snapshot is whole under its name (its data on the disk),
// and the failure still stops the writer with a message that says so.
class PartFile {
 public:
  PartFile(int unit, std::string target) : unit_(unit), target_(std::move(target)), part_(part_name(target_)) {
    g_writing = target_;
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    g_writing.clear();
    if (done_) return;
    close_unit(unit_);
    std::remove(part_.c_str());
  }
  // Everything written reaches the file (a failure stops the writer), then
  // the complete file, flushed to the disk, takes the target's place and the
  // folder is flushed. A failure before the rename leaves the earlier
  // snapshot; one of the folder's flush leaves the new one, whole.
  void commit() {
    if (close_unit(unit_) != IoStatus::Ok) write_failed(kWriteSnp);
    const ReplaceResult r = replace_file(part_, target_);
    done_ = true;
    if (r.step == ReplaceStep::Rename) {
      std::string why = "The snapshot could not replace ";
      why.append(target_);
      why.append(" (");
      why.append(std::strerror(r.error));
      why.append(")");
      stop(kWriteSnp, why);
    }
    if (r.step == ReplaceStep::FlushFolder) {
      std::string why = "File: ";
      why.append(target_);
      why.append(" is whole and keeps its name, but the folder holding it was not flushed to the disk (");
      why.append(io_failure_text(IoFailure{target_, r.error}));
      why.append(")");
      stop(kWriteSnp, why);
    }
    if (!r.ok()) lost(kWriteSnp, io_failure_text(IoFailure{target_, r.error}));
  }

 private:
  int unit_;
  std::string target_;
  std::string part_;
  bool done_ = false;
};

}  // namespace

const std::string& snapshot_being_written() { return g_writing; }

void write_failed(const Writer& w) { lost(w, io_failure_text()); }

namespace {

// Elements 1..count of column ss of a (node or branch, subsystem) array.
void subsystem_column(RecordWriter& rec, const SubsystemArray& s, std::int32_t ss,
                      std::int32_t count) {
  const storage::ArrayDesc* d = storage::find_array(s.array);
  const std::int64_t rows = d != nullptr && d->allocated() && d->rank == 2 ? d->extent(1) : 0;
  if (count > 0 && (rows < count || d->extent(2) < ss)) {
    std::string why = "Array ";
    why.append(s.array);
    why.append(" is smaller than the state to be written");
    stop(kWriteSnp, why);
  }
  const storage::ArrayDesc& a = array_for(s.array, s.form, count > 0 ? rows * ss : 0, kWriteSnp);
  write_elements(rec, a, s.form, rows * (ss - 1), count);
}

// "!*** Sparsity matrix" and "!*** Node conductances [GM]": the present
// entries of the subsystem's matrix row by row. A matrix held on its
// pattern is walked by its stored positions only.
void matrix_blocks(RecordWriter& rec, std::int32_t ss, std::int32_t n) {
  GmView gm;
  MapView map;
  if (n > 0) {
    gm = GETGM(ss);
    map = GETGMMAP(ss);
    if (gm.null() || map.null() || gm.rows() < n || gm.cols() < n || map.rows() < n ||
        map.cols() < n)
      stop(kWriteSnp, "The conductance matrix of a subsystem is smaller than its bus count");
  }
  MatrixStore* store = map.store();
  // Positions still pending are merged first, so that the value and mark
  // arrays taken below stay put during the walks.
  if (store != nullptr) store->compact();
  std::int32_t* row = nullptr;
  std::vector<std::int32_t> local;
  if (SPROWBUF.allocated() && SPROWBUF.size() >= static_cast<std::size_t>(n) && n > 0) {
    row = &SPROWBUF(1);
  } else if (n > 0) {
    local.assign(static_cast<std::size_t>(n), 0);
    row = local.data();
  }

  rec.record("!*** Sparsity matrix");
  check(rec, kWriteSnp);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (store != nullptr) {
      std::fill(row, row + n, 0);
      const MapByte* marks = store->gmmap();
      for_each_in_row(*store, i, [&](std::int32_t pos, std::int32_t j) {
        if (j <= n && (marks[pos] & 1) != 0) row[j - 1] = 1;
      });
    } else {
      for (std::int32_t j = 1; j <= n; ++j) row[j - 1] = (map(i, j) & 1) != 0 ? 1 : 0;
    }
    rec.digits(n, [&](std::int64_t j) { return row[j - 1]; });
  }

  rec.record("!*** Node conductances [GM]");
  check(rec, kWriteSnp);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (store != nullptr) {
      const MapByte* marks = store->gmmap();
      const double* values = store->gm();
      for_each_in_row(*store, i, [&](std::int32_t pos, std::int32_t j) {
        if (j <= n && (marks[pos] & 1) != 0) rec.reals(1, [&](std::int64_t) { return values[pos]; });
      });
    } else {
      for (std::int32_t j = 1; j <= n; ++j)
        if ((map(i, j) & 1) != 0) rec.reals(1, [&](std::int64_t) { return gm(i, j); });
    }
  }
}

void subsystem_block(RecordWriter& rec, std::int32_t ss) {
  need(NBUS, "NBUS", ss);
  need(NNORTON, "NNORTON", ss);
  need(NBRANCH, "NBRANCH", ss);
  need(NSWITCH, "NSWITCH", ss);
  need(NTRAFO, "NTRAFO", ss);
  need(IDEALSS, "IDEALSS", ss);
  need(USEKLU, "USEKLU", ss);
  need(MXINV, "MXINV", ss);
  const std::int32_t n = NBUS(ss);
  const std::int32_t nn = NNORTON(ss);
  const std::int32_t nb = NBRANCH(ss);
  const std::int32_t nsw = NSWITCH(ss);

  rec.blank();
  std::string head = "!*** SUBSYSTEM: ";
  put_i(head, ss, 3);
  rec.line(head);
  rec.tag(n, kSubsystemTags[0]);
  rec.tag(nn, kSubsystemTags[1]);
  rec.tag(nb, kSubsystemTags[2]);
  rec.tag(nsw, kSubsystemTags[3]);
  rec.tag(NTRAFO(ss), kSubsystemTags[4]);
  rec.tag(IDEALSS(ss), kSubsystemTags[5]);
  rec.tag(USEKLU(ss), kSubsystemTags[6]);
  rec.tag(MXINV(ss), kSubsystemTags[7]);
  check(rec, kWriteSnp);

  if (nn >= 1) {
    need(NORTONBUS, "NORTONBUS", nn, ss);
    rec.record("!*** Norton buses");
    check(rec, kWriteSnp);
    for (std::int32_t k = 1; k <= nn; ++k) {
      const std::int32_t node = NORTONBUS(k, ss);
      need(CNORTONOLD, "CNORTONOLD", node, ss);
      need(GNORTONOLD, "GNORTONOLD", node, ss);
      if (node < 1) stop(kWriteSnp, "A Norton bus of a subsystem has no node number");
      rec.record(node);
      rec.reals(2, [&](std::int64_t v) {
        return v == 1 ? CNORTONOLD(node, ss) : GNORTONOLD(node, ss);
      });
    }
  }

  rec.record("!*** General node data");
  check(rec, kWriteSnp);
  for (const SubsystemArray& a : kNodeArrays) subsystem_column(rec, a, ss, n);

  if (!USEKLU(ss)) {
    rec.record("!*** Sparsity information");
    check(rec, kWriteSnp);
    need(SPFIRSTB, "SPFIRSTB", n, ss);
    need(SPLASTB, "SPLASTB", n, ss);
    need(SPFIRSTA, "SPFIRSTA", n, ss);
    need(SPLASTA, "SPLASTA", n, ss);
    const std::int32_t lb = n >= 1 ? SPLASTB(n, ss) : 0;
    const std::int32_t la = n >= 1 ? SPLASTA(n, ss) : 0;
    need(SPLISTB, "SPLISTB", lb, ss);
    need(SPLISTA, "SPLISTA", la, ss);
    rec.ints(2 * static_cast<std::int64_t>(n), [&](std::int64_t k) {
      return k <= n ? SPFIRSTB(k, ss) : SPLASTB(k - n, ss);
    });
    rec.ints(lb, [&](std::int64_t k) { return SPLISTB(k, ss); });
    rec.ints(2 * static_cast<std::int64_t>(n), [&](std::int64_t k) {
      return k <= n ? SPFIRSTA(k, ss) : SPLASTA(k - n, ss);
    });
    rec.ints(la, [&](std::int64_t k) { return SPLISTA(k, ss); });
  }

  matrix_blocks(rec, ss, n);

  if (nb >= 1) {
    rec.record("!*** Branch data");
    check(rec, kWriteSnp);
    for (const SubsystemArray& a : kBranchArrays) {
      rec.record(a.label);
      check(rec, kWriteSnp);
      subsystem_column(rec, a, ss, nb);
    }
  }

  if (nsw >= 1) {
    need(SWLIST, "SWLIST", nsw, ss);
    rec.record("!*** SWITCHING BRANCH DATA");
    check(rec, kWriteSnp);
    for (std::int32_t k = 1; k <= nsw; ++k) {
      const std::int32_t b = SWLIST(k, ss);
      if (b < 1) stop(kWriteSnp, "A switched branch of a subsystem has no branch number");
      const Array<double, 2>* values[] = {&SWFRAC, &EON, &EOFF, &GON, &GOFF, &SWREF};
      for (int v = 0; v < 6; ++v) need(*values[v], kSwitchValues[v], b, ss);
      rec.record(b);
      rec.reals(6, [&](std::int64_t v) { return (*values[v - 1])(b, ss); });
    }
  }
  check(rec, kWriteSnp);
}

}  // namespace

}  // namespace snap

void WRITESNP() {
  using snap::kWriteSnp;
  MSGID1 = 0;
  MSGID2 = 0;
  OPENSNAP(3);
  const std::int32_t unit = CURUNIT;
  snap::PartFile file(unit, std::string(DATAFNAME.trimmed()));
  snap::RecordWriter rec(unit);

  rec.line("! KALVO SNAP-SHOT - Version, Time, Delt");
  std::string values;
  snap::put_header(values, VERSION);
  values.push_back(' ');
  snap::put_header(values, TIME);
  values.push_back(' ');
  snap::put_header(values, DELT);
  rec.line(values);
  std::string title = "! ";
  title.append(TITLE.view().substr(0, 60));
  rec.line(title);
  snap::check(rec, kWriteSnp);

  WRITELINE(unit);
  WRITEDIM(unit);
  if (flush_unit(unit) != IoStatus::Ok) snap::write_failed(kWriteSnp);
  WRITEPARM(unit);
  WRITESSYSDIM(unit);
  WRITESTORS();
  WRITEMAP();
  rec.record("MAP_UPDATE:");
  rec.record(MAPFNAME);
  snap::check(rec, kWriteSnp);

  for (std::int32_t ss = 1; ss <= NSUBSYS; ++ss) snap::subsystem_block(rec, ss);
  snap::transformer_block(rec);
  snap::line_blocks(rec);
  snap::harmonic_table(rec);

  WRITELINE(unit);
  rec.record("! End of Snap-shot");
  snap::check(rec, kWriteSnp);

  if (!SNAPMANUAL) TSNAPNEXT += TSNAPINC;
  // Everything written must reach the file before the snapshot is told.
  file.commit();
  CLOSEUNIT();

  std::string told = "Snapshot: Time: ";
  put_g(told, TIME, 15, 8);
  told.append("  File: ");
  told.append(DATAFNAME.view().substr(0, 34));
  write_free(CONSOLEUNIT, told);
}

}  // namespace kalvo
