// Merge of the per-process multiple-run files of a parallel study into one
// file per kind, each run record led by the rank of its process.
#include <cstdint>
#include <string>
#include <string_view>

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

struct MergeFiles {
  std::string_view routine;
  int out_unit;
  int in_unit;
  std::string merged;
};

void put(const MergeFiles& m, std::string_view text) {
  if (write_line(m.out_unit, trim_right(text)) != IoStatus::Ok) {
    close_unit(m.in_unit);
    close_unit(m.out_unit);
    mrun::file_fail(m.routine, "Unable to write merged multiple run file", m.merged, "");
  }
}

// Copies the run records of every process file into the merged file: the
// header and title from process 1 only, each record behind the rank text
// and `gap`; `keep` counts the records a process may give (0: all).
template <class Name>
void merge(const MergeFiles& m, const Name& process_file, std::string_view title_head,
           std::string_view gap, std::int32_t keep) {
  const OpenStatus os = open_unit(m.out_unit, m.merged, OpenMode::Replace);
  if (os != OpenStatus::Ok)
    mrun::file_fail(m.routine, "Unable to create merged multiple run file", m.merged,
                    open_status_text(os));
  for (std::int32_t r = 1; r <= NRANKS; ++r) {
    const std::string file = process_file(r);
    const std::string rank = mrun::rank_text(r);
    const OpenStatus ps = open_unit(m.in_unit, file, OpenMode::Read);
    if (ps != OpenStatus::Ok) {
      close_unit(m.out_unit);
      mrun::file_fail(m.routine, "Unable to open multiple run file to merge", file,
                      open_status_text(ps));
    }
    std::string line;
    std::int32_t records = 0;
    for (;;) {
      const IoStatus s = read_line(m.in_unit, line);
      if (s == IoStatus::EndOfFile) break;
      if (s != IoStatus::Ok) {
        close_unit(m.in_unit);
        close_unit(m.out_unit);
        mrun::file_fail(m.routine, "Unable to read multiple run file to merge", file, "");
      }
      if (line.size() > kMrunLine) line.resize(kMrunLine);
      const LineKind kind = classify(line);
      if (r >= 2 && (kind == LineKind::Header || kind == LineKind::Title)) continue;
      if (kind == LineKind::End) break;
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
  }
  if (close_unit(m.out_unit) != IoStatus::Ok)
    mrun::file_fail(m.routine, "Unable to write merged multiple run file", m.merged, "");
}

}  // namespace

void MRUNOMRG() {
  const std::string base = mrun::base_name(MRGCOMPNAME.view());
  const MergeFiles m{"MRUNOMRG", kMergeOutUnit, kMergeInUnit, mrun::join({base, ".out"})};
  merge(m, [&](std::int32_t r) { return mrun::join({base, "_", mrun::rank_text(r), ".out"}); }, "Rank#", "   ",
        0);
}

void MRUNXMRG(std::int32_t UNIT, std::string_view NAME) {
  // The registered name, as the recorder and the statistics form it.
  const std::string name = mrun::join({mrun::recorder_name(NAME), "_", mrun::two_digits(UNIT)});
  const MergeFiles m{"MRUNXMRG", CURUNIT + 1, CURUNIT + 2, mrun::join({name, ".out"})};
  merge(m, [&](std::int32_t r) { return mrun::join({name, "_", mrun::rank_text(r), ".out"}); }, "Rank#  ", "",
        LASTRUNREP == 1 ? NRUNS : 0);
}

}  // namespace kalvo
