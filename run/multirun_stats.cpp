// Statistics of the multiple-run files: the one pass over the records that
// the component file and the record files share, and MRUNSTAT / MRUNXSTAT
// on the record files and the merged files. Also the helpers of the
// multiple-run files and the reset of their state.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/multirun.hpp"
#include "run/multirun_state.hpp"
#include "s0.hpp"

namespace kalvo {
namespace mrun {

// Negative ranks count as 0, and a thousands digit above 9 shows as 'A': 12 gives "0012" and 10234
// gives "A234".
std::string rank_text(std::int32_t rank) {
  std::string s;
  const std::int32_t r = std::max<std::int32_t>(rank, 0);
  const std::int32_t th = r / 1000;
  s.push_back(th > 9 ? 'A' : static_cast<char>('0' + th));
  s.push_back(static_cast<char>('0' + (r / 100) % 10));
  s.push_back(static_cast<char>('0' + (r / 10) % 10));
  s.push_back(static_cast<char>('0' + r % 10));
  return s;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// A name that is empty, or that starts with a blank or full stop, gives "", which MRUNOINI
// refuses.
std::string base_name(std::string_view name) {
  const std::size_t cut = name.find_first_of(" .");
  return std::string(cut == std::string_view::npos ? name : name.substr(0, cut));
}

std::string recorder_name(std::string_view name) {
  // Trailing blanks are removed before the cut, so 12 of the name's own characters are kept.
  std::string s(trim_right(name));
  if (s.size() > 12) s.resize(12);
  return s;
}

FixedText<20> record_name(std::string_view name) {
  std::string_view n = trim_right(name);
  if (n.size() > 18) n = n.substr(0, 18);
  return FixedText<20>(n);
}

// Every out-of-range call returns false; the warning is posted only in the first step, so once per
// run.
bool valid_number(std::int32_t K, std::int32_t max, std::string_view what) {
  if (K >= 1 && K <= max) return true;
  if (ISFIRSTSTEP) {
    std::string s = "Multiple run ";
    s += what;
    s += " number out of range (1 to ";
    s += std::to_string(max);
    s += "): ";
    s += std::to_string(K);
    POSTWARN(MSGID1, MSGID2, 1, s);
  }
  return false;
}

// The last two digits of the absolute value: 7 gives "07", 123 gives "23" and -5 gives "05".
std::string two_digits(std::int32_t unit) {
  const std::int32_t u = unit < 0 ? -unit : unit;
  std::string s;
  s.push_back(static_cast<char>('0' + (u / 10) % 10));
  s.push_back(static_cast<char>('0' + u % 10));
  return s;
}

void fail(std::string_view routine, const std::vector<std::string>& lines) {
  const int n = static_cast<int>(lines.size());
  for (int k = 0; k < n; ++k) {
    // A single line posts mode 1; of n lines, the first posts n, the last -1 and any between 0, so
    // three lines give 3, 0, -1.
    const int mode = n == 1 ? 1 : (k == 0 ? n : (k == n - 1 ? -1 : 0));
    POSTMSG(MSGID1, MSGID2, 2, mode, lines[static_cast<std::size_t>(k)]);
  }
  std::string name(routine);
  // The name is padded or cut to 12 characters for ABORTRUN.
  name.resize(12, ' ');
  ABORTRUN(name, 0);
}

void file_fail(std::string_view routine, std::string_view what, std::string_view file,
               std::string_view reason) {
  std::string first(what);
  first += ": ";
  first += file;
  std::vector<std::string> lines{first};
  // The reason becomes a second line only when it is not empty.
  if (!reason.empty()) lines.emplace_back(reason);
  fail(routine, lines);
}

namespace {

bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t'; }

// One number of a record: a real, or "(re,im)" taken as its magnitude.
bool next_value(std::string_view line, std::size_t& i, double& v) {
  while (i < line.size() && is_sep(line[i])) ++i;
  // If nothing is left after the separators, the value is missing.
  if (i >= line.size()) return false;
  if (line[i] == '(') {
    const std::size_t close = line.find(')', i);
    if (close == std::string_view::npos) return false;
    // Both parts start as not-a-number, so a part that is still not-a-number after the read counts
    // as unread.
    double re = std::numeric_limits<double>::quiet_NaN();
    double im = re;
    const std::string_view inner = line.substr(i + 1, close - i - 1);
    // A slash anywhere refuses the value before read_values sees it.
    if (inner.find('/') != std::string_view::npos) return false;
    if (!read_values(inner, re, im).ok() || std::isnan(re) || std::isnan(im)) return false;
    // (3,4) gives 5, and reading resumes after the bracket.
    v = std::sqrt(re * re + im * im);
    i = close + 1;
    return true;
  }
  std::size_t j = i;
  while (j < line.size() && !is_sep(line[j])) ++j;
  const std::string_view word = line.substr(i, j - i);
  i = j;
  if (word.find('/') != std::string_view::npos) return false;
  double x = std::numeric_limits<double>::quiet_NaN();
  if (!read_values(word, x).ok() || std::isnan(x)) return false;
  v = x;
  return true;
}

}  // namespace

bool read_records(int unit, int n, int lead, int ncol, StatInput& in) {
  in.n = n;
  in.ncol = ncol;
  // Record r, column c is stored at r * ncol + c; a negative n or ncol gives an empty store.
  in.v.assign(static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(ncol, 0)),
              0.0);
  std::string line;
  for (int r = 0; r < n; ++r) {
    if (read_line(unit, line) != IoStatus::Ok) return false;
    std::size_t i = 0;
    // Leading words are runs of non-separators; a line too short to hold them fails the read.
    for (int w = 0; w < lead; ++w) {  // the run number (and the rank): not used
      while (i < line.size() && is_sep(line[i])) ++i;
      if (i >= line.size()) return false;
      while (i < line.size() && !is_sep(line[i])) ++i;
    }
    // Text after the ncol-th value is not read.
    for (int c = 0; c < ncol; ++c)
      if (!next_value(line, i, in.v[static_cast<std::size_t>(r * ncol + c)])) return false;
  }
  return true;
}

bool write_summary(int unit, const StatInput& in, int ndiv, const SummaryLayout& layout) {
  const int n = in.n;
  const int nc = in.ncol;
  const double dn = n;
  std::vector<double> mn(static_cast<std::size_t>(nc), 1.0e30), mx(static_cast<std::size_t>(nc), -1.0e30),
      sum(static_cast<std::size_t>(nc), 0.0), sq(static_cast<std::size_t>(nc), 0.0);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < nc; ++c) {
      const double v = in.v[static_cast<std::size_t>(r * nc + c)];
      const auto k = static_cast<std::size_t>(c);
      mn[k] = std::min(mn[k], v);
      mx[k] = std::max(mx[k], v);
      sum[k] += v;
      sq[k] += v * v;
    }
  }
  std::vector<double> mean(static_cast<std::size_t>(nc)), sd(static_cast<std::size_t>(nc));
  // Values 1, 2, 3 give sum 6, squares 14, mean 2 and deviation sqrt((3 * 14 - 36) / (3 * 2)) = 1;
  // the max with 0 keeps rounding from giving a negative root.
  for (std::size_t k = 0; k < static_cast<std::size_t>(nc); ++k) {
    mean[k] = sum[k] / dn;
    // One run has no spread to estimate: not-a-number, as its formula gives.
    sd[k] = n > 1 ? std::sqrt(std::max(0.0, dn * sq[k] - sum[k] * sum[k]) / (dn * (dn - 1.0)))
                  : std::numeric_limits<double>::quiet_NaN();
  }

  bool ok = true;
  // Writing goes on after a failed line; ok keeps the failure for the result.
  auto put = [&](std::string_view s) { ok = write_line(unit, s) == IoStatus::Ok && ok; };
  // With trailing_blank a blank follows each value; otherwise one blank stands between values.
  auto values = [&](std::string_view label, const std::vector<double>& v) {
    std::string s(label);
    for (int c = 0; c < nc; ++c) {
      if (c > 0 && !layout.trailing_blank) s += ' ';
      put_g(s, v[static_cast<std::size_t>(c)], 16, 10);
      if (layout.trailing_blank) s += ' ';
    }
    put(s);
  };

  put("");
  std::string head = "Statistical Summary Based on ";
  head += fmt_i(n, 6);
  head += " Runs:";
  put(head);
  put(std::string(41, '-'));
  put(layout.heading);
  // The standard normal 98% quantile: a mean of 10 and a deviation of 1 give 2% and 98% levels of
  // 7.946 and 12.054.
  constexpr double kLevel = 2.053748941152;
  std::vector<double> lo(static_cast<std::size_t>(nc)), hi(static_cast<std::size_t>(nc));
  for (std::size_t k = 0; k < static_cast<std::size_t>(nc); ++k) {
    lo[k] = mean[k] - kLevel * sd[k];
    hi[k] = mean[k] + kLevel * sd[k];
  }
  values("Minimum:   ", mn);
  values("Maximum:   ", mx);
  values("Mean:      ", mean);
  values("Std Dev:   ", sd);
  values(" 2% Level: ", lo);
  values("98% Level: ", hi);

  // The divisions are equal steps from minimum to maximum: 0, 10 and ndiv 5 give edges 0, 2, 4, 6,
  // 8, 10. With ndiv 0 no values are counted and no rows are written.
  std::vector<double> edge(static_cast<std::size_t>(ndiv) + 1);
  std::vector<int> count(static_cast<std::size_t>(ndiv) + 1);
  for (int c = layout.first_table; c < nc; ++c) {
    const auto k = static_cast<std::size_t>(c);
    for (int j = 0; j <= ndiv && ndiv > 0; ++j)
      edge[static_cast<std::size_t>(j)] = mn[k] + (mx[k] - mn[k]) * j / ndiv;
    std::fill(count.begin(), count.end(), 0);
    for (int r = 0; r < n && ndiv > 0; ++r) {
      const double v = in.v[static_cast<std::size_t>(r * nc + c)];
      // A value counts where edge[j-1] <= v < edge[j]; the maximum matches none and counts in the
      // last division, so 10 goes to 5 and 2 goes to 2. Equal values all land in the last
      // division.
      int bin = ndiv;
      if (v < edge[0]) {
        bin = 1;
      } else {
        for (int j = 1; j <= ndiv; ++j) {
          if (edge[static_cast<std::size_t>(j) - 1] <= v && v < edge[static_cast<std::size_t>(j)]) {
            bin = j;
            break;
          }
        }
      }
      ++count[static_cast<std::size_t>(bin)];
    }
    put("");
    std::string title = "Probability Density Functions (%) for Variable ";
    // Tables are numbered from 1 at first_table and named from layout.names in order; a table
    // beyond the names has no name.
    title += std::to_string(c - layout.first_table + 1);
    title += ", ";
    const auto t = static_cast<std::size_t>(c - layout.first_table);
    if (t < layout.names.size()) title += layout.names[t];
    put(title);
    put(std::string(67, '-'));
    put("Centre of Range     Probability(%)   Cumulative Prob.(%)   100-Cumulative Prob.");
    int cum = 0;
    for (int j = 1; j <= ndiv; ++j) {
      const auto b = static_cast<std::size_t>(j);
      cum += count[b];
      const double cp = cum * 100.0 / dn;
      // Each row gives the division's centre, its share, the cumulative share and the rest; 3 of
      // 10 records give 30.
      const double row[4] = {(edge[b - 1] + edge[b]) / 2.0, count[b] * 100.0 / dn, cp, 100.0 - cp};
      std::string s;
      for (int q = 0; q < 4; ++q) {
        if (q > 0 && !layout.trailing_blank) s += "    ";
        put_g(s, row[q], 16, 10);
        if (layout.trailing_blank) s += "    ";
      }
      put(s);
    }
  }
  return ok;
}

void cut_back(const std::string& file, long long size) {
  // Only a longer file is shortened; errors from reading the size or resizing are ignored.
  if (size < 0) return;
  std::error_code ec;
  const std::uintmax_t now = std::filesystem::file_size(file, ec);
  if (!ec && now > static_cast<std::uintmax_t>(size))
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size), ec);
}

void warn_no_runs(std::string_view file) {
  std::string s = "No runs to summarise: statistics of ";
  s += file;
  s += " not written";
  POSTWARN(MSGID1, MSGID2, 1, s);
}

}  // namespace mrun

namespace {

using mrun::StatInput;

// MRUNSTAT and MRUNXSTAT under the routine name that their messages give.
void statistics(std::string_view routine, std::int32_t ALLRUNS, std::int32_t NFIX, std::int32_t N,
                std::int32_t UNIT, std::int32_t NDIV, std::int32_t MODE, std::string_view NAME) {
  // Statistics run only at the last step of the last run, and only for 1 to 10 columns.
  if (!(ISLASTRUN && ISLASTSTEP) || N < 1 || N > 10) return;
  // A recorder file is summarised only when the last run is not also the first.
  if (MODE == 1 && CURRUN == 1) return;

  std::string file;
  const std::string trimmed(trim_right(NAME));
  // MODE 1 names the recorder's file, adding "_RRRR" for ranks other than 0: NAME "volts", UNIT 7
  // and rank 3 give "volts_07_0003.out". MODE 0 uses the trimmed NAME; other modes use the
  // recorder name and unit without a rank.
  if (MODE == 1) {
    file = mrun::join({mrun::recorder_name(NAME), "_", mrun::two_digits(UNIT)});
    if (PROCRANK != 0) file += mrun::join({"_", mrun::rank_text(PROCRANK)});
    file += ".out";
  } else if (MODE == 0) {
    file = mrun::join({trimmed, ".out"});
  } else {
    file = mrun::join({mrun::recorder_name(NAME), "_", mrun::two_digits(UNIT), ".out"});
  }
  const bool comp_pending = MRGCOMP && !MRGCOMPSTAT;
  // Files other than a recorder's are summarised only while a merge is pending; otherwise a
  // console line is written and nothing more.
  if (MODE != 1 && !comp_pending && !MRGXTRA) {
    console_line("Undefined Situation in Extra Run File Statistics");
    return;
  }

  std::int32_t ndiv = NDIV;
  // NDIV 150 uses 100, and 0 or below uses 0, giving tables without rows; each case is warned.
  if (NDIV < 1 || NDIV > kMrunMaxDivs) {
    ndiv = std::clamp<std::int32_t>(NDIV, 0, kMrunMaxDivs);
    std::string s = "Number of probability density divisions out of range (1 to 100): ";
    s += std::to_string(NDIV);
    s += "; ";
    s += std::to_string(ndiv);
    s += " used for ";
    s += file;
    POSTWARN(MSGID1, MSGID2, 1, s);
  }

  const int unit = CURUNIT + 1;
  // A merged file waiting for its summary is still under its temporary name.
  const std::string path = MODE != 1 && file == mrun::pending_merge() ? mrun::pending_merge_part() : file;
  std::error_code ec;
  // A missing file stops the run, named by its final name even when the temporary name was the one
  // looked for.
  if (!std::filesystem::is_regular_file(path, ec))
    mrun::file_fail(routine, "Multiple run file for statistics not found", file, "");
  const OpenStatus os = open_unit(unit, path, OpenMode::Unknown);
  if (os != OpenStatus::Ok)
    mrun::file_fail(routine, "Unable to open multiple run file", file, open_status_text(os));
  auto read_fail = [&]() {
    close_unit(unit);
    mrun::fail(routine, {"Unable to write Multiple Run Statistics due to",
                         "an error during reading of multiple run output file!", mrun::join({"File: ", file})});
  };

  std::string header, title;
  if (read_line(unit, header) != IoStatus::Ok || read_line(unit, title) != IoStatus::Ok) read_fail();

  // Layout of the file: where the titles stand and how many words lead a
  // record; the number of records that count.
  int lead = 1;
  // ALLRUNS 0 leaves the last record out: NRUNS 10 counts 9, and the tenth must still be there as
  // one further line.
  std::int32_t n = NRUNS - (ALLRUNS == 0 ? 1 : 0);
  enum class Kind { Single, MergedExtra, MergedComp } kind = Kind::Single;
  // A pending component merge comes first and is marked as summarised, so a later call no longer
  // finds it pending.
  if (comp_pending && MODE != 1) {
    kind = Kind::MergedComp;
    MRGCOMPSTAT = true;
  } else if (MRGXTRA && MODE != 1) {
    kind = Kind::MergedExtra;
  }
  if (kind != Kind::Single) {
    lead = 2;
    // Merged records lead with the run number and rank; PROCRANK 4, NRUNS 10 and LASTRUNREP 1 give
    // 4 * 9 = 36 records.
    n = PROCRANK * (LASTRUNREP == 1 ? NRUNS - 1 : NRUNS);
  }

  StatInput in;
  if (!mrun::read_records(unit, std::max(n, 0), lead, N, in)) read_fail();
  if (ALLRUNS == 0) {
    std::string extra;
    if (read_line(unit, extra) != IoStatus::Ok) read_fail();
  }
  // With no records to count, the file is closed with a warning and gets no summary.
  if (n < 1) {
    close_unit(unit);
    mrun::warn_no_runs(file);
    return;
  }

  // Column titles, 17 characters each, read where the writers put them: a
  // recorder's title k from column 17k (7 further right in a merged file);
  // the merged component file's fields from column 15, 17 characters wide,
  // or 36 for a complex column (its first record shows which).
  auto field = [&](std::size_t from) {
    // Seventeen characters from the given column, padded with blanks where the title ends sooner.
    std::string t = from < title.size() ? title.substr(from, 17) : std::string();
    t.resize(17, ' ');
    return t;
  };
  std::vector<std::string> titles;
  if (kind == Kind::MergedComp) {
    std::string first;
    // Only the third line, the first record, must be read; the rewinds and the first two reads go
    // unchecked.
    rewind_unit(unit);
    read_line(unit, first);
    read_line(unit, first);
    if (read_line(unit, first) != IoStatus::Ok) read_fail();
    std::size_t at = 14;  // title column 15; the record's field starts 6 further
    for (int k = 0; k < N; ++k) {
      titles.push_back(field(at));
      const std::size_t rec = at + 6;
      // The character after a field's leading blank is '(' for a complex field: at 14 it is
      // character 21, and the next title then starts 36 further on instead of 17.
      at += (rec + 1 < first.size() && first[rec + 1] == '(') ? 36 : 17;
    }
    // Back to the place after the records for the summary.
    rewind_unit(unit);
    // The header, title, n records and any left-out record are read again: n 36 with ALLRUNS 0
    // reads 39 lines.
    for (int k = 0; k < 2 + n + (ALLRUNS == 0 ? 1 : 0); ++k)
      if (read_line(unit, first) != IoStatus::Ok) read_fail();
  } else {
    const std::size_t shift = kind == Kind::MergedExtra ? 7 : 0;
    // Title k starts at column 17k (17k - 1 counting from 0), and 7 columns further right in a
    // merged recorder file.
    for (int k = 1; k <= N; ++k) titles.push_back(field(static_cast<std::size_t>(17 * k - 1) + shift));
  }

  mrun::SummaryLayout layout;
  layout.heading = "    ";
  for (const std::string& t : titles) layout.heading += t;
  layout.trailing_blank = true;
  // The first NFIX columns, with NFIX clamped to 0..N, get no probability table.
  layout.first_table = std::clamp<std::int32_t>(NFIX, 0, N);
  for (int k = layout.first_table; k < N; ++k) {
    const std::string& t = titles[static_cast<std::size_t>(k)];
    // A merged component title is placed after three blanks; other titles are cut to 16
    // characters.
    layout.names.push_back(kind == Kind::MergedComp ? mrun::join({"   ", t}) : t.substr(0, 16));
  }
  // Where the summary starts: a summary that cannot be written whole is
  // taken out again, and the file keeps its run records alone.
  const long long records_end = unit_position(unit);
  const bool written = mrun::write_summary(unit, in, ndiv, layout);
  const IoStatus closed = close_unit(unit);
  if (!written || closed != IoStatus::Ok) {
    const std::string reason = io_failure_text();
    // The cut acts on the path written, which is the temporary name of a pending merge.
    mrun::cut_back(path, records_end);
    mrun::file_fail(routine, "Unable to write multiple run statistics to", file, reason);
  }
}

}  // namespace

void MRUNSTAT(std::int32_t ALLRUNS, std::int32_t NFIX, std::int32_t N, std::int32_t UNIT,
              std::int32_t NDIV, std::int32_t MODE, std::string_view NAME) {
  if (MODE == 1) {
    statistics("MRUNSTAT", ALLRUNS, NFIX, N, UNIT, NDIV, MODE, NAME);
    return;
  }
  // The merged file of the merge just done takes its name once its summary
  // is written; a stop on the way leaves no part of it behind, and an
  // earlier file of that name as it was.
  struct Pending {
    // Copies are deleted so that one object makes this call's single drop_merge.
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { mrun::drop_merge(); }
  } pending;
  statistics("MRUNSTAT", ALLRUNS, NFIX, N, UNIT, NDIV, MODE, NAME);
  // This runs after every return from statistics, early ones included; drop_merge follows as
  // pending leaves scope.
  mrun::commit_merge();
}

void MRUNXSTAT(const std::int32_t& NFIX, const std::int32_t& N, const std::int32_t& UNIT,
               const std::int32_t& NDIV, std::string_view NAME) {
  // LASTRUNREP 1 makes ALLRUNS 0, which leaves the last record out; MODE 1 makes this a recorder
  // file.
  statistics("MRUNXSTAT", LASTRUNREP == 1 ? 0 : 1, NFIX, N, UNIT, NDIV, 1, NAME);
}

// Read by MRUNXSTAT and by the merged record counts at the last run.
void MRUNXREP(const std::int32_t& IVAL) { LASTRUNREP = IVAL; }

void RESET_MULTIRUN_STATE() {
  // The open component file is closed and any pending merge dropped, so a new study starts with no
  // file open.
  if (mrun::S.file_open) close_unit(kMrunFileUnit);
  mrun::drop_merge();
  mrun::S = mrun::ComponentState{};
  MRUNSEED0 = 0;
  OPTRUN = 0;
  OPTVALR.fill(0.0);
  OPTVALI.fill(0);
  XTRATITLE = " Run#";
}

}  // namespace kalvo
