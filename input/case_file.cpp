// The case-file reader: the map file, its section dispatcher and the page
// walk over its "MAP:" entries; the output-channel sections it reads itself;
// the end of a page and of the case.
#include <algorithm>
#include <span>
#include <string>

#include "host/outputs.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/case_input.hpp"
#include "input/case_readers.hpp"
#include "input/dimensions.hpp"
#include "input/page_map.hpp"
#include "input/parameters.hpp"
#include "input/section_io.hpp"
#include "input/storage_init.hpp"
#include "lines/line_input.hpp"
#include "network/case_handover.hpp"
#include "storage/matrices.hpp"
#include "transformers/transformer_input.hpp"

namespace kalvo {

namespace {

// Routine names padded to twelve columns, the form in which stop_with and ABORTRUN take them.
constexpr std::string_view kRdmogb = "RDMOGB      ";
constexpr std::string_view kRdiogb = "RDIOGB      ";
constexpr std::string_view kRdogblist = "RDOGBLIST   ";
constexpr std::string_view kDatastruct = "DATASTRUCT  ";
constexpr std::string_view kEndpage = "ENDPAGE     ";
constexpr std::string_view kEndcase = "ENDCASE     ";

// CURUNIT's value when no input unit is open. ENDCASE leaves CURUNIT here whatever happened
// before.
constexpr std::int32_t kNoUnit = kFirstCaseUnit - 1;

// The presets of a run read from the case files, no page kinds known yet.
void presets() {
  input::case_file_presets();
  PAGEKIND.clear();
}

// Data lines that stand outside every section are passed over, with a
// console line, as the data of a section the dispatcher does not know.
void skip_stray_lines(std::string_view where) {
  input::say("READDATA: Data lines outside a section ", where, " skipped");
  // Skipping to the next key line gives the dispatcher a new SECTIONKEY. Without it, the loop in
  // READDATA would dispatch the same key again and again.
  NEXTKEY();
}

// One record of a channel-number list: N, then N output-channel numbers.
void channel_list(std::string_view routine, std::string_view key, std::int32_t& count,
                  Array<std::int32_t, 1>& list) {
  RDCMNT();
  // A key produced by RDCMNT, or a position that is not at a data line, means the section has no
  // record. The key is left standing for the dispatcher.
  if (SECTIONKEY != key || !input::at_data_line()) return;
  // The record is read twice. The first read takes only the count; the reread from this mark takes
  // the count and then that many channel numbers. For "3 4 7 9", n is 3 and list(1..3) becomes 4,
  // 7, 9.
  const long long mark = input::unit_mark();
  std::int32_t n = 0;
  ReadResult r = read_values_unit(CURUNIT, n);
  if (!r.ok()) input::read_failed(r, routine, 1, "Error while reading data");
  // An unallocated list has room for no channels, so any positive count stops the run.
  const std::int32_t channels = list.allocated() ? static_cast<std::int32_t>(list.size()) : 0;
  if (n > channels)
    input::stop_with(routine, 1, "Too many output channels in ", key, " ", n, " > ", channels);
  // A negative count rereads an empty span. count still takes n, and the check loop below runs
  // zero times.
  const auto len = static_cast<std::size_t>(n > 0 ? n : 0);
  r = input::reread(mark, n, std::span<std::int32_t>(list.data(), len));
  if (!r.ok()) input::read_failed(r, routine, 1, "Error while reading data");
  count = n;
  bool bad = false;
  // Every channel number must lie in 1 .. channels. All bad numbers are reported before the single
  // stop, so with 10 channels both 0 and 12 appear on the console.
  for (std::int32_t i = 1; i <= n; ++i) {
    if (list(i) < 1 || list(i) > channels) {
      input::say("Invalid output channel number in ", key, " ", list(i));
      bad = true;
    }
  }
  if (bad) input::stop_with(routine, 1, "Errors occurred in ", key, " section of map file");
}

}  // namespace

// "MOGBS:" fills NMOGBS and MOGBS; "IOGBS:" below fills NIOGBS and IOGBS with the same record
// layout and checks.
void RDMOGB() { channel_list(kRdmogb, "MOGBS:", NMOGBS, MOGBS); }

void RDIOGB() { channel_list(kRdiogb, "IOGBS:", NIOGBS, IOGBS); }

void RDOGBLIST() {
  RDCMNT();
  if (SECTIONKEY != "OGBList:" || !input::at_data_line()) return;
  // The number of lines read is the smaller of NOGBS and OGBNAME's allocated size. For example,
  // NOGBS 5 with 3 entries allocated reads 3 lines.
  const long long records = std::min<long long>(NOGBS, OGBNAME.allocated() ? static_cast<long long>(OGBNAME.size()) : 0);
  if (records < 1) {
    skip_stray_lines("(OGBList: of a case without output channels)");
    return;
  }
  for (long long i = 1; i <= records; ++i) {
    // Each line is taken whole into one OGBNAME entry through read_line, not RDCMNT, so comment
    // and key rules do not apply to these lines.
    const IoStatus st = read_line(CURUNIT, OGBNAME(i));
    if (st == IoStatus::EndOfFile) input::stop_with(kRdogblist, 1, "Unexpected End_Of_File");
    if (st != IoStatus::Ok) input::stop_with(kRdogblist, 1, "Error while reading data");
  }
}

void DATASTRUCT() {
  RDCMNT();
  if (SECTIONKEY != "DATAStruct:" || !input::at_data_line()) return;
  std::int32_t n = 0;
  const ReadResult r = read_values_unit(CURUNIT, n);
  if (!r.ok()) input::read_failed(r, kDatastruct, 1, "Error while reading data");
  // The count comes from the first data line. Each of the following n raw lines, read without
  // RDCMNT, goes to CURVE_MAP; a count of 0 or less reads none.
  for (std::int32_t i = 1; i <= n; ++i) {
    FixedText<512> line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) input::stop_with(kDatastruct, 1, "Unexpected End_Of_File");
    if (st != IoStatus::Ok) input::stop_with(kDatastruct, 1, "Error while reading data");
    CURVE_MAP(line.view());
  }
}

void ENDPAGE() {
  RDCMNT();
  // RDCMNT closes a page's unit when it meets its ENDPAGE line and reads on in the file below.
  // Data found there right after the key is skipped.
  if (SECTIONKEY == "ENDPAGE:" && input::at_data_line()) {
    // Data lines after the page's end in the file below it.
    skip_stray_lines(std::string("after the end of page ") + std::string(input::shown(DATAFNAME)));
    return;
  }
  if (CURUNIT == kNoUnit && SECTIONKEY != "ENDCASE:") {
    RDCMNT();
    if (SECTIONKEY == "ENDPAGE:") input::stop_with(kEndpage, 1, "Extra pages in map file: ", input::shown(MAPSNAPFNAME));
  }
}

void ENDCASE() {
  // Only the first run checks the case and expects the map file to be the only open unit.
  if (CURRUN <= 1) {
    if (ND(nd::NODES) > 0 && NSUBSYS == 0) {
      input::say("If you have electrical nodes you must have");
      input::stop_with(kEndcase, 1, "at least one subsystem.");
    }
    // ENDCASE must be met in the map file on the first case unit. Meeting it in a page file means
    // that page ended without its ENDPAGE line.
    if (CURUNIT != kFirstCaseUnit) {
      input::say("Missplaced ENDCASE: keyword in data file");
      input::stop_with(kEndcase, 1, "Probably this should have been an ENDPAGE:");
    }
    CLOSEUNIT();
  } else {
    // Every unit still open (a later run checks nothing) is closed, so that
    // the next run opens its map file on unit 50 again.
    input::close_input_units();
  }
  CURUNIT = kNoUnit;
}

void READDATA() {
  // The order matters. The presets set DATAFNAME to the map file before OPENFILE opens it. RDDIM
  // fixes the dimensions that INITSTOR allocates. RDPARM leaves SECTIONKEY at the key that ended
  // the parameters, and that key is the loop's first dispatch.
  presets();
  OPENFILE();
  RDDIM();
  INITSTOR();
  RDPARM();
  IKNICLI = 0;
  IKNISRV = 0;

  // Offsets of the current page, filled by NODELKUP at each "MAP:" entry and handed to the page
  // readers with their page-local node numbers.
  PageMapping page;
  for (;;) {
    // A copy, because every reader overwrites SECTIONKEY while it reads.
    const Line72 key = SECTIONKEY;
    if (key == "MAP:") {
      // RDCMNT has already put the page's file name into DATAFNAME. The page opens on the next
      // unit, and its first key is read before the loop dispatches again.
      NODELKUP(page);
      OPENFILE();
      RDCMNT();
      if (SECTIONKEY == "MAP:" && input::at_data_line())
        skip_stray_lines(std::string("at the start of page ") + std::string(input::shown(DATAFNAME)));
    } else if (key == "SUBSYSDIM:") {
      READSSDIM();
      std::int32_t status = 0;
      ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
    } else if (key == "SUBS:") {
      SETSUBS();
    } else if (key == "RADIOLINKS:") {
      SET_RADIO();
    } else if (key == "VOLTAGES:") {
      RDVOLTS(page.node_offset);
    } else if (key == "BRANCHES:") {
      RDBRS(page.node_offset);
    } else if (key == "TRANSFORMERS:") {
      DSMINT(page.node_offset);
    } else if (key == "TLINES:") {
      DSLINT(page.node_offset, page.subsystem_offset, page.cscs_begin, page.cscr_begin);
    } else if (key == "GLOBAL_TLINES:") {
      const std::int32_t zero = 0;
      // Global lines are read with every offset zero.
      DSLINT(zero, zero, zero, zero);
    } else if (key == "DATADSD:" || key == "DATADSO:" || key == "IGNORE:") {
      // These sections are passed over to the next key without being read.
      NEXTKEY();
    } else if (key == "STOL:" || key == "STOI:" || key == "STOF:" || key == "STOC:") {
      RDSTOX();
    } else if (key == "CX:" || key == "CXMAP:") {
      PPRDCXMAING();
    } else if (key == "MOGBS:") {
      RDMOGB();
    } else if (key == "IOGBS:") {
      RDIOGB();
    } else if (key == "OGBList:") {
      RDOGBLIST();
    } else if (key == "DATAStruct:") {
      DATASTRUCT();
    } else if (key == "MANA:") {
      KALVO_MANA(page);
    } else if (key == "ENDPAGE:") {
      ENDPAGE();
    } else if (key == "ENDCASE:") {
      ENDCASE();
      // The ideal-element set-up runs after the map file is closed; the return ends the case
      // input.
      MNA_SETUP();
      return;
    } else {
      // An unknown key is reported and its lines are skipped; reading goes on.
      input::say("READDATA: Unknown data file section: ", input::shown(key));
      NEXTKEY();
    }
  }
}

void input::case_file_presets() {
  TITLE = "**Untitled**";
  SECTIONKEY = "MAINPAGE:";
  // Both file names start as STARTFNAME, so the OPENFILE that follows opens the map file.
  MAPSNAPFNAME = STARTFNAME.view();
  DELT = PRINT = FINTIM = -1.0;
  SCREEN_PMIN = -2.0;
  SCREEN_PMAX = 2.0;
  NNODE = NSUBS = NVAR = 0;
  MSGID1 = MSGID2 = 0;
  DATAFNAME = STARTFNAME.view();
}

}  // namespace kalvo
