// The time-step loop of one run.
#include "run/runloop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fixed_text.hpp"
#include "base/nint.hpp"
#include "controls/model_files.hpp"
#include "host/link.hpp"
#include "host/output_files.hpp"
#include "host/outputs.hpp"
#include "include/kvostor.hpp"
#include "include/rtconfig.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/dimensions.hpp"
#include "run/case_routines.hpp"
#include "run/dialog.hpp"
#include "run/fatal_stop.hpp"
#include "run/pointers.hpp"
#include "run/runloop_calls.hpp"
#include "storage/matrix_store.hpp"

namespace kalvo {

namespace {

// Output interval in steps, at least 1 (an interval below half a step, or a
// time step that is no number, outputs every step).
std::int32_t output_steps() {
  const std::int32_t n = nint(PRINT / DELT);
  return n < 1 ? 1 : n;
}

// The front end learns of the run: run-start record, shared line-end names,
// the watch list emptied on the first run, the output interval.
void announce_run(std::int32_t nplot) {
  FixedText<16> host;
  GET_HOSTNAME(host);
  FE_PUT_INT(0, 2);
  FE_PUT_INT(0, NOGBS);
  FE_PUT_INT(0, NSTEPS / nplot);
  FE_PUT_INT(0, NRUNS);
  FE_PUT_INT(0, CURRUN);
  FE_PUT_INT(0, INSTANCE_ID);
  FE_PUT_STR(0, host.trimmed());
  FE_SEND(0);
  SND_KNI_NAME();
  if (ISFIRSTRUN) CLEAR_WATCH();
  FE_PUT_INT(0, 20);
  FE_PUT_REAL(0, PRINT * 1000000.0);
  FE_SEND(0);
}

}  // namespace

void GMDIAG_ASSEMBLE() {
  for (std::int32_t ss = 1; ss <= NSUBSYS; ++ss) {
    const std::int32_t n = NBUS(ss);
    if (n <= 0) continue;  // a subsystem without nodes has no matrix entries
    const GmView g = GETGM(ss);
    if (MatrixStore* m = g.store()) {
      // Held on its pattern: the entries held in each column.
      m->compact();
      const std::int32_t* cp = m->colptr();
      const std::int32_t* ri = m->rowind();
      double* x = m->gm();
      for (std::int32_t i = 1; i <= n; ++i) {
        GMDIAG(i, ss) = g(i, i);
        double sum = 0.0;
        for (std::int32_t p = cp[i - 1]; p < cp[i] && ri[p] < n; ++p) sum += x[p];
        g(i, i) = sum;
      }
      continue;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
      GMDIAG(i, ss) = g(i, i);
      double sum = 0.0;
      for (std::int32_t r = 1; r <= n; ++r) sum += g(r, i);
      g(i, i) = sum;
    }
  }
}

namespace {

void write_output() {
  if (OUTTYPE == 0) {
    if (OUTBASEUNIT != 0) OUTPUTFILE(kOutputWrite);
  } else {
    OUTPUT_CURVE(kOutputWrite);
  }
}

// After the last step, connected: meters, watched values, the end-of-run
// record, then the front end's commands until it stops the simulation or
// answers the end of the run.
void end_run_exchange(std::int32_t& stepallow, Logical& aborted) {
  SEND_METERS();
  SEND_WATCH();
  SEND_ENDRUN();
  std::int32_t result = 0;
  do {
    stepallow = 0;
    RT_COMMANDS(stepallow, result);
  } while (result == 0);
  if (result == 1) {
    aborted = true;
    ENDRUNREQ(1);
  } else if (result == 2) {
    std::int32_t more = 0;
    FE_GET_INT(0, more);
    if (more == 1 && OPENENDRUNS) NRUNS += 1;
  }
}

}  // namespace

void RUNLOOP(std::int8_t& /*REPORT*/, std::int8_t& CONNECT, Logical& ABORTED) {
  const bool connect = (CONNECT & 1) != 0;

  // Run start.
  std::int32_t nplot = output_steps();
  double nplot_print = PRINT;
  ISFIRSTSTEP = true;
  ISLASTSTEP = false;
  ABORTED = false;
  std::int32_t result = 0;

  const bool data_start = STARTMODE.view() == "DATA";
  std::int32_t counter = 0;
  if (data_start) {
    ISINITSTEP = true;
    counter = nplot - 1;  // the first step is an output step
    SELSPARSE();
  } else {
    ISINITSTEP = false;
  }

  // A start from a snapshot resumes after the snapshot's step (0 included).
  CURSTEP = data_start ? 0 : SNAP_IIISNP + 1;
  LASTSTEPNO = CURSTEP + NSTEPS;
  SIZE_STEP_WORDS();
  if (TAKESNAP && SNAPATEND) TSNAPNEXT = LASTSTEPNO * DELT0;

  std::int32_t stepallow = 0;
  if (connect) {
    announce_run(nplot);
  } else {
    stepallow = NSTEPS < std::numeric_limits<std::int32_t>::max() ? NSTEPS + 1 : NSTEPS;
  }

  if (!data_start) {
    CHKNEXC_MODELS();
    CHKNRTC();
  }

  for (;;) {
    // 1. Output interval, which the front end may change.
    if (PRINT != nplot_print) {
      nplot = output_steps();
      nplot_print = PRINT;
    }
    // 2. Output step; pending input is looked for on output steps only.
    bool output_step = false;
    counter += 1;
    if (counter >= nplot) {
      counter = 0;
      output_step = true;
    }
    const bool pending = output_step && CONNECTED && FE_POLL(0);
    // 3.
    OUTSTEP = false;
    // 4. The front end's commands.
    if (connect) {
      BUTTON_RESET();
      if (pending || ISFIRSTSTEP || stepallow <= 0) {
        RT_COMMANDS(stepallow, result);
        if (result == 1) {
          ABORTED = true;
          ENDRUNREQ(1);
        }
      }
      if (ISFIRSTSTEP && !ISINITSTEP && NOGBS == NOGBS_SNAP && !ISPARALLEL) {
        CURSTEP -= 1;  // a watched TIME shows the instant of the snapshot
        SEND_WATCH();
        CURSTEP += 1;
      }
      if (ISFIRSTSTEP || ISLASTSTEP) OUTSTEP = true;
      if (ISPARALLEL) OUTSTEP = false;
    }
    // 5. Begin pass, on the first step of a run from the case files.
    if (ISINITSTEP) {
      RESET_POINTERS_FULL();
      CNORTON.fill(0.0);
      GNORTON.fill(0.0);
      NHARM = 0;
      CASE_BEGIN1();
      RESET_POINTERS_PARTIAL();
      CASE_BEGIN2();
      CHKNRTC();
    }
    // 6. Time.
    TIME = CURSTEP * DELT0;
    TINTERP = (CURSTEP - 1) * DELT0;
    DELT = DELT0;
    // 7.
    RESET_POINTERS_FULL();
    CNORTON.fill(0.0);
    GNORTON.fill(0.0);
    // 8. Dynamics pass.
    ISFIRSTPASS = true;
    CASE_DSDYN();
    CHKTXFRS();
    // 9. A change of NRUNS by the front end takes effect here.
    ISLASTRUN = (CURRUN == NRUNS);
    // 10. Network.
    if (NSUBSYS > 0) {
      if (ISFIRSTSTEP) KNI_CLIENT();
      if (ISINITSTEP) GMDIAG_ASSEMBLE();
      NETSOLVE();
    }
    // 11.
    ISFIRSTPASS = true;
    // 12. Text output files, open from the first step that needs them.
    if (WRITEOUT && (ISLASTRUN || NMOGBS > 0) && OUTBASEUNIT == 0 && OUTTYPE == 0)
      OUTPUTFILE(kOutputOpen);
    // 13.-14. Output pass.
    RESET_POINTERS_PARTIAL();
    CASE_DSOUT();
    // 15.-16. Storage use and pointer checks.
    if (ISFIRSTSTEP) CHKSTOR();
    CHKNEXC();
    CHKNRTC();
    CHKTXFRS();
    // 17.
    if (CONNECTED) RT_METERS();
    // 18.
    if (PRINT_DIMENSIONS && ISFIRSTSTEP) WRITEDIM(CONSOLEUNIT);
    // 19. Reports to the front end.
    if (connect) {
      if (ISPARALLEL) {
        const std::int32_t with_step = ISFIRSTSTEP ? 0 : 1;
        SEND_STATUS(with_step);
      } else if (output_step || ISFIRSTSTEP) {
        const std::int32_t with_step = 0;
        SEND_STATUS(with_step);
        SEND_WATCH();
      }
    }
    // 20. Console progress.
    if (output_step) RUN_PERCENT(CONNECT);
    // 21. Snapshot and output writing.
    if (ISLASTRUN) {
      if (TAKESNAP && std::fabs(TSNAPNEXT - TIME) < 0.5001 * DELT) WRITESNP();
      if (output_step) {
        if (SCREENPLOT && !connect) SCREEN_PLOT();
        if (WRITEOUT) write_output();
      }
    } else if (output_step && WRITEOUT) {
      write_output();
    }
    // 22. Advance.
    stepallow = std::max(stepallow - 1, 0);
    CURSTEP += 1;
    ISINITSTEP = false;
    ISFIRSTSTEP = false;
    if (CURSTEP > LASTSTEPNO) break;
    if (CURSTEP == LASTSTEPNO) ISLASTSTEP = true;
  }

  // End of the run. Files the models read are closed, whether or not their
  // models saw a last step.
  CLOSE_MODEL_FILES();
  if (connect) end_run_exchange(stepallow, ABORTED);
  if (WRITEOUT && OUTBASEUNIT != 0 && OUTTYPE == 0) OUTPUTFILE(kOutputClose);
}

}  // namespace kalvo
