// The console start-up dialogue.
#include "run/dialog.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/runloop_calls.hpp"
#include "run/startup.hpp"
#include "storage/storage.hpp"

namespace kalvo {

namespace {

enum class Answer {
  Given,  // a value was read (or "/" kept the preset)
  Bad,    // the answer could not be read as asked
  End,    // the console input has ended: the preset stands
};

template <class T>
Answer ask(T& value) {
  const ReadResult r = read_values_unit(INPUTUNIT, value);
  if (r.ok()) return Answer::Given;
  if (r.status == ReadStatus::EndOfFile) return Answer::End;
  return Answer::Bad;
}

void prompt(int msgno) { OUTMSG(msgno, 0, 0, 0, 0.0, 0.0, ""); }

// A bad answer; true when it was the third, after which the dialogue starts
// again from its first question.
bool bad_answer_restarts() {
  BADANSWER();
  if (NBADANS != 3) return false;
  prompt(108);
  return true;
}

// The settings and their defaults (those of the start-up commands, with the
// snapshot file "snap").
void set_defaults() {
  RUN_SETTING_DEFAULTS();
  SNAPFNAME = "snap";
  SNAPATEND = false;
}

// Questions 3.1 to 3.4: the snapshot plan for answer `kind` of question 2.
// False when the dialogue must start again.
bool snapshot_plan(std::int32_t kind) {
  for (;;) {
    TAKESNAP = true;
    prompt(303);
    if (ask(TSNAPINC) == Answer::Bad) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    SNAPATEND = !(TSNAPINC > 0.0);
    if (!SNAPATEND) {
      TSNAPNEXT = TSNAPINC;
    } else {
      console_free("Warning: Invalid snap time.");
      console_free("Snap will be taken at the end of the run");
    }
    if (kind == -1) {
      SNAPINCFILES = false;
    } else if (kind == -2) {
      SNAPINCFILES = true;
    } else {
      TSNAPINC = 1.0e6;
    }
    prompt(304);
    if (ask(SNAPFNAME) == Answer::Bad || SNAPFNAME[0] == ' ') {
      if (bad_answer_restarts()) return false;
      continue;
    }
    return true;
  }
}

// Question 4 of a start from the case files: the map file, which must open.
bool map_file() {
  RELABELTIME = false;
  for (;;) {
    prompt(305);
    console_free("(case_name.map)");
    if (ask(STARTFNAME) == Answer::Bad) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    std::copy_n(STARTFNAME.data(), STARTFNAME.size(), LASTLINE.data());
    CHKMAPNAME();
    if (open_unit(CURUNIT, STARTFNAME.trimmed(), OpenMode::Read) == OpenStatus::Ok) {
      close_unit(CURUNIT);
      MAPFNAME = STARTFNAME;
      return true;
    }
    NBADANS += 1;
    OUTMSG(103, 0, 0, 0, 0.0, 0.0, LASTLINE.view());
    if (NBADANS == 3) {
      prompt(108);
      return false;
    }
    if (NBADANS > 3) prompt(402);  // the fatal end
  }
}

// Question 4 of a start from a snapshot: re-labelling of the output time.
bool relabel() {
  for (;;) {
    prompt(306);
    std::int32_t a = 0;
    if (ask(a) == Answer::Bad || (a != 0 && a != 1)) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    RELABELTIME = a == 1;
    return true;
  }
}

bool number_of_runs() {
  NRUNS = 1;
  for (;;) {
    prompt(310);
    if (ask(NRUNS) == Answer::Bad || NRUNS < 1 || NRUNS > 10000) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    if (NRUNS > 1) ISMULTIRUN = true;
    return true;
  }
}

bool output_file() {
  for (;;) {
    prompt(307);
    std::int32_t a = 1;
    if (ask(a) != Answer::Bad) {
      if (a == 0) {
        WRITEOUT = false;
        return true;
      }
      if (a == 1) {
        WRITEOUT = true;
        prompt(308);
        if (ask(OUTFNAME) != Answer::Bad) return true;
      }
    }
    if (bad_answer_restarts()) return false;
  }
}

bool console_plot() {
  for (;;) {
    if (NRUNS > 1) prompt(316);
    prompt(309);
    std::int32_t a = 1;
    if (ask(a) == Answer::Bad || (a != 0 && a != 1)) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    SCREENPLOT = a == 1;
    return true;
  }
}

// Question 8: the snapshot to start from, checked, and the new finish time.
bool snapshot_start() {
  for (;;) {
    prompt(317);
    if (ask(STARTFNAME) == Answer::Bad || STARTFNAME[0] == ' ') {
      if (bad_answer_restarts()) return false;
      continue;
    }
    break;
  }
  Logical ok = false;
  double t = 0.0;
  SNAP_OK(ok, t);
  // The check stops the run itself on a bad file; a start cannot go on from
  // a file it did not accept.
  if (!ok) ABORTRUN("SNAP_OK", 1);
  for (;;) {
    OUTMSG(318, 0, 0, 0, t, 0.0, "");
    console_free("How long do you want to run the case?");
    if (ask(FINTIM) == Answer::Bad || FINTIM < DELT) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    return true;
  }
}

bool substitution_values() {
  for (;;) {
    prompt(311);
    std::int32_t n = 0;
    if (ask(n) == Answer::Bad || n < 0) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    if (n == 0) return true;
    ALLOCSUBSTVAR(n);
    prompt(312);
    for (std::int32_t k = 1; k <= n; ++k) {
      double v = 0.0;
      // A value that cannot be read ends the list; it and the rest stay 0.
      if (ask(v) == Answer::Bad) return !bad_answer_restarts();
      SUBSTVAR(k) = v;
    }
    return true;
  }
}

// One pass of the questions; false when the dialogue must start again.
bool questions() {
  set_defaults();

  // 1. Start from the case files or from a snapshot.
  for (;;) {
    prompt(301);
    std::int32_t a = 0;
    if (ask(a) == Answer::Bad) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    STARTMODE = a == 1 ? "SNAP" : "DATA";
    break;
  }
  const bool snap_start = STARTMODE.view() == "SNAP";

  // 2.-3. Snapshots to take.
  std::int32_t kind = 0;
  for (;;) {
    prompt(302);
    kind = 0;
    if (ask(kind) == Answer::Bad) {
      if (bad_answer_restarts()) return false;
      continue;
    }
    break;
  }
  if (kind != 0 && !snapshot_plan(kind)) return false;

  // 4.-9.
  if (!(snap_start ? relabel() : map_file())) return false;
  if (!number_of_runs()) return false;
  if (!output_file()) return false;
  if (!console_plot()) return false;
  if (snap_start && !snapshot_start()) return false;
  return substitution_values();
}

}  // namespace

void BADANSWER() {
  NBADANS += 1;
  prompt(101);
  if (NBADANS > 3) prompt(402);  // the fatal end
  prompt(102);
}

void CHKMAPNAME() {
  char* name = STARTFNAME.data();
  for (int j = 1; j <= 31; ++j) {
    const std::string_view four(name + j - 1, 4);
    if (four != ".dat" && four != ".dta") continue;
    const std::size_t shown = static_cast<std::size_t>(j + 3);
    console_free("Warning: ", std::string_view(name, shown), " has been interpreted as");
    std::copy_n(".map", 4, name + j - 1);
    console_free("     >>> ", std::string_view(name, shown), " <<<");
    return;
  }
}

void DIALOG() {
  while (!questions()) {
  }
}

}  // namespace kalvo
