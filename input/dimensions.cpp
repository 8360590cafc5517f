// The "DIMENSIONS:" reader: ND from the section, the case scan for the line
// sections, and the hand-over to storage allocation.
#include "input/dimensions.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "lines/line_scan.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "RDDIM       ";

// Entries the line scan writes; a later run keeps them unless its section
// names them.
bool kept_line_entry(int k) {
  return k == 5 || k == 6 || k == 8 || (k >= 31 && k <= 36) || (k >= 41 && k <= 49) || k == 53 ||
         k == 55 || k == 58 || k == 69 || k == 70;
}

// Entries the start-up commands set before the first run (the count of the
// front end's values DSX, the meter counts) and no section names: the
// snapshot writer and the meters count on them in every run.
bool startup_entry(int k) {
  return k == nd::DSX || k == nd::VMETERS || (k >= nd::PMETERS && k <= nd::PMOTHER);
}

// Storage margin of a start from the case files.
std::int64_t data_margin(int k) {
  switch (k) {
    case nd::STOR:
      return 10000;
    case nd::STORL:
    case nd::STORI:
    case nd::STORF:
    case nd::STORC:
    case nd::RTCL:
    case nd::RTCI:
    case nd::RTCF:
    case nd::RTCC:
      return 1000;
    case nd::STXFRL:
    case nd::STXFRI:
    case nd::STXFRF:
    case nd::STXFRC:
      return 100;
    default:
      return 0;
  }
}

std::int32_t held_to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

void observe(std::string_view key, double value) {
  if (input::scan_observer) input::scan_observer(key, value);
}

[[noreturn]] void map_read_failure(IoStatus st) {
  if (st == IoStatus::EndOfFile) {
    input::say("End_Of_File reached while reading map file");
  } else {
    input::say("Error while reading map file ", input::shown(MAPSNAPFNAME));
  }
  ABORTRUN(kName, 2);
}

[[noreturn]] void map_read_failure(const ReadResult& r) {
  map_read_failure(r.status == ReadStatus::EndOfFile ? IoStatus::EndOfFile : IoStatus::Error);
}

// The data line that the line reader stepped back to.
Line72 read_map_line() {
  Line72 line;
  const IoStatus st = read_line(CURUNIT, line);
  if (st != IoStatus::Ok) map_read_failure(st);
  return line;
}

// One data line of the section into ND.
void store_dimension(const Line72& line, bool snap) {
  const Line72 name = FIRSTWORD(line);
  const Line72 value = AFTEREQUAL(line);
  if (value.blank()) {
    input::say("Empty dimension for ", input::shown(name));
    ABORTRUN(kName, 2);
  }
  std::int32_t v = 0;
  const input::OneValue r = input::read_one_int(value.view(), v);
  if (!r.result.ok()) map_read_failure(r.result);
  if (!r.given) {  // "= /" or "= ,": no count on the line
    input::say("Empty dimension for ", input::shown(name));
    ABORTRUN(kName, 2);
  }
  if (v < 0) {
    input::say("Negative dimesion ", v, " for ", input::shown(name));
    ABORTRUN(kName, 2);
  }
  if (name == "HARM_N") return;  // accepted and not kept
  const int k = nd_entry_of(name.trimmed());
  if (k == 0) {
    POSTWARN(0, 0, 1, "Unknown Dimension in map/snap file");
    input::say("WARNING: Unknown dimension: ", input::shown(name));
    input::say("or in-line data in map file: ", input::shown(MAPSNAPFNAME));
    input::say("Continuing reading map file");
    return;
  }
  ND(k) = held_to_int32(v + (snap ? 0 : data_margin(k)));
  if (k == nd::NODES) {
    const std::int64_t n = v;
    ND(nd::SPARSITY) = held_to_int32(n * (n - 1) / 2 + 1);
  }
}

// After a line section: whether SECTIONKEY holds a key that was read and not
// yet acted on. The line scan leaves the key of a section without entries
// read; otherwise it steps the unit back so that the key line is read
// again. A step back over a data line the line reader had stepped back
// already is undone, so that nothing before it is read twice.
bool settle_after_line_section(const input::LineReaderMark& before) {
  const input::LineReaderMark& m = input::last_rdcmnt();
  const bool moved = m.unit != before.unit || m.line != before.line || m.at_data != before.at_data;
  if (!moved) return false;  // the scan read nothing: read on
  if (CURUNIT != m.unit) return false;
  const long long now = unit_line_number(CURUNIT);
  if (now == m.line) return !m.at_data;  // nothing stepped back
  if (now == m.line - 1 && m.at_data) {
    Line72 skip;
    read_line(CURUNIT, skip);  // back to where the line reader left the unit
  }
  return false;
}

// The line section at SECTIONKEY, with a usable time step.
void scan_line_section() {
  const double saved = DELT;
  const bool no_step = !(DELT > 0.0);
  // Without a "TIME_STEP" the run uses the default step; size the line
  // buffers for it.
  if (no_step) DELT = input::kDefaultTimeStep;
  observe("SCTLINE", DELT);
  SCTLINE();
  if (no_step) DELT = saved;
}

// A data line met while scanning: passed over; in "PARAMETERS:" the time
// step is taken.
void scan_data_line() {
  const Line72 line = read_map_line();
  if (SECTIONKEY != "PARAMETERS:" || FIRSTWORD(line) != "TIME_STEP") return;
  double v = 0.0;
  const input::OneValue r = input::read_one_real(AFTEREQUAL(line).view(), v);
  if (!r.given) return;  // a blank or malformed value is left to the parameter reader
  if (!(v > 0.0)) {
    input::say("ERROR: Undefined, Zero or Negative time-step");
    ABORTRUN(kName, 1);
  }
  DELT = v;
  observe("TIME_STEP", DELT);
}

// Reads the rest of the case (map file and every page) for its line
// sections, then reopens the map file after its "PARAMETERS:" key line.
void case_scan() {
  bool cleared = false;
  // SECTIONKEY holds a key that was read and not yet acted on: at the start
  // the key that ended the dimension section.
  bool pending = true;
  for (;;) {
    if (!pending) {
      RDCMNT();
      if (input::last_rdcmnt().at_data) {
        scan_data_line();
        continue;
      }
    }
    pending = false;
    observe(SECTIONKEY.trimmed(), DELT);
    if (SECTIONKEY == "MAP:") {
      OPENFILE();
    } else if (SECTIONKEY == "TLINES:" || SECTIONKEY == "GLOBAL_TLINES:") {
      if (CURRUN > 1 && !cleared) {
        TLINE_CLR();
        cleared = true;
      }
      const input::LineReaderMark before = input::last_rdcmnt();
      scan_line_section();
      pending = settle_after_line_section(before);
    } else if (SECTIONKEY == "ENDFILE:") {
      CLOSEUNIT();
      SECTIONKEY.clear();
    } else if (SECTIONKEY == "ENDCASE:") {
      // Back to the start of the map file, then to its parameters. Units
      // still open above the map file are closed with it.
      while (CURUNIT >= kFirstCaseUnit) CLOSEUNIT();
      DATAFNAME = STARTFNAME.view();
      OPENFILE();
      RDCMNT();
      while (SECTIONKEY != "PARAMETERS:") {
        if (input::last_rdcmnt().at_data) read_map_line();
        RDCMNT();
      }
      return;
    }
    // Any other key: its data lines are passed over as they come.
  }
}

}  // namespace

void RDDIM() {
  const bool first = CURRUN <= 1;
  const bool snap = STARTMODE == "SNAP";

  for (int k = 1; k <= ND_SIZE; ++k)
    if (!startup_entry(k) && (first || !kept_line_entry(k))) ND(k) = 0;
  ND(nd::UMEC) = 5;
  NSUBSYS = 0;
  MSGID1 = 0;
  MSGID2 = 0;

  RDCMNT();
  if (SECTIONKEY != "DIMENSIONS:") {
    input::say("First section in map/snap file must be DIMENSIONS:");
    ABORTRUN(kName, 2);
  }
  for (;;) {
    RDCMNT();
    if (SECTIONKEY != "DIMENSIONS:") break;
    store_dimension(read_map_line(), snap);
  }

  if (ND(nd::TRAFOS) > 0 && ND(nd::WINDINGS) < 2) {
    POSTWARN(0, 0, 4, "Detected inconsistency between the number of transformers");
    POSTWARN(0, 0, 0, " and the maximum number of windings per transformer. ");
    POSTWARN(0, 0, 0, "The likely cause is an incorrect usage of the script directives");
    POSTWARN(0, 0, -1, " #TRANSFORMERS and #WINDINGS in custom models.");
  }

  if (!snap && (first || LCVARY)) case_scan();

  if (first) {
    std::int32_t status = 0;
    ALLOCSTORAGE(status);
    if (status == 0) ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
    if (status != 0) {
      input::say("Problems in dynamic allocation from data file");
      ABORTRUN(kName, 1);
    }
  } else if (LCVARY) {
    REALLOCLINES();
  }

  NDCHECK();
  NSUBSYS = ND(nd::SUBSYS);
  NOGBS = ND(nd::OGBS);
}

}  // namespace kalvo
