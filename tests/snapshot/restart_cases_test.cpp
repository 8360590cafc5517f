// Every case of tests/cases that runs by itself, restarted as a user
// restarts it: run from its case files to its finish time with numbered
// snapshots, then again from a snapshot at about half its finish time to
// the same finish time. The run from the snapshot must continue the
// uninterrupted run: every output channel at every step after the snapshot
// (the output interval is set to the time step in the map file of both
// runs), and the whole saved state at the finish time, where the restarted
// run writes a snapshot of its own to compare with the uninterrupted run's.
// The test prints a table of the cases, how each is compared and the largest
// difference found, and the list of the cases it does not restart, with the
// reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/console_capture.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kCases = fs::path(KALVO_BUILD_DIR) / "tests" / "cases";

// ---- the cases ----------------------------------------------------------------

// How the chatter removal of the case is taken. The first step of every
// run re-forms each subsystem's matrix (the run set-up starts MXINV at 1,
// also for a run from a snapshot), and every re-forming raises the chatter
// flag: with chatter removal on, the first step after the restart is taken
// as two half steps, which the uninterrupted run does not do at that
// instant. In a resistive network only that step's values change, and only
// where a source is evaluated at the half-step instants; in a network that
// holds energy (inductors, capacitors, the damping branches of machines)
// the half steps leave a different state behind.
enum class Chatter {
  AsGiven,     // the case's own setting; every restarted step compared
  SecondStep,  // the case's own setting; compared from the second restarted step
  Off,         // "REMOVE_CHATTER = NO" in the map file of both runs
};

// A value of the saved state that is allowed to differ: element `element`
// (from 1) of the block under the label that begins with `label`.
struct Allowed {
  const char* label;
  int element;
};

struct RestartCase {
  const char* name;  // folder of tests/cases, and kalvo_case_<name>
  // The uninterrupted run writes `snapshots` snapshots at equal intervals,
  // the last at the finish time; the restart starts from snapshot `from`.
  int snapshots = 2;
  int from = 1;
  Chatter chatter = Chatter::AsGiven;
  const char* half_step = "";  // what the half steps would change
  std::vector<Allowed> allowed = {};
  const char* why = "";  // why the values in `allowed` differ
  // Files the case reads besides its map and page files, written into the
  // case's folder; `up` puts them one folder above it.
  std::vector<std::pair<const char*, const char*>> files = {};
  bool up = false;
  const char* note = "";  // printed in the table
  // When given, the time step of both runs in place of the map file's, and
  // the finish time `steps` of them.
  const char* time_step = "";
  long steps = 0;
  // Dimensions and parameters set in the map file of both runs, lines put
  // in it before its first "MAP:" entry, and lines put in every page file
  // before its "DATADSD:" section.
  std::vector<std::pair<const char*, const char*>> dimensions = {};
  std::vector<std::pair<const char*, const char*>> parameters = {};
  const char* sections = "";
  const char* page_sections = "";
};

// The sampled-data file of the file-source cases.
const std::pair<const char*, const char*> kRamp{"ramp.txt", "time series of the test\n10\n20\n30\n40\n50\n"};
// The file-source model keeps the input unit of its open file in its slice:
// a run from the case files opens the file a second time on its second step
// and keeps that unit, a run from a snapshot opens it once on its first step.
const std::vector<Allowed> kFileUnits = {{"!STORI:", 1}, {"!STORI:", 4}};
const char* const kFileUnit = "STORI 1 and 4, the input units of the two open files";
// The scanner's slice holds the phases of all its harmonics; those of
// harmonics whose magnitude is rounding noise (all but the third of a pure
// 150 Hz cosine, magnitudes near 1e-13) follow the noise.
const std::vector<Allowed> kNoisePhases = {{"!STOR:", 76}, {"!STOR:", 77}, {"!STOR:", 79},
                                           {"!STOR:", 80}, {"!STOR:", 81}, {"!STOR:", 82}};
const char* const kNoisePhase = "STOR 76, 77, 79 to 82, the phases of the harmonics of noise magnitude";

const std::vector<RestartCase>& Cases() {
  static const std::vector<RestartCase> cases = {
      {.name = "control_blocks"},
      {.name = "counter", .snapshots = 3},
      {.name = "divider", .snapshots = 3, .from = 2},
      {.name = "fd_lines"},
      {.name = "grid_timers", .snapshots = 6, .from = 3},
      {.name = "file_source", .allowed = kFileUnits, .why = kFileUnit, .files = {kRamp}},
      {.name = "file_source_up", .allowed = kFileUnits, .why = kFileUnit, .files = {kRamp}, .up = true},
      {.name = "line_pair"},
      {.name = "machines", .chatter = Chatter::Off, .half_step = "the damping branches' history"},
      {.name = "nameplate_faults"},
      {.name = "nameplate_ratio"},
      {.name = "nth_order"},
      // From 0.016 s: the scanner's sample instants, sums of 1.25 ms read back
      // to 16 digits, fall on steps and must be taken on the same steps.
      {.name = "online_fft", .snapshots = 5, .from = 2, .allowed = kNoisePhases, .why = kNoisePhase},
      {.name = "power_meter"},
      // From 0.04 s, while the diode conducts.
      {.name = "rectifier",
       .snapshots = 5,
       .from = 2,
       .chatter = Chatter::SecondStep,
       .half_step = "the load voltage, the source being evaluated at the half-step instants"},
      {.name = "rl_ladder"},
      {.name = "saturable_core"},
      {.name = "source_variants"},
      {.name = "spread_page"},
      {.name = "study", .snapshots = 3, .note = "a study of 4 runs: each run of the restart starts from the snapshot"},
      {.name = "subsystem_pages"},
      {.name = "three_phase_source"},
      {.name = "turns_ratio"},
      {.name = "two_pages", .chatter = Chatter::Off, .half_step = "the history of its inductors and capacitors"},
      {.name = "two_subsystems"},
  };
  return cases;
}

struct NotRestarted {
  const char* name;
  const char* reason;
};

const std::vector<NotRestarted>& NotRestartedCases() {
  static const std::vector<NotRestarted> cases = {
      {"cosim", "exchanges values with another simulator over the message bus every step: runs only with its peer"},
      {"kni_end", "one end of a line shared with another engine process: runs only with the process of the other end"},
      {"counter_limits", "bad block data: stops in its begin pass, before any snapshot"},
      {"drift", "a model whose slice changes size: stops on its second step"},
      {"online_fft_rate", "bad scanner data: stops when its first sample is due"},
      {"online_fft_size", "bad scanner data: stops on its first step"},
      {"q3ph2_ground", "a reactive-power meter at ground: stops on its first step"},
      {"scale_points", "bad block data: stops in its begin pass"},
      {"table_order", "an x-y table out of order: stops in its begin pass"},
  };
  return cases;
}

// ---- map files -----------------------------------------------------------------

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The text after "=" of a map-file line whose keyword is `key`.
std::optional<std::string> KeyValue(const std::string& line, const std::string& key) {
  const std::string t = Trim(line);
  const std::size_t eq = t.find('=');
  if (eq == std::string::npos || Trim(t.substr(0, eq)) != key) return std::nullopt;
  return Trim(t.substr(eq + 1));
}

// The value of the first line of the map file with keyword `key`.
std::string MapValue(const std::string& map, const std::string& key) {
  for (const std::string& line : test::SplitLines(map))
    if (const auto v = KeyValue(line, key)) return *v;
  return "";
}

// The map file with `key = value` among its parameters (or the entries of
// another section): its line replaced when the map file has one, added
// after the section's key otherwise.
std::string MapWith(const std::string& map, const std::string& key, const std::string& value,
                    const std::string& section = "PARAMETERS:") {
  const bool has = !MapValue(map, key).empty();
  std::string out;
  bool done = false;
  for (const std::string& line : test::SplitLines(map)) {
    const bool replace = !done && KeyValue(line, key).has_value();
    out += replace ? key + " = " + value + "\n" : line + "\n";
    done = done || replace;
    if (!done && !has && Trim(line) == section) {
      out += key + " = " + value + "\n";
      done = true;
    }
  }
  return out;
}

// Console answers, one a line.
std::string Answers(std::initializer_list<std::string> answers) {
  std::string a;
  for (const std::string& x : answers) a += x + "\n";
  return a;
}

// The end of a run's console output, where its messages are.
std::string Tail(const std::string& out) {
  const Lines lines = test::SplitLines(out);
  std::string t;
  for (std::size_t k = lines.size() > 12 ? lines.size() - 12 : 0; k < lines.size(); ++k) t += lines[k] + "\n";
  return t;
}

std::string Number(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// ---- output channels -------------------------------------------------------------

// The records of a text output file by step number: the channel values
// after the time column.
std::map<long, std::vector<double>> Records(const fs::path& file, double dt) {
  std::map<long, std::vector<double>> out;
  const Lines lines = test::SplitLines(test::ReadText(file));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    std::vector<double> v;
    std::string field;
    while (in >> field) v.push_back(std::strtod(field.c_str(), nullptr));
    if (v.empty()) continue;
    const long step = std::lround(v[0] / dt);
    out[step] = std::vector<double>(v.begin() + 1, v.end());
  }
  return out;
}

struct Comparison {
  long values = 0;     // values compared
  double worst = 0.0;  // largest difference, relative to its scale
  std::string first;   // the first difference beyond the tolerance
};

// Every channel of the records of steps first..last of the restarted run
// against the records of the same steps of the uninterrupted run. A
// difference counts relative to the value's magnitude plus the channel's
// largest magnitude, so that a channel passing through zero is measured on
// its own scale; a channel that is only numerical noise (below 1e-5 of the
// case's largest channel) is measured on that floor.
Comparison CompareChannels(const fs::path& dir, double dt, long first, long last, double tol) {
  Comparison c;
  for (int file = 1;; ++file) {
    char full_name[32], rest_name[32];
    std::snprintf(full_name, sizeof full_name, "full_%02d.out", file);
    std::snprintf(rest_name, sizeof rest_name, "rest_%02d.out", file);
    if (!fs::exists(dir / full_name)) {
      if (fs::exists(dir / rest_name) && c.first.empty()) c.first = std::string(rest_name) + " has no counterpart";
      break;
    }
    const auto full = Records(dir / full_name, dt);
    const auto rest = Records(dir / rest_name, dt);
    if (full.empty()) continue;
    const std::size_t channels = full.begin()->second.size();
    std::vector<double> peak(channels, 0.0);
    for (const auto& [step, v] : full)
      for (std::size_t k = 0; k < channels && k < v.size(); ++k) peak[k] = std::max(peak[k], std::fabs(v[k]));
    const double floor = 1e-5 * *std::max_element(peak.begin(), peak.end());
    for (long step = first; step <= last; ++step) {
      const auto r = rest.find(step);
      const auto f = full.find(step);
      if (r == rest.end() || f == full.end() || r->second.size() != channels || f->second.size() != channels) {
        if (c.first.empty()) c.first = std::string(rest_name) + ": no record of step " + std::to_string(step);
        continue;
      }
      for (std::size_t k = 0; k < channels; ++k) {
        const double want = f->second[k], got = r->second[k];
        const double scale = std::fabs(want) + std::max(peak[k], floor);
        const double d = scale > 0.0 ? std::fabs(got - want) / scale : std::fabs(got - want);
        ++c.values;
        c.worst = std::max(c.worst, d);
        if (d > tol && c.first.empty()) {
          c.first = std::string(rest_name) + " channel " + std::to_string(k + 1) + " at step " + std::to_string(step) +
                    ": " + Number(got) + " where the uninterrupted run has " + Number(want);
        }
      }
    }
  }
  return c;
}

// The records of the restarted run's first output file.
long RecordCount(const fs::path& dir, double dt) {
  return fs::exists(dir / "rest_01.out") ? static_cast<long>(Records(dir / "rest_01.out", dt).size()) : 0;
}

// ---- the saved state ---------------------------------------------------------------

bool AsNumber(const std::string& token, double& x) {
  if (token.empty()) return false;
  char* end = nullptr;
  x = std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size();
}

// The tokens of a record: complex values "(re,im)" become two tokens.
std::vector<std::string> Tokens(std::string line) {
  for (char& ch : line)
    if (ch == '(' || ch == ')' || ch == ',') ch = ' ';
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// A key line of the snapshot: its first word ends in ":".
bool IsKey(const std::string& t) {
  const std::string first = t.substr(0, t.find(' '));
  return !first.empty() && first.back() == ':';
}

// A label, comment or key line of the snapshot (blank, "!..." or a key):
// it starts a block of values.
bool IsLabel(const std::string& line) {
  const std::string t = Trim(line);
  return t.empty() || t[0] == '!' || IsKey(t);
}

// A line that opens a section of the snapshot: a "!***" heading or a key.
bool IsSection(const std::string& line) {
  const std::string t = Trim(line);
  return t.rfind("!***", 0) == 0 || IsKey(t);
}

// The largest magnitude of the numbers of records from..to (not included).
double LargestOf(const Lines& lines, std::size_t from, std::size_t to) {
  double m = 0.0;
  for (std::size_t k = from; k < to; ++k)
    for (const std::string& t : Tokens(lines[k])) {
      double x = 0.0;
      if (AsNumber(t, x)) m = std::max(m, std::fabs(x));
    }
  return m;
}

// Record i of the restarted run's snapshot against the uninterrupted run's.
std::string RecordDiffers(std::size_t i, const std::string& got, const std::string& want) {
  return "record " + std::to_string(i + 1) + ": \"" + got + "\" where the uninterrupted run has \"" + want + "\"";
}

// The two snapshot files value by value: texts must be equal, numbers equal
// within the tolerance relative to the value's magnitude plus the scale of
// its block (the values between two labels). Values near numerical noise
// (a current of 1e-17 A where the network is at rest) are measured against
// a floor: 1e-3 of the largest magnitude under the same label anywhere in
// the file (the same array of the other subsystems), or 1e-5 of the largest
// magnitude of its section (a subsystem's branch data, node data, ...). The
// dimension report compares only its "Used" column: a run from the case
// files allocates with spare margins, a run from a snapshot without them.
Comparison CompareStates(const std::string& full_text, const std::string& rest_text,
                         const std::vector<Allowed>& allowed, double tol) {
  Comparison c;
  const Lines full = test::SplitLines(full_text);
  const Lines rest = test::SplitLines(rest_text);
  if (full.size() != rest.size()) {
    c.first = "the snapshots have " + std::to_string(full.size()) + " and " + std::to_string(rest.size()) + " records";
    return c;
  }
  // Scales of the uninterrupted run's file: of each record's block, label
  // and section.
  std::vector<double> block(full.size(), 0.0), section(full.size(), 0.0);
  std::vector<std::string> label(full.size());
  std::map<std::string, double> label_scale;
  std::string current;
  for (std::size_t i = 0; i < full.size();) {
    if (IsLabel(full[i])) {
      current = Trim(full[i]);
      label[i] = current;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < full.size() && !IsLabel(full[end])) ++end;
    const double m = LargestOf(full, i, end);
    for (std::size_t k = i; k < end; ++k) {
      block[k] = m;
      label[k] = current;
    }
    label_scale[current] = std::max(label_scale[current], m);
    i = end;
  }
  for (std::size_t i = 0; i < full.size();) {
    std::size_t end = i + 1;
    while (end < full.size() && !IsSection(full[end])) ++end;
    const double m = LargestOf(full, i, end);
    for (std::size_t k = i; k < end; ++k) section[k] = m;
    i = end;
  }
  bool in_dimensions = false;
  std::string block_label;
  int element = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    const std::string t = Trim(full[i]);
    if (t.rfind("DIMENSIONS:", 0) == 0) in_dimensions = true;
    if (t.rfind("PARAMETERS:", 0) == 0) in_dimensions = false;
    if (IsLabel(full[i])) {
      block_label = t;
      element = 0;
      if (full[i] != rest[i] && c.first.empty()) c.first = RecordDiffers(i, rest[i], full[i]);
      continue;
    }
    std::vector<std::string> a = Tokens(full[i]);
    std::vector<std::string> b = Tokens(rest[i]);
    if (in_dimensions && a.size() == 4 && b.size() == 4 && a[1] == "=") {
      a.pop_back();  // the allocated size
      b.pop_back();
    }
    if (a.size() != b.size()) {
      if (c.first.empty()) c.first = RecordDiffers(i, rest[i], full[i]);
      continue;
    }
    const double scale = std::max({block[i], 1e-3 * label_scale[label[i]], 1e-5 * section[i]});
    for (std::size_t k = 0; k < a.size(); ++k) {
      double x = 0.0, y = 0.0;
      const bool numbers = AsNumber(a[k], x) && AsNumber(b[k], y);
      if (numbers) {
        ++element;
        const auto is_allowed = [&](const Allowed& al) {
          return block_label.rfind(al.label, 0) == 0 && element == al.element;
        };
        if (std::any_of(allowed.begin(), allowed.end(), is_allowed)) continue;
      } else {
        if (a[k] != b[k] && c.first.empty()) c.first = RecordDiffers(i, rest[i], full[i]);
        continue;
      }
      ++c.values;
      const double s = std::fabs(x) + scale;
      const double d = s > 0.0 ? std::fabs(x - y) / s : std::fabs(x - y);
      c.worst = std::max(c.worst, d);
      if (d > tol && c.first.empty())
        c.first = "under \"" + label[i] + "\", " + RecordDiffers(i, rest[i], full[i]);
    }
  }
  return c;
}

// ---- one restart ----------------------------------------------------------------------

struct Outcome {
  std::string problem;  // empty when both runs ended normally
  double finish = 0.0, from_time = 0.0;
  long from_step = 0, last_step = 0, records = 0;
  double first_step = 0.0;  // the first restarted step's largest difference, when not compared
  bool channels_written = false;  // the case has output channels
  Comparison channels, state;
};

// The case restarted in a scratch folder; `inspect`, when given, sees the
// folder with the output files of both runs before it goes.
Outcome Restart(const RestartCase& rc, double tol,
                const std::function<void(const fs::path&, const Outcome&)>& inspect = {}) {
  Outcome o;
  const fs::path built = kCases / rc.name;
  test::ScratchFolder folder;
  fs::path dir = folder.path();
  if (rc.up) {
    dir /= "run";
    fs::create_directory(dir);
  }
  for (const auto& [name, text] : rc.files) std::ofstream(rc.up ? folder.path() / name : dir / name) << text;
  std::string map_name;
  for (const auto& e : fs::directory_iterator(built)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".map") map_name = e.path().filename().string();
    if (ext == ".map" || ext == ".dta") fs::copy_file(e.path(), dir / e.path().filename());
    if (ext == ".dta" && *rc.page_sections != '\0') {
      std::string page = test::ReadText(dir / e.path().filename());
      page.insert(page.find("DATADSD:"), rc.page_sections);
      std::ofstream(dir / e.path().filename()) << page;
    }
  }
  std::string map = test::ReadText(dir / map_name);
  if (*rc.time_step != '\0') {
    map = MapWith(map, "TIME_STEP", rc.time_step);
    map = MapWith(map, "FINISH_TIME", Number(static_cast<double>(rc.steps) * std::strtod(rc.time_step, nullptr)));
  }
  const std::string dt_text = MapValue(map, "TIME_STEP");
  const double dt = std::strtod(dt_text.c_str(), nullptr);
  o.finish = std::strtod(MapValue(map, "FINISH_TIME").c_str(), nullptr);
  map = MapWith(map, "PRINT_STEP", dt_text);
  if (rc.chatter == Chatter::Off) map = MapWith(map, "REMOVE_CHATTER", "NO");
  for (const auto& [key, value] : rc.dimensions) map = MapWith(map, key, value, "DIMENSIONS:");
  for (const auto& [key, value] : rc.parameters) map = MapWith(map, key, value);
  if (*rc.sections != '\0') map.insert(map.find("\nMAP:") + 1, rc.sections);
  if (rc.snapshots > 10 || rc.from < 1 || rc.from >= rc.snapshots) {
    o.problem = "snapshots are numbered 01 to 10, and the restart takes one before the last";
    return o;
  }
  std::ofstream(dir / map_name) << map;

  o.last_step = std::lround(o.finish / dt);
  const long every = o.last_step / rc.snapshots;
  if (!(dt > 0.0) || every * rc.snapshots != o.last_step) {
    o.problem = "the finish time is not " + std::to_string(rc.snapshots) + " equal whole numbers of steps";
    return o;
  }
  o.from_step = every * rc.from;
  o.from_time = static_cast<double>(o.from_step) * dt;
  const double rest_time = static_cast<double>(o.last_step - o.from_step) * dt;
  const std::string program = (built / (std::string("kalvo_case_") + rc.name)).string();

  // From the case files: snapshots to numbered files mid_01 ... every
  // `every` steps, output file "full".
  const test::ConsoleRun full =
      test::RunInConsole(program, dir,
                         Answers({"0",                                       // from the case files
                                  "-2", Number(static_cast<double>(every) * dt), "mid",  // numbered snapshots
                                  map_name, "1",                             // map file, one run
                                  "1", "full",                               // output file
                                  "0", "0"}));                               // no plot, no substitutions
  char from_name[16], last_name[16];
  std::snprintf(from_name, sizeof from_name, "mid_%02d", rc.from);
  std::snprintf(last_name, sizeof last_name, "mid_%02d.snp", rc.snapshots);
  if (full.exit_code != 0 || !fs::exists(dir / (std::string(from_name) + ".snp"))) {
    o.problem = "the run from the case files ended with " +
                (full.exit_code ? "exit code " + std::to_string(*full.exit_code) : std::string("a kill")) + ":\n" +
                Tail(full.out);
    return o;
  }
  // From the snapshot to the same finish time, with a snapshot "end" there,
  // output file "rest".
  const test::ConsoleRun rest =
      test::RunInConsole(program, dir,
                         Answers({"1",                              // from a snapshot
                                  "1", Number(rest_time), "end",   // one snapshot, at the finish time
                                  "0", "1",                         // time not re-labelled, one run
                                  "1", "rest",                      // output file
                                  "0",                              // no plot
                                  from_name, Number(rest_time),     // the snapshot, the time to run on
                                  "0"}));                           // no substitutions
  if (rest.exit_code != 0 || !fs::exists(dir / "end.snp")) {
    o.problem = "the run from the snapshot ended with " +
                (rest.exit_code ? "exit code " + std::to_string(*rest.exit_code) : std::string("a kill")) + ":\n" +
                Tail(rest.out);
    return o;
  }
  o.channels_written = fs::exists(dir / "full_01.out");
  o.records = RecordCount(dir, dt);
  const long first = o.from_step + (rc.chatter == Chatter::SecondStep ? 2 : 1);
  o.channels = CompareChannels(dir, dt, first, o.last_step, tol);
  if (rc.chatter == Chatter::SecondStep)
    o.first_step = CompareChannels(dir, dt, o.from_step + 1, o.from_step + 1, tol).worst;
  o.state = CompareStates(test::ReadText(dir / last_name), test::ReadText(dir / "end.snp"), rc.allowed, tol);
  if (inspect) inspect(dir, o);
  return o;
}

std::string How(const RestartCase& rc, const Outcome& o) {
  std::string how;
  switch (rc.chatter) {
    case Chatter::AsGiven: how = "as given"; break;
    case Chatter::SecondStep: {
      char first[16];
      std::snprintf(first, sizeof first, "%.1e", o.first_step);
      how = std::string("from the second restarted step: the first (") + first + ") is two half steps, which change " +
            rc.half_step;
      break;
    }
    case Chatter::Off:
      how = std::string("chatter removal off: the first restarted step would be two half steps, which change ") +
            rc.half_step;
      break;
  }
  if (!o.channels_written) how += "; no output channels: state only";
  if (!rc.allowed.empty()) {
    how += "; state except ";
    how += rc.why;
  }
  if (*rc.note != '\0') {
    how += "; ";
    how += rc.note;
  }
  return how;
}

// ---- the tests ------------------------------------------------------------------------

// The tables name every case of tests/cases, once.
TEST(RestartCases, EveryCaseIsListed) {
  std::multiset<std::string> listed;
  for (const RestartCase& rc : Cases()) listed.insert(rc.name);
  for (const NotRestarted& n : NotRestartedCases()) listed.insert(n.name);
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(fs::path(KALVO_TEST_DATA_DIR) / "cases"))
    if (e.is_directory()) folders.insert(e.path().filename().string());
  for (const std::string& f : folders) EXPECT_EQ(listed.count(f), 1u) << f;
  for (const std::string& l : listed) EXPECT_EQ(folders.count(l), 1u) << l;
}

// Every case restarted from about half its finish time continues the
// uninterrupted run to 1e-9.
TEST(RestartCases, EveryCaseContinuesTheUninterruptedRun) {
  constexpr double kTol = 1e-9;
  std::printf("\nRestart of every case from a snapshot, compared with the uninterrupted run (tolerance %.0e)\n", kTol);
  std::printf("%-19s %8s %9s %7s %9s %10s %9s %10s  %s\n", "case", "finish", "snapshot", "records", "channels",
              "largest", "state", "largest", "how");
  for (const RestartCase& rc : Cases()) {
    SCOPED_TRACE(rc.name);
    const Outcome o = Restart(rc, kTol);
    if (!o.problem.empty()) {
      std::printf("%-19s %s\n", rc.name, "FAILED to run");
      ADD_FAILURE() << o.problem;
      continue;
    }
    if (o.channels_written) {
      std::printf("%-19s %8.4g %9.4g %7ld %9ld %10.2e %9ld %10.2e  %s\n", rc.name, o.finish, o.from_time, o.records,
                  o.channels.values, o.channels.worst, o.state.values, o.state.worst, How(rc, o).c_str());
      EXPECT_EQ(o.records, o.last_step - o.from_step);
    } else {
      std::printf("%-19s %8.4g %9.4g %7s %9s %10s %9ld %10.2e  %s\n", rc.name, o.finish, o.from_time, "-", "-", "-",
                  o.state.values, o.state.worst, How(rc, o).c_str());
    }
    EXPECT_TRUE(o.channels.first.empty()) << o.channels.first;
    EXPECT_TRUE(o.state.first.empty()) << "state at the finish time: " << o.state.first;
  }
  std::printf("Columns: records written by the restarted run; channel values compared; values of the saved state\n"
              "compared at the finish time; the largest differences, relative to their scale.\n");
  std::printf("Not restarted:\n");
  for (const NotRestarted& n : NotRestartedCases()) std::printf("  %-17s %s\n", n.name, n.reason);
  std::fflush(stdout);
}

// Delays, monostables and timers whose periods and durations are 1 to 12
// steps (the grid_timers case) restarted from every snapshot of a run of
// 1200 steps at four time steps: 20 restarts, each continuing the
// uninterrupted run to 1e-9. Their instants lie on the step grid, and a
// restored instant (16 digits) must be taken on the same step as the
// instant of the uninterrupted run: a sample or a pulse step taken one step
// late differs by a whole step's value.
TEST(RestartCases, TimersOnTheStepGridContinueFromEverySnapshot) {
  constexpr double kTol = 1e-9;
  std::printf("\nTimers on the step grid restarted, compared with the uninterrupted run (tolerance %.0e)\n", kTol);
  for (const char* dt : {"20e-6", "33e-6", "50e-6", "100e-6"}) {
    for (int from = 1; from <= 5; ++from) {
      const RestartCase rc{.name = "grid_timers", .snapshots = 6, .from = from, .time_step = dt, .steps = 1200};
      SCOPED_TRACE(std::string("time step ") + dt + " s, snapshot " + std::to_string(from));
      const Outcome o = Restart(rc, kTol);
      ASSERT_TRUE(o.problem.empty()) << o.problem;
      std::printf("time step %-7s snapshot at step %4ld: %5ld records, %7ld channel values (largest %.2e), %5ld "
                  "state values (largest %.2e)\n",
                  dt, o.from_step, o.records, o.channels.values, o.channels.worst, o.state.values, o.state.worst);
      EXPECT_EQ(o.records, o.last_step - o.from_step);
      EXPECT_TRUE(o.channels.first.empty()) << o.channels.first;
      EXPECT_TRUE(o.state.first.empty()) << "state at the finish time: " << o.state.first;
    }
  }
  std::fflush(stdout);
}

// Cases that run from their case files restart from their own snapshots,
// also where the snapshot holds what the case files allow beyond the case's
// own use: the divider with the ideal-element extension on and fewer ideal
// elements than the "NMANA" dimension (none, or one of two: the writer saves
// every element record the dimension allocates, the unused ones cleared),
// and with a radio-link list (a "TXRX" dimension) whose index 1 lies in the
// radio-link array allocated when no "TX" is declared. Each continues the
// uninterrupted run to 1e-12, output channels and saved state.
TEST(RestartCases, CasesWithWhatTheirFilesAllowRestart) {
  constexpr double kTol = 1e-12;
  struct Row {
    const char* what;
    RestartCase rc;
  };
  // One ideal element: a source of 0 V from node 1 to node 2, across the
  // 1 ohm branch.
  const char* const kShort = "MANA:\n1\n1 2\n";
  const std::vector<Row> rows = {
      {"USE_MANA = YES, no ideal element",
       {.name = "divider", .snapshots = 3, .from = 2, .time_step = "1.0E-4", .steps = 30,
        .parameters = {{"USE_MANA", "YES"}}}},
      {"USE_MANA = YES, one ideal element of NMANA = 2",
       {.name = "divider", .snapshots = 3, .from = 1, .time_step = "1.0E-4", .steps = 30,
        .dimensions = {{"NMANA", "2"}}, .parameters = {{"USE_MANA", "YES"}}, .page_sections = kShort}},
      {"a radio-link list of two, no TX declared",
       {.name = "divider", .snapshots = 3, .from = 1, .time_step = "1.0E-4", .steps = 30,
        .dimensions = {{"TXRX", "2"}}, .sections = "RADIOLINKS:\n2 1 1\n"}},
      {"both",
       {.name = "divider", .snapshots = 3, .from = 2, .time_step = "1.0E-4", .steps = 30,
        .dimensions = {{"TXRX", "1"}}, .parameters = {{"USE_MANA", "YES"}}, .sections = "RADIOLINKS:\n1 1\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome o = Restart(row.rc, kTol);
    if (!o.problem.empty()) {
      ADD_FAILURE() << o.problem;
      continue;
    }
    EXPECT_EQ(o.records, o.last_step - o.from_step);
    EXPECT_GT(o.channels.values, 0);
    EXPECT_TRUE(o.channels.first.empty()) << o.channels.first;
    EXPECT_TRUE(o.state.first.empty()) << "state at the finish time: " << o.state.first;
  }
}

// The channels of the record of the restarted run at `time`.
std::vector<double> RestAt(const fs::path& dir, double dt, double time) {
  const auto rest = Records(dir / "rest_01.out", dt);
  const auto r = rest.find(std::lround(time / dt));
  return r == rest.end() ? std::vector<double>{} : r->second;
}

// The transformers entered in other forms than the inductance form keep
// their subsystem numbers negative (the sign carries the form); a run from
// the snapshot of such a case once stopped at once reading it. The three
// cases with such transformers restart from their snapshot at half their
// finish time and continue the uninterrupted run to 1e-12, and the
// restarted runs reach the values worked by hand:
// - turns_ratio (inverse inductances, turns ratio 4, a 1 kV source behind
//   1 ohm, 8 ohm load): at 0.1 s V1 = 128/129 kV and V2 = V1/4;
// - nameplate_ratio (the nameplate model sets the transformer every step,
//   4 kV : 1 kV, then 2 kV : 1 kV from 0.2 s): the snapshot at 0.125 s lies
//   before the change; at 0.19 s V1 = 128/129 kV and V2 = V1/4, at 0.25 s
//   the 8 ohm appear as 32 ohm, V1 = 32/33 kV and V2 = V1/2;
// - saturable_core (0.35 kV peak at 50 Hz on 100 turns): the flux of the
//   wound limb swings with the amplitude 350 V / (100 x 2 pi 50 Hz) =
//   0.01114 Wb, beyond the knee of 1.0 T on 0.01 m2, so the compensation
//   current of the saturated core flows in every half cycle of the
//   restarted run.
TEST(RestartCases, TransformerCasesContinueTheirRunsExactly) {
  constexpr double kTol = 1e-12;
  constexpr double kDt = 50e-6;
  const RestartCase turns{"turns_ratio", 2, 1};
  const Outcome t = Restart(turns, kTol, [&](const fs::path& dir, const Outcome&) {
    const std::vector<double> end = RestAt(dir, kDt, 0.1);
    ASSERT_EQ(end.size(), 2u);
    EXPECT_NEAR(end[0], 128.0 / 129.0, 1e-9);
    EXPECT_NEAR(end[1], 32.0 / 129.0, 1e-9);
  });
  const RestartCase ratio{"nameplate_ratio", 2, 1};
  const Outcome r = Restart(ratio, kTol, [&](const fs::path& dir, const Outcome& o) {
    EXPECT_LT(o.from_time, 0.2);
    const std::vector<double> before = RestAt(dir, kDt, 0.19);
    const std::vector<double> after = RestAt(dir, kDt, 0.25);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_NEAR(before[0], 128.0 / 129.0, 1e-9);
    EXPECT_NEAR(before[1], 32.0 / 129.0, 1e-9);
    EXPECT_NEAR(after[0], 32.0 / 33.0, 1e-9);
    EXPECT_NEAR(after[1], 16.0 / 33.0, 1e-9);
  });
  const RestartCase saturable{"saturable_core", 2, 1};
  const Outcome s = Restart(saturable, kTol, [&](const fs::path& dir, const Outcome& o) {
    double flux = 0.0, compensation = 0.0;
    for (const auto& [step, v] : Records(dir / "rest_01.out", kDt)) {
      ASSERT_EQ(v.size(), 4u);
      if (step <= o.from_step) continue;
      compensation = std::max(compensation, std::fabs(v[2]));
      flux = std::max(flux, std::fabs(v[3]));
    }
    EXPECT_NEAR(flux, 0.35e3 / (100.0 * 2.0 * 3.141592653589793 * 50.0), 0.01 * flux);
    EXPECT_GT(flux, 0.01);
    EXPECT_GT(compensation, 0.0);
  });
  std::printf("\nTransformer cases restarted, compared with the uninterrupted run (tolerance %.0e)\n", kTol);
  for (const auto& [rc, o] : {std::pair{&turns, &t}, std::pair{&ratio, &r}, std::pair{&saturable, &s}}) {
    SCOPED_TRACE(rc->name);
    ASSERT_TRUE(o->problem.empty()) << o->problem;
    std::printf("%-16s snapshot %6.4g s: %5ld records, %6ld channel values (largest %.2e), %6ld state values "
                "(largest %.2e)\n",
                rc->name, o->from_time, o->records, o->channels.values, o->channels.worst, o->state.values,
                o->state.worst);
    EXPECT_TRUE(o->channels.first.empty()) << o->channels.first;
    EXPECT_TRUE(o->state.first.empty()) << "state at the finish time: " << o->state.first;
    EXPECT_EQ(o->records, o->last_step - o->from_step);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace kalvo
