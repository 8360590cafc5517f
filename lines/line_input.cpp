// The line input: every entry of a "TLINES:" or "GLOBAL_TLINES:" section is
// read, registered in the entry table and in its family's arrays, handed to
// the body of its model and stamped into the network.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "input/page_map.hpp"
#include "lines/line_entry.hpp"
#include "lines/line_input.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace lines {

Counters g_count;
bool g_key_met = false;
Line72 g_section;

// True when the last RDCMNT delivered no data line, or when SECTIONKEY differs from the key saved
// at the section's start. A change from "TLINES:" to "GLOBAL_TLINES:" therefore also counts as a
// key.
bool key_met() { return !input::last_rdcmnt().at_data || SECTIONKEY != g_section; }

namespace {

constexpr std::string_view kName = "DSLINT";
// What the console prompts store for the local machine.
constexpr std::string_view kLocalHost = "localhost";

bool line_key() { return SECTIONKEY == "TLINES:" || SECTIONKEY == "GLOBAL_TLINES:"; }

// Points LASTLINE at the last data line read, then posts the first of `lines` message lines. The
// callers post the remaining lines themselves.
void post(int lines, std::string_view first) {
  LASTLINE = LASTDATALINE();
  POSTMSG(0, 0, 2, lines, first);
}

}  // namespace

// Every report of this file ends here, under the routine name "DSLINT".
void stop_dslint() { ABORTRUN(kName, 0); }

// RDCMNT skips comment lines. Inside an entry, meeting a key line means the entry's data ran out,
// so it is reported as an end of file.
void entry_line(const Entry& e) {
  RDCMNT();
  if (key_met()) end_of_file(e);
}

// A header-form entry first names its line. Message 4 then quotes the last data line.
void end_of_file(const Entry& e) {
  if (e.header) input::say("Line/Cable Name: ", e.quoted);
  OUTMSG(4, 0, 0, 0, 0.0, 0.0, LASTDATALINE().view());
  stop_dslint();
}

void invalid_data_line(const Entry& e) {
  if (e.header) input::say("Line/Cable Name: ", e.quoted);
  OUTMSG(37, 0, 0, 0, 0.0, 0.0, LASTDATALINE().view());
  stop_dslint();
}

// Uses e.quoted rather than label(): this report only comes from a header, after its name records
// were read.
void too_many_conductors(const Entry& e) {
  post(2, "Dimension exceeded: Line/Cable " + e.quoted + " has more than ");
  POSTMSG(0, 0, 2, -1, std::to_string(NDAVAIL(nd::MAXMODES)) + " conducting mediums");
  stop_dslint();
}

// Prints a boxed explanation of the usual causes, the line's name and message 37 on the last data
// line.
void conductor_count_mismatch(const Entry& e) {
  for (const char* l :
       {"***********************************", "ERROR: DSLINT Transmission Line Data",
        "The number of electrical connections", "specified in the ORVEN Circuit Data File",
        "does not match the number of conductors", "specified in the Line/Cable Constants Sub-Page!", "",
        "Overhead Line Notes:", "- Make sure you have the correct number of", "  tower components on the Tline sub-page.",
        "- Remember ground wires are eliminated and do", "  not have electrical connections.", "",
        "Underground Coax Cable Notes:", "- Make sure you have the correct number of",
        "  coax cable components on the Cable sub-page.", "- If the last layer in a cable is either a",
        "  sheath or an armour, this layer is eliminated", "  and does not have electrical connections.",
        "- If the last layer in a cable is either", "  insulator # 2 or 3, this layer is eliminated",
        "  only if you have selected the option entitled", "  Ground Last Metallic Layer.",
        "- If a layer is grounded, ensure the", "  corresponding connection to the electrical",
        "  circuit is also eliminated."})
    input::say(l);
  input::say("Line/Cable Name: ", e.quoted);
  input::say("***********************************");
  OUTMSG(37, 0, 0, 0, 0.0, 0.0, LASTDATALINE().view());
  stop_dslint();
}

void over_dimension(std::int32_t available, std::string_view what) {
  post(2, "Dimension exceeded: There are over " + std::to_string(available));
  POSTMSG(0, 0, 2, -1, std::string(what));
  stop_dslint();
}

// `sending` selects the end-1 wording, `false` the end-2 wording.
void bad_subsystem(bool sending, const Entry& e) {
  post(2, sending ? "Invalid subsystem number on sending end of Line/Cable "
                  : "Invalid subsystem number on receiving end of Line/Cable ");
  POSTMSG(0, 0, 2, -1, e.label());
  stop_dslint();
}

void bad_node(bool sending, const Entry& e) {
  post(2, sending ? "Invalid node number on sending end of Line/Cable "
                  : "Invalid node number on receiving end of Line/Cable ");
  POSTMSG(0, 0, 2, -1, e.label());
  stop_dslint();
}

// Reached when a node number is zero or negative. Four message lines tell the user to ground an
// end through an ideal branch.
void grounded_end(const Entry& e) {
  post(4, "Invalid node numbers at terminations of Line/Cable ");
  POSTMSG(0, 0, 2, 0, e.label() + ". If you want an end of a conducting medium ");
  POSTMSG(0, 0, 2, 0, "to be grounded, use an ideal branch to ground. Do not ");
  POSTMSG(0, 0, 2, -1, "ground it directly.");
  stop_dslint();
}

void line_over_dimension(const Entry& e, std::int64_t available, std::string_view what) {
  post(2, "Dimension exceeded: Line/Cable " + e.label() + " has more than ");
  POSTMSG(0, 0, 2, -1, std::to_string(available) + std::string(what));
  stop_dslint();
}

void bad_fit(const Entry& e, std::string_view what) {
  post(2, "Invalid fitted data of Line/Cable " + e.label() + ": ");
  POSTMSG(0, 0, 2, -1, std::string(what) + " is not finite (equal poles, or a zero or pole at 0 or on a pole).");
  stop_dslint();
}

// Each pass reads one line. For example, "NOINT", then "INFLENGTH", then a data record:
// interpolation is cleared, `infinite` is set, and the data record is stepped back over so that
// the body reads it next.
void option_lines(Entry& e, Logical& infinite) {
  for (;;) {
    RDCMNT();
    if (key_met()) {
      // Tells read_entry that the key line is already consumed, so it must not call RDCMNT again.
      g_key_met = true;
      return;
    }
    Line200 line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) end_of_file(e);
    if (st != IoStatus::Ok) invalid_data_line(e);
    if (is_noint(line.view())) {
      e.interpolate = false;
    } else if (is_inflength(line.view())) {
      infinite = LTRUE;
    } else {
      backspace_unit(CURUNIT);
      return;
    }
  }
}

void check_subsystems(const Entry& e, std::int32_t ss1, std::int32_t ss2) {
  // Subsystem 0 has no nodes: it is refused with the numbers out of range.
  const std::int32_t avail = NDAVAIL(nd::SUBSYS);
  if (ss1 < 1 || ss1 > avail) bad_subsystem(true, e);
  if (ss2 < 1 || ss2 > avail) bad_subsystem(false, e);
}

// Each end is first checked against its subsystem's node count, then both ends are checked for
// zero or negative numbers. For example, node1 = 0 passes the NBUS check but stops in
// grounded_end.
void check_nodes(const Entry& e, std::int32_t node1, std::int32_t ss1, std::int32_t node2, std::int32_t ss2) {
  if (node1 > NBUS(ss1)) bad_node(true, e);
  if (node2 > NBUS(ss2)) bad_node(false, e);
  if (node1 <= 0 || node2 <= 0) grounded_end(e);
}

namespace {

// Control signals of one end: the signals sent (into CSCS) and received
// (into CSCR).
struct Signals {
  // The defaults describe an empty block (count 0). check_block accepts such a block whatever its
  // first index.
  std::int32_t send_first = 1, send_count = 0, receive_first = 1, receive_count = 0;
};

// The header of an entry in header form, as read.
struct Header {
  std::int32_t ss1 = 0, ss2 = 0;
  Signals end1, end2;
  Line200 input_name;
  Line200 file_name;
};

// Page offsets handed to DSLINT. They are copied into every entry, or added to the control-signal
// indices in register_row.
std::int32_t g_node_offset = 0;
std::int32_t g_subsystem_offset = 0;
std::int32_t g_cscs = 0;
std::int32_t g_cscr = 0;

void load_counters() {
  g_count = Counters{NTLINES, NTLINES_PH, NTLINES_MF, NNUMMODES, NTRANSFORMS, NTRAVWAVES,
                     NTRANSPOLES, NATTPOLES, NSURGEPOLES, NPHSIZE, NMFSIZE};
}

// Reads the items in order from one record of CURUNIT. An end of file and any other read failure
// are reported separately.
template <class... T>
void record(const Entry& e, T&&... items) {
  const ReadResult r = read_values_unit(CURUNIT, std::forward<T>(items)...);
  if (r.status == ReadStatus::EndOfFile) end_of_file(e);
  if (!r.ok()) invalid_data_line(e);
}

void text_line(const Entry& e, Line200& line) {
  const IoStatus st = read_line(CURUNIT, line);
  if (st == IoStatus::EndOfFile) end_of_file(e);
  if (st != IoStatus::Ok) invalid_data_line(e);
}

// The next line that is not a comment, as 200 characters.
void next_line(const Entry& e, Line200& line) {
  entry_line(e);
  text_line(e, line);
}

// Reads the end records of a header and its two name records; opens the
// line-constants file. Leaves the model keyword line (or, for a client end,
// nothing) in `keyword`.
void read_header(Entry& e, Header& h, Line200& keyword) {
  // Kept so that the conductor-count report can point at the count record.
  entry_line(e);
  const Line72 count_record = LASTLINE;
  record(e, e.n, e.end_type);
  // An out-of-range count (negative, above MAXMODES or above the work arrays) is not reported yet.
  // With n = 0 the end records are skipped as plain text, so the name records are still read and
  // the report can name the line.
  const bool n_ok = e.n >= 0 && e.n <= NDAVAIL(nd::MAXMODES) && e.n <= TLIWORK2.extent(1);
  const std::int32_t n = n_ok ? e.n : 0;
  // One end record holds the subsystem, n node numbers, then send first, send count, receive first
  // and receive count.
  auto end_record = [&](std::int32_t& ss, Array<std::int32_t, 1>& nodes, Signals& s) {
    entry_line(e);
    if (!n_ok) {
      Line200 skip;
      text_line(e, skip);
      return;
    }
    record(e, ss, std::span<std::int32_t>(&nodes(1), static_cast<std::size_t>(n)), s.send_first, s.send_count,
           s.receive_first, s.receive_count);
  };
  end_record(h.ss1, TLIWORK2, h.end1);
  // Server and client ends are counted program-wide and checked against their allocated numbers as
  // soon as they are seen.
  if (e.end_type == 1 && ++IKNISRV > NDAVAIL(nd::KNI_SERVERS))
    over_dimension(NDAVAIL(nd::KNI_SERVERS), " KNI server line ends");
  if (e.end_type == 2 && ++IKNICLI > NDAVAIL(nd::KNI_CLIENTS))
    over_dimension(NDAVAIL(nd::KNI_CLIENTS), " KNI client line ends");
  // A one-ended entry (server or client) has a single end record. End 2 takes end 1's subsystem
  // and nodes.
  if (e.end_type != 0) {
    h.ss2 = h.ss1;
    for (std::int32_t c = 1; c <= n; ++c) TLIWORK1(c) = TLIWORK2(c);
  } else {
    end_record(h.ss2, TLIWORK1, h.end2);
  }
  Line200 input_record, output_record;
  next_line(e, input_record);
  // The input name is the text from column 19 on. It stays blank when the record is not
  // "TLINE-INPUT-DATA".
  if (input_record.view().starts_with("TLINE-INPUT-DATA")) h.input_name = input_record.view().substr(18);
  next_line(e, output_record);
  const bool named = output_name_of(output_record, h.file_name);
  if (named && !with_run_suffix(h.file_name)) name_too_long(h.file_name, kName);
  if (named) e.quoted = quoted(line_name_of(h.file_name));
  // The end type is checked only after the names, so the report can name the output file.
  if (e.end_type < 0 || e.end_type > 2) bad_end_type(e.end_type, h.file_name, input_record, kName);
  if (!named && e.end_type != 2) no_output_data(input_record, kName);
  if (!n_ok) {
    LASTLINE = count_record;
    too_many_conductors(e);
  }
  // A client end has no line-constants file and no model line.
  if (e.end_type == 2) return;
  // Only the first 72 characters fit the data-file name; with_run_suffix has already refused
  // longer names.
  DATAFNAME = h.file_name.view().substr(0, 72);
  OPENFIL1(1);
  next_line(e, keyword);
}

// The end nodes of a header in global numbers (TLIWORK2 end 1, TLIWORK1
// end 2), checked.
void map_header_ends(const Entry& e, Header& h) {
  // Subsystems are translated before the node checks, because NBUS is indexed by the global
  // subsystem number.
  DSLINTSSN(e.subsystem_offset, h.ss1, h.ss2);
  check_subsystems(e, h.ss1, h.ss2);
  if (e.end_type == 2) KNICLINE(IKNICLI) = h.ss1;
  for (std::int32_t c = 1; c <= e.n; ++c) {
    std::int32_t g1 = 0, g2 = 0;
    KALVO_NODE(e.node_offset, TLIWORK2(c), g1);
    KALVO_NODE(e.node_offset, TLIWORK1(c), g2);
    check_nodes(e, g1, h.ss1, g2, h.ss2);
    // A client end keeps its subsystem and global nodes under its KNI client number.
    if (e.end_type == 2) KNICNODE(c, IKNICLI) = g1;
    // The page-local node numbers are overwritten in place by global ones, for use by read_entry.
    TLIWORK2(c) = g1;
    TLIWORK1(c) = g2;
  }
}

// A block of control signals inside its array.
void check_block(const Entry& e, std::int32_t first, std::int32_t count, std::int32_t size, std::string_view array) {
  if (count == 0) return;
  // Computed in 64 bits so that a large first index cannot overflow. For example, first 5 and
  // count 3 give last 7, which must not exceed `size`; a negative count is refused.
  const std::int64_t last = static_cast<std::int64_t>(first) + count - 1;
  if (count > 0 && first >= 1 && last <= size) return;
  post(2, "Dimension exceeded: Line/Cable " + e.label() + " carries control signals " + std::to_string(first) +
              " to " + std::to_string(last));
  POSTMSG(0, 0, 2, -1, "of " + std::string(array) + ", which holds " + std::to_string(size));
  stop_dslint();
}

// The LINETAB row of the entry and its name; the row count checked first.
void register_row(Entry& e, ModelCode code, const Header& h) {
  // The new row must fit both LINETAB and LINECUR before NKNINAMES is advanced.
  if (NKNINAMES + 1 > LINETAB.extent(1) || NKNINAMES + 1 > LINECUR.extent(3))
    over_dimension(NDAVAIL(nd::TLINES_TOTAL), " transmission lines/cables");
  e.row = ++NKNINAMES;
  // Block starts are shifted by the page's CSC begin indices. For example, send_first 1 with
  // g_cscs 10 is stored as 11.
  const Signals s1{h.end1.send_first + g_cscs, h.end1.send_count, h.end1.receive_first + g_cscr,
                   h.end1.receive_count};
  const Signals s2{h.end2.send_first + g_cscs, h.end2.send_count, h.end2.receive_first + g_cscr,
                   h.end2.receive_count};
  const std::int32_t cscs = static_cast<std::int32_t>(CSCS.size());
  const std::int32_t cscr = static_cast<std::int32_t>(CSCR.size());
  for (const Signals& s : {s1, s2}) {
    check_block(e, s.send_first, s.send_count, cscs, "CSCS");
    check_block(e, s.receive_first, s.receive_count, cscr, "CSCR");
  }
  const std::int32_t n = e.row;
  LINETAB(n, 1) = code;
  // Client-end rows leave the family index and slot columns unset.
  if (code != kClientEnd) {
    LINETAB(n, 2) = e.family_index;
    LINETAB(n, 3) = e.slot;
  }
  LINETAB(n, 4) = e.end_type;
  // Column 5 holds the conductor count only for header-form entries.
  LINETAB(n, 5) = e.header ? e.n : 0;
  LINETAB(n, 6) = s1.send_first, LINETAB(n, 7) = s1.send_count;
  LINETAB(n, 8) = s1.receive_first, LINETAB(n, 9) = s1.receive_count;
  LINETAB(n, 10) = s2.send_first, LINETAB(n, 11) = s2.send_count;
  LINETAB(n, 12) = s2.receive_first, LINETAB(n, 13) = s2.receive_count;
  // LINENAME drops the apostrophes, so an unnamed entry ("''", size 2) gets an empty name.
  LINENAME(n) = e.quoted.size() > 2 ? std::string_view(e.quoted).substr(1, e.quoted.size() - 2) : std::string_view();
}

// The console prompt of a KNI end entered without a front end.
std::int32_t port_from_console(std::string_view prompt, const Entry& e) {
  input::say(prompt, LINENAME(e.row).trimmed());
  std::int32_t port = 0;
  const ReadResult r = read_values_unit(INPUTUNIT, port);
  // Both a failed read and a port outside 1 to 65535 stop the run.
  if (!r.ok() || port < 1 || port > 65535) {
    post(1, "Invalid port number for KNI line " + std::string(LINENAME(e.row).trimmed()));
    stop_dslint();
  }
  return port;
}

[[noreturn]] void not_supported(const Entry& e, std::string_view model) {
  post(2, "Line/Cable " + e.label() + " uses the " + std::string(model) + " model,");
  POSTMSG(0, 0, 2, -1, "which is not supported yet.");
  stop_dslint();
}

// A line of the modal family (Bergeron or FRE-DEP): its family arrays.
void register_modal(Entry& e, ModelCode code, const Header& h) {
  // The family index is the next free one. The slot and transform are the running counts before
  // this line, so the line's modes and terms follow those of earlier lines.
  e.family_index = g_count.tlines + 1;
  if (e.family_index > NDAVAIL(nd::TLINES) || e.family_index > TLNCOND.extent(1))
    over_dimension(NDAVAIL(nd::TLINES), " transmission lines/cables");
  g_count.tlines = e.family_index;
  e.slot = g_count.nummodes;
  e.transform = g_count.transforms;
  register_row(e, code, h);
  const std::int32_t i = e.family_index;
  TLSUBS(i) = h.ss1;
  TLSUBR(i) = h.ss2;
  TLNCOND(i) = e.n;
  // TLBASIC4 is 1 for FRE-DEP lines and 0 for Bergeron lines.
  TLBASIC4(i) = code == kFreDep ? 1 : 0;
  TLINFLEN(i) = LFALSE;
  TLNAME(i) = h.input_name.view();
}

// A FRE-PHASE line: its family arrays.
void register_phase(Entry& e, const Header& h) {
  e.family_index = g_count.tlines_ph + 1;
  if (e.family_index > NDAVAIL(nd::TLINES_PH) || e.family_index > PHNCOND.extent(1))
    over_dimension(NDAVAIL(nd::TLINES_PH), " transmission lines/cables");
  g_count.tlines_ph = e.family_index;
  e.slot = g_count.phsize;
  register_row(e, kFrePhase, h);
  const std::int32_t i = e.family_index;
  PHSUBS(i) = h.ss1;
  PHSUBR(i) = h.ss2;
  PHNCOND(i) = e.n;
  PHINFLEN(i) = LFALSE;
  PHNAME(i) = h.input_name.view();
}

// One entry; false when the line reader met the key of another section.
bool read_entry() {
  Entry e;
  e.quoted = "''";
  e.node_offset = g_node_offset;
  e.subsystem_offset = g_subsystem_offset;
  Header h;
  // After option_lines has consumed a key line, SECTIONKEY already holds that key.
  if (!g_key_met) RDCMNT();
  g_key_met = false;
  // A different key ends the section, and DSLINT returns with that key still in SECTIONKEY.
  if (SECTIONKEY != g_section) return false;
  Line200 keyword;
  text_line(e, keyword);
  // Without the header line, `keyword` is itself the model line and the body reads the inline
  // form.
  e.header = is_header_line(keyword.view());
  if (e.header) {
    read_header(e, h, keyword);
    map_header_ends(e, h);
  }
  // A client end only gets its entry-table row. Without a front end, its host and port come from
  // the console.
  if (e.end_type == 2) {
    register_row(e, kClientEnd, h);
    if (!CONNECTED) {
      // Client hosts follow all the server hosts in KNIHOST.
      const std::int32_t host = NKNI_SRV + IKNICLI;
      if (host < 1 || host > KNIHOST.extent(1)) over_dimension(KNIHOST.extent(1), " KNI line ends");
      KNIHOST(host) = kLocalHost;
      KNICPORT(IKNICLI) = port_from_console("Enter port number for KNI client ", e);
    }
    return true;
  }

  const ModelCode code = model_code(keyword.view());
  if (code == kMfdtd) not_supported(e, "MFDTD");
  if (code == kFrePhase) {
    register_phase(e, h);
  } else {
    register_modal(e, code, h);
  }

  // For a two-ended line, the signals sent at one end must match those received at the other. A
  // mismatch only warns.
  if (e.end_type == 0 && (h.end1.send_count != h.end2.receive_count || h.end1.receive_count != h.end2.send_count))
    POSTWARN(MSGID1, MSGID2, 1,
             "Control Signal Transfer Dimension mismatch in line/cable " + std::string(LINENAME(e.row).trimmed()));
  if (e.end_type == 1 && !CONNECTED) {
    KNIHOST(IKNISRV) = kLocalHost;
    KNISPORT(IKNISRV) = port_from_console("Enter port number for KNI server ", e);
  }

  // Reset before every body; option_lines may clear it on "NOINT".
  e.interpolate = true;
  if (code == kFrePhase) {
    // The body checks the file's conductor count before the ends are kept.
    frephase_body(e);
    // Checked in 64 bits against the shorter of the two node lists before either is filled.
    if (static_cast<std::int64_t>(e.slot) + e.n > std::min(PHNODE2.extent(1), PHNODE1.extent(1)))
      line_over_dimension(e, PHNODE2.extent(1), " phase-domain conductors in all");
    for (std::int32_t c = 1; c <= e.n; ++c) {
      PHNODE2(e.slot + c) = TLIWORK2(c);
      PHNODE1(e.slot + c) = TLIWORK1(c);
    }
    stamp_phase_line(e);
    return true;
  }
  // Only header-form entries have their end nodes ready here.
  if (e.header) {
    if (static_cast<std::int64_t>(e.slot) + e.n > TLMODEI4.extent(1))
      over_dimension(NDAVAIL(nd::NUMMODES), " line modes");
    for (std::int32_t c = 1; c <= e.n; ++c) {
      TLMODEI4(e.slot + c) = TLIWORK2(c);
      TLMODEI3(e.slot + c) = TLIWORK1(c);
    }
  }
  if (code == kFreDep) {
    fredep_body(e);
  } else {
    bergeron_body(e);
  }
  stamp_line(e);
  return true;
}

// The state of the lines of the section starts from zero.
void section_end() {
  // The family counts are stored first. The program-wide pole, mode and wave counts still hold
  // their values from before the section, and they bound the clearing below.
  NTLINES_PH = g_count.tlines_ph;
  NTLINES = g_count.tlines;
  NTLINES_MF = g_count.tlines_mf;
  // Clears entries from+1 through to. For example, NNUMMODES 4 and a running count of 7 set
  // TLMODEI5(5..7) to 1.
  auto clear = [](auto& array, std::int32_t from, std::int32_t to, auto value) {
    for (std::int32_t k = from + 1; k <= to; ++k) array(k) = value;
  };
  for (auto* a : {&TLTRC1, &TLTRC2, &TLTRC3, &TLTRC4}) clear(*a, NTRANSPOLES, g_count.transpoles, 0.0);
  for (auto* a : {&TLPRC1, &TLPRC2}) clear(*a, NATTPOLES, g_count.attpoles, Complex{});
  clear(TLMODEI5, NNUMMODES, g_count.nummodes, std::int32_t{1});
  for (auto* a : {&TLMODER1, &TLMODER2, &TLMODER3, &TLMODER4, &TLMODER5, &TLMODER6})
    clear(*a, NNUMMODES, g_count.nummodes, 0.0);
  for (auto* a : {&TLZRC3, &TLZRC4}) clear(*a, NSURGEPOLES, g_count.surgepoles, Complex{});
  for (auto* a : {&TLBUF1, &TLBUF2, &TLBUF3, &TLBUF4}) clear(*a, NTRAVWAVES, g_count.travwaves, 0.0);
  NSURGEPOLES = g_count.surgepoles;
  NTRAVWAVES = g_count.travwaves;
  NTRANSFORMS = g_count.transforms;
  NTRANSPOLES = g_count.transpoles;
  NATTPOLES = g_count.attpoles;
  NNUMMODES = g_count.nummodes;
  NPHSIZE = g_count.phsize;
  NMFSIZE = g_count.mfsize;
}

}  // namespace
}  // namespace lines

void DSLINT(const std::int32_t& IBASE, const std::int32_t& ISSOFF, const std::int32_t& ICSCS,
            const std::int32_t& ICSCR) {
  // Reads the key line of the section. Any key other than the two line keys leaves SECTIONKEY for
  // the caller.
  MSGID1 = MSGID2 = 0;
  RDCMNT();
  if (!lines::line_key()) return;
  // A section ends at any other key, also at the other line key, which the
  // case reader hands back with its own offsets.
  lines::g_section = SECTIONKEY;
  // The first line section of a run counts its short travel times down
  // from the scan's number, also on a run that was not scanned again.
  if (NKNINAMES == 0) NTAUSHORT = lines::scanned_short_times;
  lines::g_node_offset = IBASE;
  lines::g_subsystem_offset = ISSOFF;
  lines::g_cscs = ICSCS;
  lines::g_cscr = ICSCR;
  // The running counters start from the program-wide ones, so the entries of this section are
  // numbered after those of earlier sections.
  lines::load_counters();
  LASTLINE.clear();
  lines::g_key_met = false;
  // Each call reads one entry. The loop stops at the first key that is not this section's.
  while (lines::read_entry()) {
  }
  lines::section_end();
}

void DSLINTSSN(const std::int32_t& ISSOFF, std::int32_t& ISS1, std::int32_t& ISS2) {
  if (SECTIONKEY == "GLOBAL_TLINES:") return;
  // A zero at either end stops the run. Otherwise the numbers are translated only when both are
  // positive; any other pair goes to CHECKSSN unchanged.
  if (ISS1 == 0 || ISS2 == 0) {
    input::say("ERROR: DSLINT: Zero subsystem number in TLine data");
    ABORTRUN("DSLINTSSN", 0);
  }
  if (ISS1 > 0 && ISS2 > 0) {
    for (std::int32_t* ss : {&ISS1, &ISS2}) {
      // The offset index is formed in 64 bits before it is compared with the length of SUBS.
      const std::int64_t k = static_cast<std::int64_t>(ISSOFF) + *ss;
      if (k > SUBS.extent(1)) {
        input::say("ERROR: DSLINT: Subsystem number ", *ss, " in TLine data is not a subsystem of the page");
        ABORTRUN("DSLINTSSN", 0);
      }
      *ss = SUBS(static_cast<std::int32_t>(k));
    }
  }
  // CHECKSSN sees the global numbers, and also those of "GLOBAL_TLINES:" entries, which return
  // earlier.
  CHECKSSN(ISS1);
  CHECKSSN(ISS2);
}

}  // namespace kalvo
