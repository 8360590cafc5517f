#pragma once
// State of the multiple-run routines, and the helpers their files share.
// Program-wide and kept from run to run; cleared by RESET_MULTIRUN_STATE.

#include <array>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.hpp"

namespace kalvo {

inline constexpr int kMrunMaxVars = 6;     // varied variables of the component
inline constexpr int kMrunMaxOuts = 6;     // recorded outputs of the component
inline constexpr int kMrunMaxDivs = 100;   // probability divisions
inline constexpr int kMrunFileUnit = 44;   // the component file, open across runs
inline constexpr int kMergeOutUnit = 45;   // merged component file
inline constexpr int kMergeInUnit = 46;    // process file being merged
inline constexpr std::size_t kMrunLine = 360;  // record and title lines

// Seed chosen by the set-up, reported after the statistics.
inline std::int32_t MRUNSEED0 = 0;
// Optimum study: the best run so far and its variable values (1..6).
inline std::int32_t OPTRUN = 0;
inline std::array<double, kMrunMaxVars + 1> OPTVALR{};
inline std::array<std::int32_t, kMrunMaxVars + 1> OPTVALI{};
// Title line of the recorder files: " Run#", then title k in columns 17k to
// 17k+15.
inline FixedText<186> XTRATITLE{" Run#"};

namespace mrun {

struct ComponentState {
  bool setup = false;  // an enabled MRUNVINI call was made
  std::array<double, kMrunMaxVars + 1> held_r{};
  std::array<std::int32_t, kMrunMaxVars + 1> held_i{};

  // The component file.
  std::string file_name;
  bool file_open = false;

  // The record and title lines under construction, and the number of
  // columns before the next field of each.
  FixedText<kMrunLine> record;
  FixedText<kMrunLine> run_title;
  FixedText<kMrunLine> sum_title;
  int record_pos = 0;
  int run_title_pos = 0;
  int sum_title_pos = 0;
  std::array<FixedText<20>, kMrunMaxVars + kMrunMaxOuts + 1> names{};  // 1..12

  // Held quantities of outputs 1..6 by recorder kind.
  std::array<std::int32_t, kMrunMaxOuts + 1> out_l{};
  std::array<std::int32_t, kMrunMaxOuts + 1> out_i{};
  std::array<double, kMrunMaxOuts + 1> out_r{};
  std::array<std::complex<double>, kMrunMaxOuts + 1> out_c{};
  std::array<double, kMrunMaxOuts + 1> out_cr{};

  // Optimum study: the best value so far, this run's variable values.
  double best = 0.0;
  std::array<double, kMrunMaxVars + 1> cur_r{};
  std::array<std::int32_t, kMrunMaxVars + 1> cur_i{};
};

inline ComponentState S;

// The four rank characters: thousands ("A" above 9), hundreds, tens, units.
std::string rank_text(std::int32_t rank);
// The parts one after another (built by appending).
std::string join(std::initializer_list<std::string_view> parts);
// NAME up to its first blank or full stop (all of it when it has neither).
std::string base_name(std::string_view name);
// NAME without trailing blanks, cut to its first 12 characters.
std::string recorder_name(std::string_view name);
// The unit number as two digits.
std::string two_digits(std::int32_t unit);
// The name of a variable or output as passed on to the record: its first 18
// characters (trailing blanks not counted) in a 20-character field.
FixedText<20> record_name(std::string_view name);
// The field of a variable or output (INDEX as MRUNO takes it) in the record
// of the run's last step, under its name cut by `record_name`: KIND 0 the
// logical L, 1 the integer I, 2 the real R, 3 the complex C.
void record_field(std::int32_t OPT, std::int32_t OPTOUT, std::int32_t OPTMAX, std::int32_t index,
                  std::int32_t kind, std::int32_t NVAR, std::int32_t NOUT, std::int32_t NDIV, bool l,
                  std::int32_t i, double r, std::complex<double> c, std::string_view name);
// A variable or output number K outside 1..MAX has no held value: false,
// warned once per run (WHAT is "variable" or "output").
bool valid_number(std::int32_t K, std::int32_t max, std::string_view what);

// Stops the run: an error message of the given lines (tags MSGID1, MSGID2),
// then the fatal stop naming ROUTINE.
[[noreturn]] void fail(std::string_view routine, const std::vector<std::string>& lines);
// A file that cannot be created, opened, written or closed.
[[noreturn]] void file_fail(std::string_view routine, std::string_view what, std::string_view file,
                            std::string_view reason);

// ---- the merged file under its temporary name -------------------------------

// A merge starts writing the merged file `merged` under its temporary name
// (pending_merge_part); it is the pending merge until committed or dropped.
void begin_merge(std::string_view merged);
// The name of the merged file waiting for its summary, empty when none.
const std::string& pending_merge();
// Its temporary name ("<merged>.part"), empty when none.
std::string pending_merge_part();
// The pending merged file takes its name (a failure stops the run, naming
// it); nothing when none is pending.
void commit_merge();
// The pending merged file is removed; an earlier file of its name stays.
void drop_merge();

// ---- the statistics pass shared by the component file and the record files

// Values of n records of ncol columns, record after record.
struct StatInput {
  int n = 0;
  int ncol = 0;
  std::vector<double> v;
};

// Reads n records from `unit` (each one line: `lead` leading words, then
// ncol numbers; a parenthesised pair counts as its magnitude). False when a
// record is missing or a value cannot be read.
bool read_records(int unit, int n, int lead, int ncol, StatInput& in);

// How a summary is laid out.
struct SummaryLayout {
  std::string heading;              // the line above the six rows
  bool trailing_blank = false;      // each value followed by a blank (else separated)
  int first_table = 0;              // first column (0-based) with a probability table
  std::vector<std::string> names;   // per table: the text after "Variable k, "
};

// Writes the summary of n records (n >= 1) and the probability tables of
// ndiv divisions (0..100) on `unit`. False when a write failed.
bool write_summary(int unit, const StatInput& in, int ndiv, const SummaryLayout& layout);

// Cuts the file back to `size` bytes when it is longer (a summary that
// could not be written whole); nothing when size is negative.
void cut_back(const std::string& file, long long size);

// The warning of a summary without runs to count.
void warn_no_runs(std::string_view file);

}  // namespace mrun
}  // namespace kalvo
