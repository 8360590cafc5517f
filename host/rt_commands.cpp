// The run-time command dispatcher and its senders.
#include "host/rt_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/nint.hpp"
#include "host/exchange.hpp"
#include "host/link.hpp"
#include "host/link_state.hpp"
#include "host/outputs.hpp"
#include "host/records.hpp"
#include "kvostor.hpp"
#include "lines/line_files.hpp"
#include "nd.hpp"
#include "orvenv3.hpp"
#include "radiolinks.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "s0.hpp"
#include "s2.hpp"
#include "s4.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

namespace {

namespace rc = run_command;

std::string hex_word(std::int32_t w) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(w));
  return buf;
}

std::string address_text(std::int32_t address) {
  return hex_word(address) + " (kind " + std::to_string(TypedAddress::Decode(address).kind) + ")";
}

// Highest valid index of CX and of TX: the allocated sizes of their
// dimensions, within what is actually allocated.
std::int64_t cx_limit() {
  const std::int64_t n = CX.allocated() ? static_cast<std::int64_t>(CX.size()) : 0;
  return std::min<std::int64_t>(NDAVAIL(nd::CX), n);
}
std::int64_t tx_limit() {
  const std::int64_t n = TX.allocated() ? static_cast<std::int64_t>(TX.size()) : 0;
  return std::min<std::int64_t>(NDAVAIL(nd::TX), n);
}

// A front end that can no longer answer a wait for steps ends the run.
[[noreturn]] void link_lost() {
  console_free("The connection to the front end is closed: the run cannot go on.");
  ABORTRUN("RT_COMMANDS ", 0);
}

// The busy delay of a Step with n <= 0: 1000 (-n) passes of a square root or
// a square (at most 10,000,000 passes, a fraction of a second).
void busy_delay(std::int32_t n) {
  const std::int64_t passes = std::min<std::int64_t>(1000 * -static_cast<std::int64_t>(n), 10000000);
  volatile double x = 1.123456789;
  for (std::int64_t i = 1; i <= passes; ++i) x = (i & 1) ? std::sqrt(x) : x * x;
}

void watch(std::int32_t address) {
  // A full list drops the request without a word.
  if (WATCH_COUNT >= MAXWATCH) return;
  const std::string problem = TypedAddressProblem(TypedAddress::Decode(address));
  if (!problem.empty()) {
    POSTMSG(0, 0, 2, 1,
            "Watch address " + address_text(address) + " names no value: " + problem +
                "; it is not watched.");
    return;
  }
  WATCH_COUNT += 1;
  WATCHLIST[static_cast<std::size_t>(WATCH_COUNT)] = address;
  SendWatchAdded(address);
}

void unwatch(std::int32_t address) {
  if (WATCH_COUNT <= 0) return;
  const auto first = WATCHLIST.begin() + 1;
  const auto last = first + WATCH_COUNT;
  const auto it = std::find(first, last, address);
  if (it != last) {
    std::copy(it + 1, last, it);
    *(last - 1) = 0;
    WATCH_COUNT -= 1;
  }
  SendWatchRemoved(address);
}

// The control number K of CX and the value V of a command that sets a
// control: a number outside CX stops the run with TEXT, naming ROUTINE.
void control_and_value(std::string_view text, std::string_view routine, std::int32_t& k, double& v) {
  FE_GET_INT(0, k);
  if (k < 1 || k > cx_limit()) {
    POSTMSG(0, 0, 2, 1, text);
    ABORTRUN(routine, 0);
  }
  FE_GET_REAL(0, v);
}

void set_var() {
  std::int32_t k = 0;
  double v = 0.0;
  control_and_value("Invalid address of Slider/Switch/Dial", "SET_VAR", k, v);
  CX(k) = v;
  SendVarSet(k);
}

void plot_step() {
  double dt = 0.0;
  FE_GET_REAL(0, dt);
  if (!std::isfinite(dt) || !(DELT > 0.0)) {
    POSTMSG(0, 0, 1, 1, "The output interval asked for is not a finite number of seconds: the interval is unchanged.");
    return;
  }
  const std::int32_t n = std::max<std::int32_t>(1, nint(dt / DELT));
  if (n != nint(PRINT / DELT)) {
    PRINT = n * DELT;
    if (CONNECTED) SendPlotStep(PRINT);
  }
}

void read_values() {
  std::int32_t address = 0, count = 0;
  FE_GET_INT(0, address);
  FE_GET_INT(0, count);
  const std::int32_t n = ReadReplyCount(address, count);
  if (n != count) {
    const std::string problem = TypedAddressProblem(TypedAddress::Decode(address), n);
    POSTMSG(0, 0, 1, 1,
            "Read of " + std::to_string(count) + " values at address " + address_text(address) +
                ": " + (problem.empty() ? "more values than one reply holds" : problem) +
                "; " + std::to_string(n) + " values sent.");
  }
  SendReadReply(address, n);
}

void set_button() {
  std::int32_t k = 0;
  double v = 0.0;
  control_and_value("Invalid address of Push Button", "SET_BUTTON", k, v);
  if (PRESS_COUNT < 0) PRESS_COUNT = 0;
  // A full queue drops the press without a word; the control keeps its value.
  if (PRESS_COUNT >= MAXPRESS) return;
  PRESS_COUNT += 1;
  PRESS_INDEX[static_cast<std::size_t>(PRESS_COUNT)] = k;
  PRESS_VALUE[static_cast<std::size_t>(PRESS_COUNT)] = CX(k);
  CX(k) = v;
}

void snapshot_now() {
  // Only the first process of a parallel study (or a single process, which
  // no rank command numbered) writes the front end's snapshots.
  if (PROCRANK > 1) return;
  // Before the first step of a run from the case files the state is not
  // set up yet: nothing is written, and a file of an earlier snapshot stays
  // as it is. Before the first step of a run from a snapshot the state is
  // the one restored, which is written.
  if (ISFIRSTSTEP && ISINITSTEP) {
    constexpr std::string_view kNoSnapshot =
        "No snapshot before the first step of the run: no file is written.";
    console_free(kNoSnapshot);
    POSTWARN(0, 0, 1, kNoSnapshot);
    return;
  }
  SNAPMANUAL = true;
  WRITESNP();
  SNAPMANUAL = false;
}

void tx_array() {
  std::int32_t i = 0;
  FE_GET_INT(0, i);
  while (i > 0) {
    if (i > tx_limit()) {
      POSTMSG(0, 0, 2, 1, "Invalid element of TX array");
      ABORTRUN("GET_TXARRAY", 0);
    }
    double v = 0.0;
    FE_GET_REAL(0, v);
    TX(i) = v;
    // A record without its closing 0 ends here too.
    if (FrontEndRemaining() < 4) break;
    FE_GET_INT(0, i);
  }
}

const char* record_name(std::int32_t record) {
  switch (record) {
    case rc::kStep: return "Step";
    case rc::kWatch: return "Watch";
    case rc::kUnwatch: return "Unwatch";
    case rc::kSetVar: return "SetVar";
    case rc::kPlotStep: return "PlotStep";
    case rc::kRead: return "Read";
    case rc::kSetButton: return "SetButton";
    case rc::kTxArray: return "TxArray";
    case rc::kEndRunReply: return "EndRunReply";
    case rc::kLinePorts: return "LinePorts";
    default: return "";
  }
}

// The fields of the received record, checked before it is carried out: the
// first one the message does not hold, or null when the record is whole.
// Records without fields are always whole.
const char* missing_field(std::int32_t record) {
  RecordFields f;
  switch (record) {
    case rc::kStep: f.Int("its step count"); break;
    case rc::kWatch:
    case rc::kUnwatch: f.Int("its address"); break;
    case rc::kSetVar:
    case rc::kSetButton:
      f.Int("its control number");
      f.Real("its value");
      break;
    case rc::kPlotStep: f.Real("its output interval"); break;
    case rc::kRead:
      f.Int("its address");
      f.Int("its count");
      break;
    case rc::kTxArray: {
      // Pairs up to an element number of 0 or less; a record that ends
      // where an element number is due ends there, as tx_array reads it.
      std::int32_t i = 0;
      while (f.left() >= 4 && f.Int("an element number", &i) && i > 0)
        f.Real("the value of a radio-link element");
      break;
    }
    case rc::kEndRunReply: f.Int("its answer"); break;
    case rc::kLinePorts: {
      std::int32_t n = 0;
      f.Int("its count of line ends", &n);
      // The line ends are read only when the count is the case's (another
      // count stops the run in REC_KNI_PORT).
      if (n == NKNI_SRV + NKNI_CLI) {
        for (std::int32_t k = 1; k <= n; ++k) {
          f.Int("a line end's client id");
          f.Text("a line end's host");
          f.Int("a line end's port");
          f.Int("a line end's foreign client id");
        }
      }
      break;
    }
    default: break;
  }
  return f.missing();
}

// A message too short for a record number, or a record that ends before a
// field it needs, is not carried out: the console says what was dropped.
void drop_message(std::int32_t bytes) {
  console_free("A message of " + std::to_string(bytes) +
               " bytes from the front end holds no record number: it is dropped.");
}
void drop_record(std::int32_t record, const char* missing) {
  console_free("Record " + std::to_string(record) + " (" + record_name(record) +
               ") from the front end ends before " + missing + ": it is dropped.");
}

}  // namespace

void RT_COMMANDS(std::int32_t& STEPALLOW, std::int32_t& RESULT) {
  SNAPMANUAL = false;
  RESULT = 0;
  for (;;) {
    const bool block = STEPALLOW < 1;
    const bool arrived = FE_RECV(0, block ? 1 : 0);
    if (!arrived) {
      if (!block) return;
      // A blocking receive comes back empty only from a link that is gone.
      link_lost();
    }
    const std::int32_t bytes = FrontEndRemaining();
    if (bytes < 4) {
      drop_message(bytes);
      continue;
    }
    std::int32_t record = 0;
    FE_GET_INT(0, record);
    if (const char* missing = missing_field(record)) {
      drop_record(record, missing);
      continue;
    }
    switch (record) {
      case rc::kStop:
        RESULT = 1;
        STEPALLOW = std::max(STEPALLOW, 2);
        return;
      case rc::kStep: {
        std::int32_t n = 0;
        FE_GET_INT(0, n);
        if (n >= 1) {
          STEPALLOW = static_cast<std::int32_t>(
              std::min<std::int64_t>(static_cast<std::int64_t>(STEPALLOW) + n, 2147483647));
        } else {
          busy_delay(n);
          SendStepTime();
        }
        break;
      }
      case rc::kWatch: {
        std::int32_t address = 0;
        FE_GET_INT(0, address);
        watch(address);
        break;
      }
      case rc::kUnwatch: {
        std::int32_t address = 0;
        FE_GET_INT(0, address);
        unwatch(address);
        break;
      }
      case rc::kSetVar: set_var(); break;
      case rc::kPlotStep: plot_step(); break;
      case rc::kRead: read_values(); break;
      case rc::kSetButton: set_button(); break;
      case rc::kMeters: SEND_METERS(); break;
      case rc::kSnapshot: snapshot_now(); break;
      case rc::kTxArray: tx_array(); break;
      case rc::kEndRunReply:
        RESULT = 2;
        return;
      case rc::kLastRun:
        NRUNS = CURRUN;
        ISLASTRUN = true;
        break;
      case rc::kLinePorts: REC_KNI_PORT(); break;
      case rc::kPause:
        SendStepTime();
        STEPALLOW = 0;
        break;
      case rc::kEndRun:
        if (MASTERSLAVE != 1) ENDRUNREQ(0);
        break;
      case rc::kForceOutput: OUTSTEP = true; break;
      default: console_free("Unimplemented message #", record); break;
    }
  }
}

void SEND_STATUS(const std::int32_t& WITHSTEP) {
  if (WITHSTEP == 0) SendStepTime();
  const std::int32_t d = nint(0.01 * NSTEPS);
  if (ISFIRSTSTEP) {
    PROGRESS_NEXT = SNAP_IIISNP + d;
  } else if (CURSTEP < PROGRESS_NEXT) {
    return;
  }
  // A run of no steps beyond its first is complete at once.
  const std::int32_t percent =
      NSTEPS > 0 ? nint(100.0 * (static_cast<double>(CURSTEP) - SNAP_IIISNP) / NSTEPS) : 100;
  SendProgress(percent);
  PROGRESS_NEXT += d;
}

void SEND_WATCH() {
  const std::int32_t n = std::clamp(WATCH_COUNT, 0, MAXWATCH);
  SendWatchValues(WATCHLIST.data() + 1, n);
}

void SEND_METERS() {
  if (NVMETERS >= 1 && MTRVOUT.allocated()) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(NVMETERS, MTRVOUT.extent(1)));
    SendVoltMeters(MTRVOUT.data(), n);
  }
  if (NPMETERS >= 1 && MTRIOUT.allocated()) {
    const std::int64_t n = std::min<std::int64_t>(NPMETERS, MTRIOUT.extent(1));
    FE_PUT_INT(0, engine_report::kPowerMeters);
    for (std::int64_t j = 1; j <= n; ++j)
      for (int p = 1; p <= 3; ++p) FE_PUT_REAL(0, MTRIOUT(j, p));
    FE_SEND(0);
  }
}

void SEND_ENDRUN() {
  // The declared radio links, within the allocated array.
  const std::int64_t have = TX.allocated() ? static_cast<std::int64_t>(TX.size()) : 0;
  const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(ND(nd::TX), 0, have));
  SendEndOfRun(ISLASTRUN ? 0 : 1, n, n > 0 ? TX.data() : nullptr);
}

void CLEAR_WATCH() {
  WATCH_COUNT = 0;
  WATCHLIST.fill(0);
}

void BUTTON_RESET() {
  const std::int32_t n = std::clamp(PRESS_COUNT, 0, MAXPRESS);
  const std::int64_t limit = cx_limit();
  // Last press first: a control pressed twice ends with the value it held
  // before its first press.
  for (std::int32_t k = n; k >= 1; --k) {
    const std::int32_t i = PRESS_INDEX[static_cast<std::size_t>(k)];
    if (i >= 1 && i <= limit) CX(i) = PRESS_VALUE[static_cast<std::size_t>(k)];
  }
  PRESS_COUNT = 0;
}

void RT_RUN_START(std::int32_t NPLOT) {
  FixedText<16> host;
  GET_HOSTNAME(host);
  const std::int32_t points = NPLOT > 0 ? NSTEPS / NPLOT : NSTEPS;
  SendRunStart(NOGBS, points, NRUNS, CURRUN, INSTANCE_ID, host.view());
  SND_KNI_NAME();
  if (ISFIRSTRUN) CLEAR_WATCH();
  SendPlotStep(PRINT);
}

void RT_RUN_END(std::int32_t& STEPALLOW, Logical& ABORTED) {
  SEND_METERS();
  SEND_WATCH();
  SEND_ENDRUN();
  std::int32_t result = 0;
  do {
    STEPALLOW = 0;
    RT_COMMANDS(STEPALLOW, result);
  } while (result == 0);
  if (result == 1) {
    ABORTED = true;
    ENDRUNREQ(1);
  } else if (result == 2) {
    std::int32_t more = 0;
    FE_GET_INT(0, more);
    if (more == 1 && OPENENDRUNS) NRUNS += 1;
  }
}

namespace {

bool reports_wanted() { return CONNECTED && !ISPARALLEL; }

void report_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line += text;
  console_free(line);
}

}  // namespace

void PARAM_R_ID(std::int32_t ID, std::int32_t KEY, double VALUE, std::string_view TEXT) {
  if (!reports_wanted()) return;
  SendRealParam(ID, KEY, VALUE, TEXT);
  report_line("ORVEN_AGR2 PARAM ", TEXT);
  CURVE_PARAM(ID, KEY, VALUE, TIME, TEXT);
}

void PARAM_I_ID(std::int32_t ID, std::int32_t KEY, std::int32_t VALUE, std::string_view TEXT) {
  if (!reports_wanted()) return;
  SendIntParam(ID, KEY, VALUE, TEXT);
  report_line("ORVEN_AGI2 PARAM ", TEXT);
  CURVE_PARAM(ID, KEY, static_cast<double>(VALUE), TIME, TEXT);
}

void PARAM_RG_ID(std::int32_t ID, std::int32_t KEY, double VALUE, std::string_view TEXT) {
  if (!reports_wanted()) return;
  SendTextParam(ID, KEY, VALUE, TEXT);
  report_line("ORVEN_AGRG2 PARAM ", TEXT);
  CURVE_PARAM(ID, KEY, VALUE, TIME, TEXT);
}

void ORVEN_AGR2(std::int32_t KEY, double VALUE, std::string_view TEXT) {
  PARAM_R_ID(-1, KEY, VALUE, TEXT);
}
void ORVEN_AGI2(std::int32_t KEY, std::int32_t VALUE, std::string_view TEXT) {
  PARAM_I_ID(-1, KEY, VALUE, TEXT);
}
void ORVEN_AGRG2(std::int32_t KEY, double VALUE, std::string_view TEXT) {
  PARAM_RG_ID(-1, KEY, VALUE, TEXT);
}

void RESET_RT_STATE() {
  CLEAR_WATCH();
  PRESS_COUNT = 0;
  PRESS_INDEX.fill(0);
  PRESS_VALUE.fill(0.0);
  PROGRESS_NEXT = 0;
  NVMROW = 0;
  NPMROW = 1;
}

}  // namespace kalvo
