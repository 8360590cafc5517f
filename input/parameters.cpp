// The "PARAMETERS:" reader.
#include "input/parameters.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/array.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/data_lines.hpp"
#include "input/dimensions.hpp"
#include "input/input_internal.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/step_instants.hpp"
#include "snapshot/map_writers.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "RDPARM      ";

// Posts the text as a warning; reading goes on.
void warn(std::string_view text) { POSTWARN(0, 0, 1, text); }

// Prints the text, then aborts with context 1, so a caller never continues after it.
[[noreturn]] void stop(std::string_view text) {
  input::say(text);
  ABORTRUN(kName, 1);
}

// Every electrical subsystem 1 .. NSUBSYS (within the allocated array).
template <class T>
void per_subsystem(Array<T, 1>& a, const T& v) {
  // Bounded by both NSUBSYS and the array size; e.g. NSUBSYS 4 with a 3-entry array sets entries 1
  // .. 3 only.
  const long long n = std::min<long long>(NSUBSYS, static_cast<long long>(a.size()));
  for (long long s = 1; s <= n; ++s) a(s) = v;
}

// One number of the keyword's type from the value text; false when the
// line gives none (blank value text, or a "/" or empty value first).
bool number(const Line72& value, double& v) {
  // A blank value reads nothing and returns false; an end of file or a read error stops the run;
  // otherwise the result says whether a number was actually given.
  if (value.blank()) return false;
  const input::OneValue r = input::read_one_real(value.view(), v);
  if (r.result.status == ReadStatus::EndOfFile) stop("Unexpected End_Of_File");
  if (!r.result.ok()) stop("Error while reading data from line:");
  return r.given;
}
bool number(const Line72& value, std::int32_t& v) {
  if (value.blank()) return false;
  const input::OneValue r = input::read_one_int(value.view(), v);
  if (r.result.status == ReadStatus::EndOfFile) stop("Unexpected End_Of_File");
  if (!r.result.ok()) stop("Error while reading data from line:");
  return r.given;
}

// PRINT from an output interval P: a whole number of time steps, at least
// one, with the warning when P is below the time step.
void set_print(double p) {
  // PRINT becomes a whole number of time steps, at least one. Example: DELT 50e-6 and p 20e-6
  // warn, and whether the step count comes out 0 or 1, PRINT ends as 50e-6.
  if (DELT > p) warn("Print-step should be at least time-step");
  std::int32_t n = nearest_steps(p / DELT);
  if (n <= 0) n = 1;
  PRINT = n * DELT;
}

// The four per-subsystem switches that "NO" clears.
struct Switch {
  std::string_view keyword;
  // The per-subsystem flags that "NO" clears for every subsystem.
  Array<Logical, 1>* flags;
  std::string_view disabling;  // the first-run line of "NO"
};

// The three report switches that "YES" sets.
struct Report {
  std::string_view keyword;
  Logical* flag;
};

}  // namespace

void RDPARM() {
  // The first run of the study (CURRUN is set before the case is read).
  const bool first_run = CURRUN <= 1;
  // The caller must already have read the "PARAMETERS:" key line; any other section is a map/snap
  // file fault, with context 2.
  if (SECTIONKEY != "PARAMETERS:") {
    input::say("Expecting section PARAMETERS: in map/snap file.");
    input::say("Instead found section: ", input::shown(SECTIONKEY));
    ABORTRUN(kName, 2);
  }
  const Switch switches[] = {
      {"INTERPOLATE", &INTERPOLATE, "Disabling network interpolation."},
      {"REMOVE_CHATTER", &REMOVE_CHATTER, "Disabling chatter removal."},
      {"DETECT_CHATTER", &DETECT_CHATTER, "Disabling chatter detection."},
      {"EXTRAPOLATE", &EXTRAPOLATE, "Disabling source extrapolation."},
  };
  const Report reports[] = {
      {"PRINT_DIMENSIONS", &PRINT_DIMENSIONS},
      {"PRINT_PARAMETERS", &PRINT_PARAMETERS},
      {"ECHO_DATA", &ECHO_DATA},
  };
  // An output interval given while no time step is known yet (a
  // "PRINT_STEP" line before "TIME_STEP" in a run whose case was not
  // scanned): rounded once the time step is settled.
  bool print_pending = false;
  double print_given = 0.0;

  // One keyword line per pass, until RDCMNT finds a key other than "PARAMETERS:".
  for (;;) {
    RDCMNT();
    if (SECTIONKEY != "PARAMETERS:") break;
    Line72 line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) stop("Unexpected End_Of_File");
    if (st != IoStatus::Ok) stop("Error while reading data from line:");
    // The keyword is the first word; the value is the text after "=", and its first word serves
    // the YES/NO style options.
    const Line72 name = FIRSTWORD(line);
    const Line72 value = AFTEREQUAL(line);
    const Line72 word = FIRSTWORD(value);  // option words
    double r = 0.0;
    std::int32_t i = 0;

    if (name == "VERSION") {
      // The value is read only so that a malformed line stops the run; it is not kept.
      number(value, r);
    } else if (name == "TIME_STEP") {
      if (number(value, r)) {
        // The negated test also rejects a value that compares false with 0, not only zero and
        // negatives.
        if (!(r > 0.0)) stop("ERROR: Undefined, Zero or Negative time-step");
        DELT = r;
      }
    } else if (name == "PRINT_STEP") {
      if (number(value, r)) {
        // With no time step yet, the interval is held; a later "PRINT_STEP" replaces the held
        // value.
        print_pending = !(DELT > 0.0);
        print_given = r;
        if (!print_pending) set_print(r);
      }
    } else if (name == "FINISH_TIME") {
      if (number(value, r)) {
        if (!(r > 0.0)) stop("ERROR: Undefined, Zero or Negative finish time");
        FINTIM = r;
      }
    } else if (name == "START_TIME") {
      // Only warned about; the start time is not stored.
      if (number(value, r) && r < 0.0) warn("WARNING!: Negative start time");
    } else if (name == "SNAP_TIME") {
      if (number(value, r)) {
        if (r < 0.0) stop("ERROR!: Negative snap time");
        TIME = r;
      }
    } else if (name == "SNAP_IIISNP") {
      if (number(value, i)) {
        if (i < 0) stop("ERROR: Negative snap time");
        SNAP_IIISNP = i;
      }
    } else if (name == "SCREEN_PMAX") {
      if (number(value, r)) SCREEN_PMAX = r;
    } else if (name == "SCREEN_PMIN") {
      if (number(value, r)) SCREEN_PMIN = r;
    } else if (name == "CHATTER_LEVEL") {
      // A value of 0 or below becomes 0.001 for every subsystem.
      if (number(value, r)) per_subsystem(CHATTER_LEVEL, r > 0.0 ? r : 0.001);
    } else if (name == "SHORT_CIRCUIT") {
      // The resistance is stored as a conductance, e.g. 0.01 ohm gives GSHORT 100; branch
      // resistances at or below 0.01 ohm then become ideal branches. Values of 1e-8 or less are
      // ignored.
      if (number(value, r) && r > 1.0E-8) per_subsystem(GSHORT, 1.0 / r);
    } else if (name == "SPARSE_LIMIT") {
      if (number(value, i)) SPARSE_LIMIT = i;
    } else if (name == "TITLE") {
      if (value.blank()) {
        TITLE = "***Blank_Title***";
      } else {
        const ReadResult t = read_values(value.view(), TITLE);
        if (t.status == ReadStatus::EndOfFile) stop("Unexpected End_Of_File");
        if (!t.ok()) stop("Error while reading data from line:");
      }
    } else if (name == "SOLUTION") {
      if (word == "TRAPEZOIDAL") {
        if (first_run) input::say("Solution Method: Trapezoidal Integration");
      } else if (first_run) {
        warn("Unrecognized Solution Method, Defaulting to Trapezoidal");
        input::say("################## WARNING ##################");
        input::say("Unrecognized Solution Method: ", input::first_chars(word, 30));
        input::say("Defaulting to trapezoidal integration method.");
        input::say("#############################################");
      }
      // Every subsystem gets method 0 whatever word was given; only the messages differ.
      per_subsystem(SOLUTION, std::int32_t{0});
    } else if (name == "USE_MANA" || name == "USE_SPARSE") {
      // One branch serves both keywords by binding the flag it sets.
      Logical& flag = name == "USE_MANA" ? USE_MANA : USE_SPARSE;
      if (word == "YES") {
        flag = true;
      } else if (word == "NO") {
        flag = false;
      } else {
        input::say("Unknown option for ", name.trimmed(), ": ", word.trimmed());
      }
    } else if (name == "USE_SUBSYSDIM") {
      // Cleared first, so an unknown word leaves USE_SUBSYSDIM false, while an unknown word for
      // USE_MANA or USE_SPARSE leaves the earlier setting.
      USE_SUBSYSDIM = false;
      if (word == "YES") {
        USE_SUBSYSDIM = true;
      } else if (word != "NO") {
        input::say("Unknown option for USE_SUBSYSDIM: ", word.trimmed());
      }
    } else {
      bool known = false;
      for (const Switch& s : switches) {
        if (name != s.keyword) continue;
        known = true;
        // "NO" clears the flag in every subsystem; "YES" leaves the flags as they are.
        if (word == "NO") {
          if (first_run) input::say(s.disabling);
          per_subsystem(*s.flags, Logical(false));
        } else if (word != "YES") {
          input::say("Unknown option for ", s.keyword, ": ", word.trimmed());
        }
      }
      for (const Report& p : reports) {
        if (name != p.keyword) continue;
        known = true;
        // "YES" sets the report flag, while "NO" leaves whatever was set before.
        if (word == "YES") {
          *p.flag = true;
        } else if (word != "NO") {
          input::say("Unknown option for ", p.keyword, ": ", word.trimmed());
        }
      }
      // An unknown keyword only warns, and reading continues with the next line.
      if (!known) {
        warn("RDPARM: Unresolved parameter in Map/Snap file");
        input::say("WARNING: RDPARM: Unresolved parameter: ", input::shown(name));
        input::say("in data file: ", input::first_chars(DATAFNAME, 34));
        input::say("... continuing reading data");
      }
    }
  }

  // End of the section.
  if (PRINT_PARAMETERS) WRITEPARM(CONSOLEUNIT);
  // The default applies when no positive time step was given anywhere.
  if (!(DELT > 0.0)) {
    input::say("WARNING: Using default time step of 50 usec.");
    DELT = input::kDefaultTimeStep;
  }
  // A held output interval is rounded only now that DELT is settled.
  if (print_pending) set_print(print_given);
  // The output interval is never below one time step.
  if (DELT > PRINT) {
    PRINT = DELT;
    warn("Print time has been adjusted to DELT");
    input::say("WARNING: Print time has been adjusted to ", PRINT);
  }
  // A finish time typed as the output interval is not below it, however
  // the product PRINT rounds.
  if (steps_below(FINTIM / DELT, PRINT / DELT)) {
    FINTIM = PRINT;
    warn("Finish time has been adjusted to PrintTime");
    input::say("WARNING: Finish time has been adjusted to ", FINTIM);
  }
  // Checked after the whole section, so a "USE_MANA" line anywhere in it counts; MANA components
  // with MANA off abort the run.
  if (ND(nd::NMANA) >= 1 && !USE_MANA) {
    POSTMSG(0, 0, 2, 2, "Components that require MANA solution are detected. ");
    POSTMSG(0, 0, 2, -1, "However, MANA is disabled in Project Settings.");
    ABORTRUN(kName, 1);
  }
}

}  // namespace kalvo
