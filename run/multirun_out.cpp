// The multiple-run component's outputs: its file, the output recorders, the
// run records, the optimum run and the statistics after the last run.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/units.hpp"
#include "run/messages.hpp"
#include "run/multirun.hpp"
#include "run/multirun_state.hpp"
#include "s0.hpp"

namespace kalvo {

namespace {

using mrun::S;

// Routine names the stop messages give: MRUNOINI for the set-up checks and file creation, MRUNO
// for recording and writing.
constexpr std::string_view kOini = "MRUNOINI";
constexpr std::string_view kMruno = "MRUNO";

// An optimum study needs OPT 1 and at least two runs; the last run then repeats the best one, so
// only NRUNS - 1 records count.
bool optimum(std::int32_t OPT) { return OPT == 1 && NRUNS > 1; }

// An output number outside 1..6 has no held value: warned once per run.
bool valid_output(std::int32_t K) { return mrun::valid_number(K, kMrunMaxOuts, "output"); }

using mrun::record_name;

// Places text at the column position of a 360-character line (what does not
// fit is left out) and advances the position by its width.
template <std::size_t N>
void place(FixedText<N>& line, int& pos, std::string_view text) {
  // Characters past column N are dropped, but the position still advances by the full width: a
  // 17-character field at 355 keeps 5 characters, and later fields keep none.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(pos) + i;
    if (at < N) line[at] = text[i];
  }
  pos += static_cast<int>(text.size());
}

// Writes the lines that end a run (the header and title in the first run,
// the optimum block, the run's record) and passes them on to the file at
// once. Lines that do not all reach the file (a full disk, a file size
// limit) are taken out again, so that the file keeps the whole records of
// the earlier runs only (a file of the first run, which holds nothing else,
// is removed); then the run stops, naming the file.
void write_run_lines(std::span<const std::string_view> lines) {
  // The position before this run's lines; 0 means the file holds nothing from earlier runs.
  const int unit = kMrunFileUnit;
  const long long start = unit_position(unit);
  bool ok = true;
  // The write comes before "&& ok", so every line is still attempted after one fails.
  for (std::string_view line : lines) ok = write_line(unit, line) == IoStatus::Ok && ok;
  // Flushing makes buffered lines fail now, inside this run's check.
  ok = flush_unit(unit) == IoStatus::Ok && ok;
  if (ok) return;
  const std::string reason = io_failure_text();
  close_unit(unit);
  // Cleared so that neither the set-up nor RESET_MULTIRUN_STATE closes the unit again.
  S.file_open = false;
  // With start 0 the file held only this run's lines, so the whole file goes; otherwise it is cut
  // back to the end of the previous record.
  if (start == 0) {
    std::error_code ec;
    std::filesystem::remove(S.file_name, ec);
  } else {
    mrun::cut_back(S.file_name, start);
  }
  mrun::file_fail(kMruno, "Unable to write multiple run output file", S.file_name, reason);
}

// The statistics block after the last record, and the file closed.
void write_statistics(std::int32_t OPT, std::int32_t NVAR, std::int32_t NOUT, std::int32_t NDIV) {
  const bool opt = optimum(OPT);
  // With NRUNS 10 an optimum study counts 9 records, because the tenth repeats the best run;
  // otherwise all 10 count.
  const std::int32_t n = opt ? NRUNS - 1 : NRUNS;
  // Columns per record, variables first: NVAR 3 and NOUT 2 give 5 numbers after the run number.
  const int ncol = std::clamp<std::int32_t>(NVAR, 0, kMrunMaxVars) +
                   std::clamp<std::int32_t>(NOUT, 0, kMrunMaxOuts);
  const int unit = kMrunFileUnit;
  auto read_fail = [&]() {
    close_unit(unit);
    S.file_open = false;
    mrun::fail(kMruno, {"Unable to write Multiple Run Statistics due to",
                        "an error during reading of multiple run output file!",
                        mrun::join({"File: ", S.file_name})});
  };
  std::string skip;
  // Back to the start, then past the first run's header line and run title.
  if (rewind_unit(unit) != IoStatus::Ok) read_fail();
  for (int k = 0; k < 2; ++k)
    if (read_line(unit, skip) != IoStatus::Ok) read_fail();
  mrun::StatInput in;
  if (!mrun::read_records(unit, std::max(n, 0), 1, ncol, in)) read_fail();
  // The last optimum run wrote four lines after the counted records: a blank, the optimum
  // sentence, the title and the repeated record. Skipping them leaves the unit at the file's end.
  if (opt)
    for (int k = 0; k < 4; ++k)
      if (read_line(unit, skip) != IoStatus::Ok) read_fail();
  // n is below 1 only when NRUNS is, since an optimum study needs two runs; the file is then
  // closed with a warning and no summary.
  if (n < 1) {
    close_unit(unit);
    S.file_open = false;
    mrun::warn_no_runs(S.file_name);
    return;
  }

  // Where the summary starts: a summary that cannot be written whole is
  // taken out again, and the file keeps its run records alone.
  const long long records_end = unit_position(unit);

  mrun::SummaryLayout layout;
  layout.heading = std::string(trim_right(S.sum_title.view()));
  layout.trailing_blank = false;
  // The first NVAR columns are the varied variables, and they get no probability table.
  layout.first_table = std::clamp<std::int32_t>(NVAR, 0, kMrunMaxVars);
  // Output k's name is stored at column NVAR + k: with NVAR 3, the first table takes names[4].
  for (int k = 1; k <= ncol - layout.first_table; ++k)
    layout.names.emplace_back(S.names[static_cast<std::size_t>(layout.first_table + k)].view());
  // NDIV 0 leaves each table with its heading and no rows.
  const int ndiv = std::clamp<std::int32_t>(NDIV, 0, kMrunMaxDivs);
  bool ok = mrun::write_summary(unit, in, ndiv, layout);
  for (std::string_view line : {std::string_view(""),
                                std::string_view("Initial Seed Used in Random Number Generation")})
    ok = write_line(unit, line) == IoStatus::Ok && ok;
  ok = write_line(unit, std::string(45, '-')) == IoStatus::Ok && ok;
  ok = write_line(unit, "Initial Seed") == IoStatus::Ok && ok;
  ok = write_free(unit, MRUNSEED0) == IoStatus::Ok && ok;
  // The close can fail on buffered lines, so its status is checked together with ok.
  const IoStatus closed = close_unit(unit);
  S.file_open = false;
  if (!ok || closed != IoStatus::Ok) {
    const std::string reason = io_failure_text();
    // The file keeps its records; file_fail then stops the run.
    mrun::cut_back(S.file_name, records_end);
    mrun::file_fail(kMruno, "Unable to write multiple run output file", S.file_name, reason);
  }
}

}  // namespace

void MRUNOINI(const std::int32_t& NVAR, const std::int32_t& NOUT, const std::int32_t& NDIV,
              std::string_view NAME) {
  // Set-up runs once, at the first step of the first run; the file stays open across all later
  // runs.
  if (!(ISFIRSTSTEP && ISFIRSTRUN)) return;
  // The first failing check stops the run, so later limits are not reported with it.
  if (NVAR > kMrunMaxVars)
    mrun::fail(kOini, {"Too Many Multiple Run Variables! ", "Only Up To 6 Variables Allowed!"});
  if (NOUT > 0 && MASTERSLAVE == 1)
    mrun::fail(kOini, {"Multiple Run component in a Master project ",
                       "cannot be used to monitor outputs. Use mrun_extra ",
                       "component in Slave projects. "});
  if (NOUT > kMrunMaxOuts)
    mrun::fail(kOini, {"Too Many Multiple Run Output Variables! ", "Only Up To 6 Variables Allowed!"});
  if (NDIV > kMrunMaxDivs)
    mrun::fail(kOini, {"Too Many Probability Density Divisions! ", "Only Up To 100 are Allowed!"});
  // The name is cut at its first blank or full stop: "study.x" gives "study".
  const std::string base = mrun::base_name(NAME);
  if (base.empty()) mrun::fail(kOini, {"Multiple run output file name is blank."});
  S.file_name = base;
  // Rank 12 writes "study_0012.out"; rank 0 writes "study.out".
  if (PROCRANK != 0) S.file_name += mrun::join({"_", mrun::rank_text(PROCRANK)});
  S.file_name += ".out";
  // Only the highest rank of a run with several processes keeps the merge parameters; MRGCOMP
  // marks a component merge that still awaits its statistics.
  if (PROCRANK == NRANKS && NRANKS > 1) {
    MRGCOMPNAME = base;
    MRGNDIV = NDIV;
    MRGNVAR = NVAR;
    MRGNCOL = NVAR + NOUT;
    MRGCOMP = true;
  }
  if (S.file_open) close_unit(kMrunFileUnit);
  S.file_open = false;
  const OpenStatus os = open_unit(kMrunFileUnit, S.file_name, OpenMode::Unknown);
  if (os != OpenStatus::Ok)
    mrun::file_fail(kOini, "Unable to create multiple run output file", S.file_name,
                    open_status_text(os));
  S.file_open = true;
}

void MRUNOL(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const Logical& VALUE, std::string_view NAME) {
  // A K outside 1..6 is warned in the first step and ignored in every step.
  if (!valid_output(K)) return;
  std::int32_t& held = S.out_l[static_cast<std::size_t>(K)];
  // Each run restarts in its first step: the minimum starts at 1, so one false step brings it to
  // 0; the other modes start at 0.
  if (ISFIRSTSTEP) held = MODE == 1 ? 1 : 0;
  if (ENABLE == 1) {
    const std::int32_t x = VALUE ? 1 : 0;
    // MODE 0 keeps the last enabled value; 1 stays 1 only if every enabled step was true; 2 and 3
    // become 1 if any step was; 4 adds DELT per true step; any other mode gives 0.
    switch (MODE) {
      case 0: held = x; break;
      case 1: held = std::min(held, x); break;
      case 2:
      case 3: held = std::max(held, x); break;
      case 4: {
        // The sum is taken in double, truncated toward zero and clamped to the 32-bit range, so
        // the cast cannot overflow.
        const double sum = held + static_cast<double>(x) * x * DELT;
        held = static_cast<std::int32_t>(std::clamp(std::trunc(sum), -2147483648.0, 2147483647.0));
        break;
      }
      default: held = 0; break;
    }
  }
  if (ISLASTSTEP) {
    // Recorded as true only when held is exactly 1.
    mrun::record_field(OPT, OPTOUT, OPTMAX, K, 0, NVAR, NOUT, NDIV, held == 1, 0, 0.0, {}, NAME);
  }
}

void MRUNOI(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const std::int32_t& VALUE, std::string_view NAME) {
  if (!valid_output(K)) return;
  std::int32_t& held = S.out_i[static_cast<std::size_t>(K)];
  // The minimum starts at 400000000 and the maximum at -400000000; the other modes start at 0.
  if (ISFIRSTSTEP) held = MODE == 1 ? 400000000 : (MODE == 2 ? -400000000 : 0);
  if (ENABLE == 1) {
    const std::int32_t x = VALUE;
    switch (MODE) {
      case 0: held = x; break;
      case 1: held = std::min(held, x); break;
      case 2: held = std::max(held, x); break;
      case 3: {
        // The absolute value is taken in 64 bits, since -2147483648 has no 32-bit opposite, and
        // clamped to 2147483647 before the maximum.
        const long long m = x < 0 ? -static_cast<long long>(x) : x;
        held = static_cast<std::int32_t>(std::max<long long>(held, std::min<long long>(m, INT32_MAX)));
        break;
      }
      case 4: {
        // The square in 64 bits: a 32-bit product overflows above 46340.
        const long long sq = static_cast<long long>(x) * x;
        // For example, held 10, x 3 and DELT 0.5 give 14.5, which is kept as 14.
        const double sum = held + static_cast<double>(sq) * DELT;
        held = static_cast<std::int32_t>(std::clamp(std::trunc(sum), -2147483648.0, 2147483647.0));
        break;
      }
      default: break;
    }
  }
  if (ISLASTSTEP) {
    mrun::record_field(OPT, OPTOUT, OPTMAX, K, 1, NVAR, NOUT, NDIV, false, held, 0.0, {}, NAME);
  }
}

void MRUNOR(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const double& VALUE, std::string_view NAME) {
  if (!valid_output(K)) return;
  double& held = S.out_r[static_cast<std::size_t>(K)];
  // The peak (MODE 3) starts at 0, which no absolute value is below.
  if (ISFIRSTSTEP) held = MODE == 1 ? 1e30 : (MODE == 2 ? -1e30 : 0.0);
  if (ENABLE == 1) {
    const double x = VALUE;
    switch (MODE) {
      case 0: held = x; break;
      case 1: held = std::min(held, x); break;
      case 2: held = std::max(held, x); break;
      case 3: held = std::max(held, std::abs(x)); break;
      // Values 2 and 2 with DELT 0.1 sum to 0.8.
      case 4: held = held + x * x * DELT; break;
      default: break;
    }
  }
  if (ISLASTSTEP) {
    mrun::record_field(OPT, OPTOUT, OPTMAX, K, 2, NVAR, NOUT, NDIV, false, 0, held, {}, NAME);
  }
}

void MRUNOC(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& MODE, const std::int32_t& ENABLE,
            const std::complex<double>& VALUE, std::string_view NAME) {
  if (!valid_output(K)) return;
  const auto k = static_cast<std::size_t>(K);
  std::complex<double>& held_c = S.out_c[k];
  double& held = S.out_cr[k];
  if (ISFIRSTSTEP) {
    // Only MODE 0 sets the complex value; the other modes work on magnitudes in held, whose
    // maximum and peak start at 0.
    held_c = {};
    held = MODE == 1 ? 1e30 : 0.0;
  }
  if (ENABLE == 1) {
    const double re = VALUE.real();
    const double im = VALUE.imag();
    const double mag = std::sqrt(re * re + im * im);
    switch (MODE) {
      case 0: held_c = VALUE; break;
      case 1: held = std::min(held, mag); break;
      case 2:
      case 3: held = std::max(held, mag); break;
      // MODE 4 sums the real part of VALUE squared, times DELT: 1 + 2i adds -3 * DELT.
      case 4: held = held + (re * re - im * im) * DELT; break;
      default: break;
    }
  }
  if (ISLASTSTEP) {
    // MODE 0 records the complex value as kind 3; every other mode records held as a real.
    mrun::record_field(OPT, OPTOUT, OPTMAX, K, MODE == 0 ? 3 : 2, NVAR, NOUT, NDIV, false, 0, held, held_c, NAME);
  }
}

void MRUNO(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
           const std::int32_t& INDEX, const std::int32_t& KIND, const std::int32_t& NVAR,
           const std::int32_t& NOUT, const std::int32_t& NDIV, const Logical& LVAL,
           const std::int32_t& IVAL, const double& RVAL, const std::complex<double>& CVAL,
           std::string_view NAME) {
  if (!ISLASTSTEP) return;
  // The first recording call of the step starts the record.
  if (INDEX == -1 || (NVAR <= 0 && INDEX == 1)) {
    // Fields start at column 14; each is 17 characters wide, or 36 when complex.
    S.record.clear();
    int pos = 0;
    place(S.record, pos, fmt_i(CURRUN, 5));
    S.record_pos = 13;
    if (ISFIRSTRUN) {
      S.run_title.clear();
      S.sum_title.clear();
      int p = 0;
      place(S.run_title, p, "  Run #");
      // Names in the run title start at column 10, after "  Run #"; names in the summary title
      // start at column 7.
      S.run_title_pos = 9;
      S.sum_title_pos = 6;
    }
  }

  // The field.
  std::string field = " ";
  // KIND 2 and any unknown KIND write RVAL as a real.
  switch (KIND) {
    case 0: put_i(field, LVAL ? 1 : 0, 5); field.append(11, ' '); break;
    case 1: put_i(field, IVAL, 5); field.append(11, ' '); break;
    case 3:
      field += '(';
      put_g(field, CVAL.real(), 16, 10);
      field += ',';
      put_g(field, CVAL.imag(), 16, 10);
      field += ')';
      break;
    default: put_g(field, RVAL, 16, 10); break;
  }
  place(S.record, S.record_pos, field);

  if (ISFIRSTRUN) {
    std::string_view nm = trim_right(NAME);
    if (nm.size() > 15) nm = nm.substr(0, 15);
    // Variables (negative INDEX) take columns 1..6, and outputs follow them: with NVAR 2, variable
    // -2 is column 2 and output 1 is column 3.
    const int col = INDEX < 0 ? -INDEX : NVAR + INDEX;
    if (col >= 1 && col <= kMrunMaxVars + kMrunMaxOuts) S.names[static_cast<std::size_t>(col)] = nm;
    std::string title = fmt_a(nm, 17);
    // The title is padded or cut to the field's width, so both titles stay above their fields, 36
    // wide over a complex one.
    title.resize(field.size(), ' ');
    place(S.run_title, S.run_title_pos, title);
    place(S.sum_title, S.sum_title_pos, title);
  }

  // The last run repeats the optimum, so it takes no part in finding it.
  if (optimum(OPT) && CURRUN != NRUNS) {
    if (INDEX < 0 && -INDEX <= kMrunMaxVars) {
      const auto k = static_cast<std::size_t>(-INDEX);
      if (KIND == 1) {
        S.cur_i[k] = IVAL;
      } else {
        // Logicals count as 0 or 1 and complex values as their magnitudes, the same as for the
        // judged output below.
        S.cur_r[k] = KIND == 0 ? (LVAL ? 1.0 : 0.0) : (KIND == 3 ? std::abs(CVAL) : RVAL);
      }
    }
    if (INDEX == OPTOUT && INDEX > 0) {
      double v = RVAL;
      if (KIND == 0) v = LVAL ? 1.0 : 0.0;
      if (KIND == 1) v = IVAL;
      if (KIND == 3) v = std::sqrt(CVAL.real() * CVAL.real() + CVAL.imag() * CVAL.imag());
      // The first run is always best; OPTMAX 0 seeks the smallest value, any other OPTMAX the
      // largest, and a tie keeps the earlier run.
      const bool better = ISFIRSTRUN || (OPTMAX == 0 ? v < S.best : v > S.best);
      if (better) {
        S.best = v;
        OPTRUN = CURRUN;
        // The copy takes what this step's variable calls stored, so variables must be recorded
        // before output OPTOUT for it to hold this run's values.
        const int nv = std::clamp<std::int32_t>(NVAR, 0, kMrunMaxVars);
        for (int k = 1; k <= nv; ++k) {
          OPTVALI[static_cast<std::size_t>(k)] = S.cur_i[static_cast<std::size_t>(k)];
          OPTVALR[static_cast<std::size_t>(k)] = S.cur_r[static_cast<std::size_t>(k)];
        }
      }
    }
  }

  // The record is complete at output NOUT, or, with no outputs, at variable -NVAR: NVAR 3 and NOUT
  // 0 end at INDEX -3.
  const bool completes = NOUT > 0 ? INDEX == NOUT : (NVAR > 0 && INDEX == -NVAR);
  if (!completes) return;
  if (!S.file_open)
    mrun::fail(kMruno, {"Multiple run output file is not open: ",
                        "the component's file set-up (MRUNOINI) was not called."});
  // Each run's record reaches the file at the end of its run: a file that
  // cannot take it whole stops the study there, naming the file.
  std::string_view lines[6];
  // At most six lines: the header and title, three optimum lines, and the record.
  std::size_t n = 0;
  if (ISFIRSTRUN) {
    lines[n++] = " Multiple Run Output File";
    lines[n++] = trim_right(S.run_title.view());
  }
  std::string optimum_line;
  // These three lines and the record are the four lines that write_statistics skips.
  if (optimum(OPT) && CURRUN == NRUNS) {
    optimum_line = "The optimum occurred for run # ";
    optimum_line += fmt_i(OPTRUN, 6);
    optimum_line += " and has been repeated for the last run below:";
    lines[n++] = "";
    lines[n++] = optimum_line;
    lines[n++] = trim_right(S.run_title.view());
  }
  lines[n++] = trim_right(S.record.view());
  write_run_lines(std::span<const std::string_view>(lines, n));
  if (CURRUN == NRUNS) write_statistics(OPT, NVAR, NOUT, NDIV);
}

namespace mrun {

void record_field(std::int32_t OPT, std::int32_t OPTOUT, std::int32_t OPTMAX, std::int32_t index,
                  std::int32_t kind, std::int32_t NVAR, std::int32_t NOUT, std::int32_t NDIV, bool l,
                  std::int32_t i, double r, std::complex<double> c, std::string_view name) {
  // The values pass on unchanged; record_name cuts the name to 18 characters.
  const Logical lval = l;
  MRUNO(OPT, OPTOUT, OPTMAX, index, kind, NVAR, NOUT, NDIV, lval, i, r, c, record_name(name).view());
}

}  // namespace mrun

}  // namespace kalvo
