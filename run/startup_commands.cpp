// The start-up commands: the run settings the front end sends before the
// first run, one command per message, ended by command 19.
#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "fnames.hpp"
#include "host/exchange.hpp"
#include "host/link.hpp"
#include "host/link_state.hpp"
#include "host/message_table.hpp"
#include "host/records.hpp"
#include "kvostor.hpp"
#include "nd.hpp"
#include "orvenv3.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/startup.hpp"
#include "s0.hpp"
#include "s2.hpp"
#include "s4.hpp"
#include "snapshot/snapshot.hpp"
#include "storage/storage.hpp"

namespace kalvo {

namespace {

namespace sc = setup_command;

constexpr std::string_view kName = "STARTUP_CMDS";

// The front end closed the link before command 19: nothing can set the run
// up any more, and the program ends as when the front end cannot be reached.
[[noreturn]] void front_end_lost() {
  console_free("The front end closed the connection during the start-up commands:",
               " no run can be set up.");
  flush_unit(CONSOLEUNIT);
  throw FatalStop(kFrontEndLostStatus);
}

// Receives the next whole message, waiting for it.
void receive() {
  Exchange* ex = GetFrontEnd();
  if (ex == nullptr || ex->IsClosed()) front_end_lost();
  // A blocking receive comes back empty only when the link is gone.
  if (!ex->Receive(true)) front_end_lost();
}

std::int32_t get_int() {
  std::int32_t v = 0;
  FE_GET_INT(0, v);
  return v;
}
double get_real() {
  double v = 0.0;
  FE_GET_REAL(0, v);
  return v;
}

template <class A>
std::int64_t ext(const A& a, int d) {
  return a.allocated() ? a.extent(d) : 0;
}

void set_defaults() {
  RUN_SETTING_DEFAULTS();
  SNAPFNAME = "snap.snp";
  RTSNAPFNAME = "runtime.snp";
  // The meter rows count from here (the routine runs once per process).
  NVMROW = 0;
  NPMROW = 1;
}

void snapshot_plan() {
  FE_GET_STR(0, SNAPFNAME);
  const double t = get_real();
  const std::int32_t mode = get_int();
  if (t < 0.0) TSNAPNEXT = 1.0e12 + FINTIM;
  else if (t == 0.0) TSNAPNEXT = DELT;
  else TSNAPNEXT = t;
  TAKESNAP = true;
  if (mode <= 0) {
    SNAPINCFILES = false;
    TSNAPINC = 1.0e12 + FINTIM;
  } else {
    TSNAPINC = TSNAPNEXT;
    SNAPINCFILES = (mode == 2);
  }
}

void multiple_run() {
  const std::int32_t runs = get_int();
  FE_GET_STR(0, MRUNFNAME);
  if (runs > 1) {
    ISMULTIRUN = true;
    NRUNS = runs;
  } else if (runs <= 0) {
    ISMULTIRUN = true;
    OPENENDRUNS = true;
    NRUNS = 2;
  }
}

[[noreturn]] void refuse_meters(const std::string& text) {
  POSTMSG(0, 0, 2, 1, "Start-up command " + std::to_string(sc::kMeterSizes) + " " + text);
  ABORTRUN(kName, 0);
}

// The meter counts, checked before the tables are allocated (zeroed): the
// values of all meters of a kind travel in one record, which must fit in a
// message of the link, and the tables must fit in the memory available.
void meter_sizes() {
  std::int32_t n[5];
  for (auto& v : n) v = get_int();
  const auto count = [](std::int32_t v) { return static_cast<std::int64_t>(std::max<std::int32_t>(v, 1)); };
  constexpr std::int64_t kRecordRoom = kExchangeMaxMessage - 64;
  if (count(n[0]) * 8 > kRecordRoom)
    refuse_meters("declares " + std::to_string(n[0]) + " voltage meters: their values cannot travel in one record (at most " +
                  std::to_string(kRecordRoom / 8) + ").");
  if (count(n[1]) * 24 > kRecordRoom)
    refuse_meters("declares " + std::to_string(n[1]) + " current and power meters: their values cannot travel in one record (at most " +
                  std::to_string(kRecordRoom / 24) + ").");
  const long double bytes = static_cast<long double>(count(n[0])) * 28 +
                            static_cast<long double>(count(n[1])) * (28 + 12.0L * count(n[2]) + 24.0L * count(n[3]) +
                                                                     24.0L * count(n[4]));
  const std::size_t avail = storage::memory_available();
  if (bytes > static_cast<long double>(avail))
    refuse_meters("declares meter tables of " + std::to_string(static_cast<unsigned long long>(bytes / 1048576.0L)) +
                  " MB, more than the " + std::to_string(avail >> 20) + " MB of memory available.");
  // Allocated afresh: every entry starts at 0.
  ALLOCMETERS(n[0], n[1], n[2], n[3], n[4]);
}

// One voltage-meter row. The three node slots keep their values from row to
// row; value i of a row goes into slot (i - 1) mod 3.
void volt_meter_row(std::int32_t (&slot)[3]) {
  const std::int32_t ss = get_int();
  const std::int32_t n = get_int();
  for (std::int32_t i = 1; i <= n; ++i) {
    std::int32_t& s = slot[(i - 1) % 3];
    s = 0;
    s = get_int();
  }
  NVMROW += 1;
  const std::int64_t row = NVMROW;
  if (row <= NDAVAIL(nd::VMETERS) && row <= ext(MTRVKIND, 1) && row <= ext(MTRVNODE, 1)) {
    MTRVKIND(row, 1) = ss;
    MTRVKIND(row, 2) = n;
    for (int k = 1; k <= 3; ++k) MTRVNODE(row, k) = slot[k - 1];
  }
}

// Phases of a current or power meter row measuring at voltage-meter row v:
// those of the voltage meter, three for a row outside the voltage-meter
// table; never more than the three the tables hold.
std::int32_t meter_phases(std::int32_t v) {
  std::int32_t phases = 3;
  if (v >= 1 && v <= NDAVAIL(nd::VMETERS) && v <= ext(MTRVKIND, 1)) phases = MTRVKIND(v, 2);
  return std::min(phases, 3);
}

// One current or power meter row: the voltage meter it measures at, then
// per phase its branch, winding and line terms. Terms beyond the tables are
// read and dropped.
void power_meter_row() {
  const std::int64_t k = NPMROW;
  const std::int32_t v = get_int();
  const bool in_table = k >= 1 && k <= NDAVAIL(nd::PMETERS) && k <= ext(MTRIKIND, 1);
  if (in_table) MTRIKIND(k) = v;
  const std::int32_t phases = meter_phases(v);
  for (int p = 1; p <= phases; ++p) {
    const std::int32_t nb = get_int();
    for (std::int32_t j = 1; j <= nb; ++j) {
      const std::int32_t br = get_int();
      if (in_table && j <= NDAVAIL(nd::PMBRANCH) && j <= ext(MTRIBR, 3)) MTRIBR(k, p, j) = br;
    }
    const std::int32_t nw = get_int();
    for (std::int32_t j = 1; j <= nw; ++j) {
      const std::int32_t t = get_int();
      const std::int32_t w = get_int();
      if (in_table && j <= NDAVAIL(nd::PMWINDING) && j <= ext(MTRIWDG, 3)) {
        MTRIWDG(k, p, j, 1) = t;
        MTRIWDG(k, p, j, 2) = w;
      }
    }
    const std::int32_t ne = get_int();
    for (std::int32_t j = 1; j <= ne; ++j) {
      const std::int32_t l = get_int();
      const std::int32_t c = get_int();
      if (in_table && j <= NDAVAIL(nd::PMOTHER) && j <= ext(MTRIELEM, 3)) {
        MTRIELEM(k, p, j, 1) = l;
        MTRIELEM(k, p, j, 2) = c;
      }
    }
  }
  NPMROW += 1;
}

const char* command_name(std::int32_t command) {
  switch (command) {
    case sc::kDsxValues: return "DsxValues";
    case sc::kDataStart: return "DataStart";
    case sc::kSnapStart: return "SnapStart";
    case sc::kOutputName: return "OutputName";
    case sc::kSnapshotPlan: return "SnapshotPlan";
    case sc::kMultipleRun: return "MultipleRun";
    case sc::kMeterSizes: return "MeterSizes";
    case sc::kVoltMeterTable: return "VoltMeterTable";
    case sc::kPowerMeterTable: return "PowerMeterTable";
    case sc::kRunRole: return "RunRole";
    case sc::kRankInfo: return "RankInfo";
    case sc::kLineFiles: return "LineFiles";
    case sc::kGlobalValues: return "GlobalValues";
    default: return "";
  }
}

// The fields of the received command, checked before it is carried out:
// the first one the message does not hold, or null when the command is
// whole. Commands without fields, and those dropped anyway, are whole.
const char* missing_field(std::int32_t command) {
  RecordFields f;
  switch (command) {
    case sc::kDsxValues:
    case sc::kGlobalValues: {
      std::int32_t n = 0;
      f.Int("its count of values", &n);
      f.Reals(n, "its values");
      break;
    }
    case sc::kDataStart: f.Text("its file name"); break;
    case sc::kSnapStart:
      f.Text("its snapshot file name");
      f.Int("its relabel flag");
      f.Real("its finish time");
      break;
    case sc::kOutputName: f.Text("its output file name"); break;
    case sc::kSnapshotPlan:
      f.Text("its snapshot file name");
      f.Real("its snapshot time");
      f.Int("its snapshot mode");
      break;
    case sc::kMultipleRun:
      f.Int("its number of runs");
      f.Text("its multiple-run file name");
      break;
    case sc::kMeterSizes: f.Ints(5, "its meter counts"); break;
    case sc::kVoltMeterTable: {
      std::int32_t n = 0;
      f.Int("its subsystem");
      f.Int("its node count", &n);
      f.Ints(n, "its node numbers");
      break;
    }
    case sc::kPowerMeterTable: {
      std::int32_t v = 0;
      f.Int("its voltage meter", &v);
      const std::int32_t phases = meter_phases(v);
      for (std::int32_t p = 1; p <= phases && f.missing() == nullptr; ++p) {
        std::int32_t nb = 0, nw = 0, ne = 0;
        f.Int("a count of branch terms", &nb);
        f.Ints(nb, "its branch terms");
        f.Int("a count of winding terms", &nw);
        f.Ints(2LL * nw, "its winding terms");
        f.Int("a count of line terms", &ne);
        f.Ints(2LL * ne, "its line terms");
      }
      break;
    }
    case sc::kRunRole: f.Int("its role"); break;
    case sc::kRankInfo:
      f.Int("its parallel flag");
      f.Int("its rank");
      f.Int("its number of ranks");
      break;
    case sc::kLineFiles:
      f.Int("its mode");
      f.Text("its first file suffix");
      f.Text("its second file suffix");
      break;
    default: break;
  }
  return f.missing();
}

// The start file of the settings: the map file must open, a snapshot must
// pass its header check (its time then goes to the front end).
void check_start_file() {
  if (STARTMODE == "DATA") {
    if (open_unit(CURUNIT, STARTFNAME.view(), OpenMode::Read) == OpenStatus::Ok) {
      close_unit(CURUNIT);
    } else {
      MESSAGE_STR(3, 3, STARTFNAME);
    }
    return;
  }
  Logical ok = false;
  double t = 0.0;
  SNAP_OK(ok, t);
  if (ok) SendSnapshotTime(t);
  else MESSAGE_STR(3, 3, STARTFNAME);
}

}  // namespace

void RUN_SETTING_DEFAULTS() {
  STARTFNAME = "datafile";
  STARTMODE = "DATA";
  RELABELTIME = false;
  FINTIM = 0.5;
  OUTFNAME = "out";
  WRITEOUT = false;
  NOGBS = 10;
  SCREENPLOT = false;
  TAKESNAP = false;
  TSNAPNEXT = 1.0e6;
  TSNAPINC = 1.0e6;
  SNAPINCFILES = false;
  ISMULTIRUN = false;
  OPENENDRUNS = false;
  NRUNS = 1;
  MRUNFNAME = "mrun";
  MASTERSLAVE = 0;
  ISPARALLEL = false;
  PROCRANK = 0;
  NRANKS = 0;
}

void STARTUP_CMDS() {
  set_defaults();
  std::int32_t slot[3] = {0, 0, 0};
  for (;;) {
    receive();
    // A message too short for its command number, or a command that ends
    // before a field it needs, is not carried out; the console says so.
    const std::int32_t bytes = FrontEndRemaining();
    if (bytes < 4) {
      console_free("A start-up message of " + std::to_string(bytes) +
                   " bytes holds no command number: it is dropped.");
      continue;
    }
    const std::int32_t command = get_int();
    if (const char* missing = missing_field(command)) {
      console_free("Start-up command " + std::to_string(command) + " (" + command_name(command) +
                   ") ends before " + missing + ": it is dropped.");
      continue;
    }
    switch (command) {
      case sc::kDsxValues: {
        const std::int32_t n = get_int();
        ALLOCDSX(n);
        for (std::int32_t k = 1; k <= n; ++k) DSX(k) = get_real();
        break;
      }
      case sc::kDataStart:
        FE_GET_STR(0, STARTFNAME);
        MAPFNAME = STARTFNAME.view();
        STARTMODE = "DATA";
        RELABELTIME = false;
        break;
      case sc::kSnapStart: {
        FE_GET_STR(0, STARTFNAME);
        const std::int32_t relabel = get_int();
        FINTIM = get_real();
        STARTMODE = "SNAP";
        RELABELTIME = (relabel == 1);
        break;
      }
      case sc::kNoOutputFile: WRITEOUT = false; break;
      case sc::kOutputName:
        FE_GET_STR(0, OUTFNAME);
        WRITEOUT = true;
        break;
      case sc::kNoSnapshot:
        TAKESNAP = false;
        TSNAPNEXT = TSNAPINC = 1.0e6;
        SNAPINCFILES = false;
        break;
      case sc::kSnapshotPlan: snapshot_plan(); break;
      case sc::kMultipleRun: multiple_run(); break;
      case sc::kMeterSizes: meter_sizes(); break;
      case sc::kVoltMeterTable: volt_meter_row(slot); break;
      case sc::kEndSetup:
        check_start_file();
        return;
      case sc::kPowerMeterTable: power_meter_row(); break;
      case sc::kRunRole: MASTERSLAVE = get_int(); break;
      case sc::kRankInfo:
        ISPARALLEL = (get_int() != 0);
        PROCRANK = get_int();
        NRANKS = get_int();
        break;
      case sc::kLineFiles:
        LCVARYMODE = get_int();
        FE_GET_STR(0, LCVARYNAME1);
        FE_GET_STR(0, LCVARYNAME2);
        LCVARY = true;
        break;
      case sc::kGlobalValues: {
        const std::int32_t n = get_int();
        ALLOCSUBSTVAR(n);
        for (std::int32_t k = 1; k <= n; ++k) SUBSTVAR(k) = get_real();
        break;
      }
      default:
        // Numbers outside 9 to 30, and those that set nothing here, are
        // dropped with their message.
        break;
    }
  }
}

}  // namespace kalvo
