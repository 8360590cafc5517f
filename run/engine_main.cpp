/*
 * Drives a whole process. ENGINE_MAIN resets the run-control state and takes its settings from the
 * front end's start-up commands or from the console dialogue. It then loops over the runs: each
 * run reads the case files or a snapshot, is set up by INITCOM and is stepped by RUNLOOP. After
 * the runs it writes the output files, reports the start, stop, elapsed and CPU times, and
 * releases all storage. INITCOM depends on the values each run's reading leaves, namely DELT,
 * FINTIM, STARTMODE and SNAP_IIISNP, so it must come after READDATA or READSNP.
 */
#include "run/engine_main.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/format.hpp"
#include "branches.hpp"
#include "fnames.hpp"
#include "host/cosim.hpp"
#include "host/link.hpp"
#include "host/message_table.hpp"
#include "host/outputs.hpp"
#include "input/case_input.hpp"
#include "kvostor.hpp"
#include "lines/line_files.hpp"
#include "rtconfig.hpp"
#include "run/clock.hpp"
#include "run/fatal_stop.hpp"
#include "run/console.hpp"
#include "run/messages.hpp"
#include "run/multirun.hpp"
#include "run/runloop.hpp"
#include "run/startup.hpp"
#include "run/step_instants.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "s2.hpp"
#include "s4.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

namespace {

// The routine name given to ABORTRUN when the run is too long, blank-padded to twelve characters.
constexpr std::string_view kInitcom = "INITCOM     ";

void free_out(std::string_view s) { console_free(s); }

// Upper bound of dimension d of an allocated array, 0 when not allocated.
template <class A>
long long upper(const A& a, int d) {
  return a.allocated() ? a.ubound(d) : 0;
}

// Writes the two message lines, then hands the stop to ABORTRUN under the name INITCOM.
[[noreturn]] void run_too_long() {
  POSTMSG(0, 0, 2, 2, "Duration of run is too long for the selected time step. ");
  POSTMSG(0, 0, 2, -1, "Increase the solution time step or reduce the duration of run. ");
  ABORTRUN(kInitcom, 0);
}

// Last process of a parallel multiple run: wait for the front end's word
// that every process has finished, then merge the multiple-run files.
void merge_parallel_files() {
  // Without the front end's word the process files may be incomplete: the
  // merges are skipped, and said so when there was something to merge.
  auto skipped = [] {
    if (MRGCOMP || MRGXTRA)
      POSTWARN(0, 0, 1, "Merged multiple-run files and their statistics were not written");
  };
  // Sends 21 and waits for a reply. A reply code other than 32, or no reply, skips the merges. A
  // reply of 32 carries a flag: 1 ends the wait, and any other value sends the request again.
  for (;;) {
    FE_PUT_INT(0, 21);
    FE_SEND(0);
    if (!FE_RECV(0, 1)) return skipped();  // no answer: skip the merges
    std::int32_t code = 0;
    FE_GET_INT(0, code);
    if (code != 32) return skipped();
    std::int32_t done = 0;
    FE_GET_INT(0, done);
    if (done == 1) break;
  }
  if (MRGCOMP) {
    MRUNOMRG();
    MRUNSTAT(1, MRGNVAR, MRGNCOL, 1, MRGNDIV, 0, MRGCOMPNAME.view());
  }
  if (MRGXTRA) {
    // The count is capped at MAXXTRAFILES so that the 1-based index stays within XTRAFILES.
    const int n = std::min(NXTRAFILES, MAXXTRAFILES);
    for (int k = 1; k <= n; ++k) {
      const XtraFile& x = XTRAFILES[static_cast<std::size_t>(k)];
      MRUNXMRG(x.unit, x.name.view());
      MRUNSTAT(1, 0, x.ncol, x.unit, 10, -1, x.name.view());
    }
  }
}

// For example, run 2 of 10 gives the head, then 2 and 10, each number in five columns, and then
// the tail.
std::string run_line(std::string_view head, std::string_view tail) {
  std::string s(head);
  s += fmt_i(CURRUN, 5);
  s += " of ";
  s += fmt_i(NRUNS, 5);
  s += tail;
  return s;
}

}  // namespace

std::int32_t GETCURRUN() { return CURRUN; }
std::int32_t GETNRUNS() { return NRUNS; }
std::int32_t GETPROCRANK() { return PROCRANK; }

void INITCOM() {
  ISFIRSTRUN = (CURRUN == 1);
  ISLASTRUN = (CURRUN == NRUNS);
  OUTBASEUNIT = 0;
  PRESS_COUNT = 0;
  NSNAPTIMED = 0;
  NSNAPMANUAL = 0;
  SNAPMANUAL = false;
  DELT0 = DELT;
  // The output interval is never shorter than one time step.
  PRINT = std::max(DELT, PRINT);

  // A start from a snapshot (known by its start mode: its step may be 0)
  // goes on after the snapshot's step, and its finish time counts from the
  // snapshot instant (shifted once, on the first run).
  const bool snap_start = STARTMODE.view() != "DATA";
  constexpr double kMaxSteps = 2147483647.0;
  // For example, with a snapshot taken at step 500, DELT 50e-6 and FINTIM 0.1, the finish time
  // becomes 0.125 on the first run.
  if (snap_start && ISFIRSTRUN) FINTIM += SNAP_IIISNP * DELT;
  if (ISFIRSTRUN && FINTIM > kMaxSteps * DELT) run_too_long();
  // Every run: the step count must be a 32-bit number (a later run with a
  // new finish time or time step is held to the same limit).
  const double q = FINTIM / DELT;
  // The test is written as a negated range so that a NaN quotient also fails it.
  if (!(q > -kMaxSteps - 0.5 && q < kMaxSteps + 0.5)) run_too_long();
  long long steps = nearest_steps(q);
  // Continuing the example, q is 2500, and 500 + 1 steps are taken off, which leaves 1999 steps
  // after the snapshot's step.
  if (snap_start) steps -= static_cast<long long>(SNAP_IIISNP) + 1;
  // Only the lower bound needs a second check, because the subtraction can only lower the count.
  if (steps < std::numeric_limits<std::int32_t>::min()) run_too_long();
  NSTEPS = static_cast<std::int32_t>(steps);

  // Counters of every electrical subsystem.
  const long long nss = std::min<long long>(NSUBSYS, upper(NFACTOR, 1));
  // Each array is touched only within its allocated bounds. Because upper gives 0 for an
  // unallocated array, an array that is not allocated is skipped rather than indexed.
  for (long long ss = 1; ss <= nss; ++ss) {
    NFACTOR(ss) = 0;
    if (ss <= upper(MXINV, 1)) MXINV(ss) = 1;
    const long long nb = ss <= upper(NBUS, 1) ? NBUS(ss) : 0;
    if (ss <= upper(CHATCNTN, 2) && ss <= upper(CHATMSGN, 2)) {
      const long long n = std::min({nb, upper(CHATCNTN, 1), upper(CHATMSGN, 1)});
      for (long long i = 1; i <= n; ++i) {
        CHATCNTN(i, ss) = 0;
        CHATMSGN(i, ss) = true;
      }
    }
    const long long nbr = ss <= upper(NBRANCH, 1) ? NBRANCH(ss) : 0;
    if (ss <= upper(CHATCNTB, 2) && ss <= upper(CHATMSGB, 2)) {
      const long long n = std::min({nbr, upper(CHATCNTB, 1), upper(CHATMSGB, 1)});
      for (long long i = 1; i <= n; ++i) {
        CHATCNTB(i, ss) = 0;
        CHATMSGB(i, ss) = true;
      }
    }
  }
}

void ENGINE_MAIN(std::int8_t& REPORT, std::int8_t& CONNECT, std::string&, std::int32_t&,
                 std::int32_t& ID) {
  // Only bit 0 of each flag is read, so any other bits are ignored.
  const bool report = (REPORT & 1) != 0;
  const bool connect = (CONNECT & 1) != 0;

  // Start of the program.
  BUILDSTAMP(BUILDSTRING.data(), static_cast<int>(BUILDSTRING.size()));
  VERSION = 5.0;
  INSTANCE_ID = ID;

  LASTLINE.clear();
  NBADANS = 0;
  NTLINES = 0;
  NTLINES_PH = 0;
  NTLINES_MF = 0;
  NKNI_SRV = 0;
  NKNI_CLI = 0;
  MINTRAVELUS = 1e99;
  ISFIRSTRUN = true;

  MRGCOMPNAME.clear();
  for (int k = 1; k <= MAXXTRAFILES; ++k) XTRAFILES[static_cast<std::size_t>(k)] = XtraFile{};
  NXTRAFILES = 0;
  MRGCOMP = false;
  MRGCOMPSTAT = false;
  MRGXTRA = false;
  MRGNVAR = 0;
  MRGNCOL = 0;
  MRGNDIV = 0;
  LASTRUNREP = 0;

  CURUNIT = 49;
  TLSUFX_RESET();

  // With a front end, STARTUP_CMDS supplies the settings. Without one, the console dialogue asks
  // for them after the start time is printed.
  if (connect) {
    CONNECTED = true;
    STARTUP_CMDS();
  } else {
    CONNECTED = false;
  }

  INPUTUNIT = 5;
  CONSOLEUNIT = 6;
  // This single reading gives both the reported start time and the base for the elapsed time at
  // the end.
  const ClockReading start = READ_CLOCK();

  if (connect) {
    MESSAGE_INT(5, 83, start.month, start.day, start.year, 0);
    MESSAGE_INT(5, 84, start.hour, start.minute, start.second, 0);
  } else {
    OUTMSG(232, start.year, start.month, start.day, 0.0, 0.0, "");
    OUTMSG(233, start.hour, start.minute, start.second, 0.0, 0.0, "");
    DIALOG();
  }

  free_out("****");
  free_out("* KALVO for ORVEN v5: " + std::string(BUILDSTRING.view()));
  free_out("****");

  // Loop over runs.
  Logical aborted = false;
  CURRUN = 0;
  // The loop leaves CURRUN at NRUNS + 1 after a complete set of runs. After an abort it leaves
  // CURRUN at the aborted run, and the warning and the output listing below rely on that value.
  for (;;) {
    CURRUN += 1;
    if (CURRUN > NRUNS) {
      CURRUN = NRUNS + 1;
      break;
    }
    if (CURRUN > 1) {
      CURVE_RECORD(CURRUN);
      // Frames of the run before carry its times, which are at or after
      // those of this run: none of them may answer it.
      COSIM_NEWRUN();
    }

    // These per-run counters are reset before each run's reading, and INITCOM then works on what
    // that reading loaded.
    SNAP_IIISNP = 0;
    NBADANS = 0;
    NTRAFOS = 0;
    CURUNIT = 49;

    if (ISMULTIRUN) console_write(run_line("=> KALVO Run # ", " Started..."));

    if (STARTMODE.view() == "DATA") READDATA();
    else READSNP();

    INITCOM();

    if (ISFIRSTRUN) {
      CHECK_SNAPNAMES();
      if (WRITEOUT && NOGBS <= 0) WRITEOUT = false;
      if (SNAPINCFILES) {
        // An estimate of the number of timed snapshots, clamped to 32 bits, with NaN taken as 0.
        // For example, 20000 steps of 50e-6 with a 0.05 interval give 20 snapshots, which triggers
        // the warning.
        const double q = static_cast<double>(NSTEPS) * DELT / TSNAPINC;
        const std::int32_t n =
            std::isnan(q) ? 0
            : q >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max()
            : q <= -2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                                 : static_cast<std::int32_t>(q);
        if (n > 10) {
          free_out("Warning: Too many snapshots");
          OUTMSG(ISMULTIRUN ? 229 : 230, n, 0, 0, 0.0, 0.0, "");
        }
      }
    }

    RUNLOOP(REPORT, CONNECT, aborted);

    if (ISMULTIRUN && !connect) console_write(run_line("=> Completed run # ", ""));

    if (ISLASTRUN) {
      // Only the process whose rank equals NRANKS, in a run with more than one rank, waits for the
      // others and merges their files.
      if (NRANKS == PROCRANK && NRANKS > 1) merge_parallel_files();
      const long long nss = std::min<long long>(NSUBSYS, upper(NFACTOR, 1));
      for (long long ss = 1; ss <= nss; ++ss)
        OUTMSG(203, static_cast<int>(ss), NFACTOR(ss), 0, 0.0, 0.0, "");
    }
    // The last-run block above runs before this test, so an abort on the last run still merges and
    // still reports the factor counts.
    if (aborted) break;
  }

  // After the last run.
  if (aborted && ISMULTIRUN) {
    const std::string stars(51, '*');
    free_out(" ");
    free_out(stars);
    console_free("WARNING: ORVEN aborted KALVO on run", CURRUN, " of", NRUNS);
    free_out("KALVO did not close Multiple-run output file(s).");
    free_out("This may cause file system error on next run.");
    free_out(stars);
    free_out(" ");
  }

  LASTLINE.clear();
  std::int32_t cpu_h = 0, cpu_m = 0, cpu_s = 0, cpu_ms = 0;
  CPUTIME(cpu_h, cpu_m, cpu_s, cpu_ms);
  const ClockReading stop = READ_CLOCK();
  const HMSms elapsed = elapsed_between(start, stop);

  LASTLINE = STARTFNAME.view();
  OUTMSG(234, 0, 0, 0, 0.0, 0.0, LASTLINE.view());

  // Walks the runs up to the last one reached. A run gets its output file when it is the last of
  // the set, or when NMOGBS is positive, and only for OUTTYPE 0. CURRUN is left one past the last
  // run listed. For example, with NRUNS 3, CURRUN 4 and NMOGBS 0, only run 3 is written and CURRUN
  // ends at 4.
  if (WRITEOUT) {
    ISLASTRUN = false;
    const std::int32_t limit = std::min(NRUNS, CURRUN);
    std::int32_t listed = 0;
    for (std::int32_t r = 1; r <= limit; ++r) {
      if (r == NRUNS) ISLASTRUN = true;
      if ((ISLASTRUN || NMOGBS > 0) && OUTTYPE == 0) {
        CURRUN = r;
        OUTPUTFILE(0);
        listed = r;
      }
    }
    CURRUN = listed + 1;
  }

  OPENSNAP(0);

  if (NRUNS > 1) {
    LASTLINE = MRUNFNAME.view();
    OUTMSG(237, 0, 0, 0, 0.0, 0.0, LASTLINE.view());
  }

  // With REPORT set, the stop, elapsed and CPU times go to the front end through the message
  // table. Otherwise the start, stop and elapsed times go to the console.
  if (report) {
    MESSAGE_INT(5, 85, stop.hour, stop.minute, stop.second, 0);
    MESSAGE_INT(5, 87, elapsed.h, elapsed.m, elapsed.s, 0);
    MESSAGE_INT(5, 86, cpu_h, cpu_m, cpu_s, cpu_ms);
  } else {
    LASTLINE.clear();
    OUTMSG(238, start.year, start.month, start.day, 0.0, 0.0, LASTLINE.view());
    OUTMSG(239, start.hour, start.minute, start.second, 0.0, 0.0, LASTLINE.view());
    OUTMSG(240, stop.hour, stop.minute, stop.second, 0.0, 0.0, LASTLINE.view());
    OUTMSG(241, elapsed.h, elapsed.m, elapsed.s, static_cast<double>(elapsed.ms), 0.0,
           LASTLINE.view());
  }

  // Storage is released last, after the output files and messages that may still read it.
  RELEASE_ALL_STORAGE();
}

}  // namespace kalvo
