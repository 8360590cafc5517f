// Merge of the per-process multiple-run files of a parallel study into one
// file per kind, each run record led by the rank of its process.
//
// The merged file is written under a temporary name (the merged name and
// ".part") and takes its name, flushed to the disk, only once every process
// file has been read and its summary written (MRUNSTAT, right after the
// merge): a process file that is missing, cut off, short of run records or
// that cannot be read stops the merge with a message naming it, and an
// earlier merged file of that name stays as it was. A failure to flush the
// folder after the merged file took its name leaves the new merged file,
// whole, under its name; it is still reported, and the message says so.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/durable_file.hpp"
#include "base/units.hpp"
#include "input/data_lines.hpp"
#include "run/multirun.hpp"
#include "run/multirun_state.hpp"
#include "s0.hpp"

namespace kalvo {

namespace {

enum class LineKind { Header, Title, End, Record };

LineKind classify(const std::string& line) {
  const Line72 word = FIRSTWORD(Line72(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 72))));
  const std::string_view w = word.trimmed();
  if (w == "Multiple") return LineKind::Header;
  if (w == "Run#" || w == "Run") return LineKind::Title;
  if (w == "The" || w.empty()) return LineKind::End;
  return LineKind::Record;
}

bool is_optimum_line(const std::string& line) {
  const Line72 word = FIRSTWORD(Line72(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 72))));
  return word.trimmed() == "The";
}

struct MergeFiles {
  std::string_view routine;
  int out_unit;
  int in_unit;
  std::string merged;
  // Run records a complete process file holds before its end: every run of
  // the process writes one.
  std::int32_t runs;
  // A component file of an optimum study ends its records one run early,
  // at the block that repeats the best run.
  bool optimum_block_ends_early;
};

// The stop of a merge: the merged file was not written, an earlier one of
// that name stays as it was.
[[noreturn]] void merge_fail(const MergeFiles& m, std::string_view what, std::string_view file,
                             std::string_view reason) {
  close_unit(m.in_unit);
  close_unit(m.out_unit);
  mrun::drop_merge();
  std::vector<std::string> lines{mrun::join({what, ": ", file})};
  if (!reason.empty()) lines.emplace_back(reason);
  lines.push_back(mrun::join({"Merged multiple run file ", m.merged,
                              " not written; an earlier file of that name is left as it was"}));
  mrun::fail(m.routine, lines);
}

void put(const MergeFiles& m, std::string_view text) {
  if (write_line(m.out_unit, trim_right(text)) != IoStatus::Ok)
    merge_fail(m, "Unable to write merged multiple run file", m.merged, io_failure_text());
}

// True when the file ends with a line feed, as every file the engine writes
// does: a last line without one was cut off.
bool ends_with_line_feed(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size <= 0) return false;
  in.seekg(size - 1);
  char last = 0;
  in.get(last);
  return in && last == '\n';
}

// Copies the run records of every process file into the merged file: the
// header and title from process 1 only, each record behind the rank text
// and `gap`; `keep` counts the records a process may give (0: all).
template <class Name>
void merge(const MergeFiles& m, const Name& process_file, std::string_view title_head,
           std::string_view gap, std::int32_t keep) {
  mrun::commit_merge();
  mrun::begin_merge(m.merged);
  const std::string part = mrun::pending_merge_part();
  const OpenStatus os = open_unit(m.out_unit, part, OpenMode::Replace);
  if (os != OpenStatus::Ok)
    merge_fail(m, "Unable to create merged multiple run file", m.merged, open_status_text(os));
  for (std::int32_t r = 1; r <= NRANKS; ++r) {
    const std::string file = process_file(r);
    const std::string rank = mrun::rank_text(r);
    const OpenStatus ps = open_unit(m.in_unit, file, OpenMode::Read);
    if (ps != OpenStatus::Ok)
      merge_fail(m, "Unable to open multiple run file to merge", file, open_status_text(ps));
    if (!ends_with_line_feed(file))
      merge_fail(m, "Multiple run file to merge is damaged", file,
                 "it is empty or its last line is cut off");
    std::string line;
    std::int32_t records = 0;
    bool header = false;
    bool title = false;
    bool optimum_end = false;  // the records end at the block of the repeated best run
    for (;;) {
      const IoStatus s = read_line(m.in_unit, line);
      if (s == IoStatus::EndOfFile) break;
      if (s != IoStatus::Ok)
        merge_fail(m, "Unable to read multiple run file to merge", file, read_failure_text(m.in_unit));
      if (line.size() > kMrunLine) line.resize(kMrunLine);
      const LineKind kind = classify(line);
      if (kind == LineKind::Header) header = true;
      if (kind == LineKind::Title) title = true;
      if (r >= 2 && (kind == LineKind::Header || kind == LineKind::Title)) continue;
      if (kind == LineKind::End) {
        optimum_end = is_optimum_line(line);
        // The empty line before the optimum block: the line after it tells.
        if (!optimum_end && read_line(m.in_unit, line) == IoStatus::Ok) optimum_end = is_optimum_line(line);
        break;
      }
      if (kind == LineKind::Header) {
        put(m, " Multiple Run Output File");
      } else if (kind == LineKind::Title) {
        std::string t(title_head);
        t += line;
        put(m, t);
      } else {
        ++records;
        if (keep > 0 && records == keep) break;
        std::string t = rank;
        t += gap;
        t += line;
        put(m, t);
      }
    }
    close_unit(m.in_unit);
    if (!header || !title)
      merge_fail(m, "Multiple run file to merge is damaged", file, "it has no header and title lines");
    const std::int32_t wanted = m.runs - (optimum_end && m.optimum_block_ends_early ? 1 : 0);
    if (records < wanted) {
      std::string why = std::to_string(records);
      why += records == 1 ? " run record found, " : " run records found, ";
      why += std::to_string(wanted);
      why += " expected";
      merge_fail(m, "Multiple run file to merge is incomplete", file, why);
    }
  }
  if (close_unit(m.out_unit) != IoStatus::Ok)
    merge_fail(m, "Unable to write merged multiple run file", m.merged, io_failure_text());
}

}  // namespace

void MRUNOMRG() {
  const std::string base = mrun::base_name(MRGCOMPNAME.view());
  const MergeFiles m{"MRUNOMRG", kMergeOutUnit, kMergeInUnit, mrun::join({base, ".out"}), NRUNS, true};
  merge(m, [&](std::int32_t r) { return mrun::join({base, "_", mrun::rank_text(r), ".out"}); }, "Rank#", "   ",
        0);
}

void MRUNXMRG(std::int32_t UNIT, std::string_view NAME) {
  // The registered name, as the recorder and the statistics form it.
  const std::string name = mrun::join({mrun::recorder_name(NAME), "_", mrun::two_digits(UNIT)});
  const MergeFiles m{"MRUNXMRG", CURUNIT + 1, CURUNIT + 2, mrun::join({name, ".out"}), NRUNS, false};
  merge(m, [&](std::int32_t r) { return mrun::join({name, "_", mrun::rank_text(r), ".out"}); }, "Rank#  ", "",
        LASTRUNREP == 1 ? NRUNS : 0);
}

namespace mrun {

namespace {

// The merged file waiting for its summary: its name, empty when none.
std::string g_pending;

}  // namespace

void begin_merge(std::string_view merged) { g_pending = merged; }

std::string pending_merge_part() { return g_pending.empty() ? std::string() : g_pending + ".part"; }

const std::string& pending_merge() { return g_pending; }

void commit_merge() {
  if (g_pending.empty()) return;
  const std::string file = g_pending;
  const std::string part = pending_merge_part();
  g_pending.clear();
  // Flushed to the disk before it takes the name: a failure there is a write
  // failure like any other, and leaves no new merged file behind (an earlier
  // one stays). Once it has the name, only the flush of the folder is left:
  // a failure there leaves the new merged file whole under its name, and is
  // reported all the same.
  const ReplaceResult r = replace_file(part, file);
  if (r.step == ReplaceStep::FlushFolder)
    fail("MRUNSTAT", {join({"Unable to flush the folder of merged multiple run file: ", file}),
                      io_failure_text(IoFailure{file, r.error}),
                      join({"Merged multiple run file ", file,
                            " is whole and keeps its name, but the folder holding it was not flushed to the disk"})});
  if (!r.ok())
    file_fail("MRUNSTAT", "Unable to write merged multiple run file", file,
              r.step == ReplaceStep::Rename ? std::string(std::strerror(r.error))
                                            : io_failure_text(IoFailure{file, r.error}));
}

void drop_merge() {
  if (g_pending.empty()) return;
  std::remove(pending_merge_part().c_str());
  g_pending.clear();
}

}  // namespace mrun

}  // namespace kalvo
