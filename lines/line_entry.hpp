#pragma once
// Within the line input: the entry being read, the running counters of the
// section, the model bodies, the stamp of a line into the network and the
// data-error reports.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.hpp"
#include "base/logical.hpp"
#include "input/data_lines.hpp"
#include "lines/line_common.hpp"

namespace kalvo::lines {

// The running counters of a section: copied from the program-wide ones when
// the section starts, stored back when it ends.
struct Counters {
  std::int32_t tlines = 0;       // NTLINES
  std::int32_t tlines_ph = 0;    // NTLINES_PH
  std::int32_t tlines_mf = 0;    // NTLINES_MF
  std::int32_t nummodes = 0;     // NNUMMODES
  std::int32_t transforms = 0;   // NTRANSFORMS
  std::int32_t travwaves = 0;    // NTRAVWAVES
  std::int32_t transpoles = 0;   // NTRANSPOLES
  std::int32_t attpoles = 0;     // NATTPOLES
  std::int32_t surgepoles = 0;   // NSURGEPOLES
  std::int32_t phsize = 0;       // NPHSIZE
  std::int32_t mfsize = 0;       // NMFSIZE
};

// The entry that a model body reads.
struct Entry {
  std::int32_t n = 0;            // conductors (header form; the inline body reads its own)
  std::int32_t end_type = 0;
  std::int32_t family_index = 0; // LINETAB column 2
  std::int32_t row = 0;          // LINETAB row
  std::int32_t slot = 0;         // first slot in the family's node lists (LINETAB column 3)
  std::int32_t transform = 0;    // first transformation term (the running NTRANSFORMS before the line)
  bool header = false;
  bool interpolate = true;
  std::string quoted;            // the quoted line name ('' when the entry has none)
  std::int32_t node_offset = 0;
  std::int32_t subsystem_offset = 0;

  // How the messages name the line: its quoted name, or its entry number.
  std::string label() const { return quoted != "''" ? quoted : "number " + std::to_string(row); }
};

extern Counters g_count;
// The option lines of the entry ended at a key line (the line reader has
// consumed it): the entry and the section end there.
extern bool g_key_met;
// The key of the section being read.
extern Line72 g_section;
// The line reader met a key line (or left the unit at "ENDPAGE"): the
// entry's data end.
bool key_met();

// The next data line of the entry; a key line there means its data ended
// (end of file).
void entry_line(const Entry& e);

// The option lines after the model record ("NOINT", "INFLENGTH", in any
// order and number): the first other line is stepped back over; a key line
// ends the entry's data (g_key_met).
void option_lines(Entry& e, Logical& infinite);

// The Bergeron body: reads the line's records from the current unit (which
// has just delivered the model keyword line) and leaves the modal
// conductances in TLMODER8 and the transformation in TI.
void bergeron_body(Entry& e);
// Mode M's travel time of T steps as whole steps and a fraction (TLTAUSTEP,
// TLTAUFRAC): cut down with the fraction kept when the entry interpolates,
// else rounded to whole steps.
void set_travel_steps(const Entry& e, std::int32_t m, double t);
// The FRE-DEP body (same contract as the Bergeron body): fitted surge
// impedance, propagation and transformation of every mode.
void fredep_body(Entry& e);
// The FRE-PHASE body: fitted characteristic admittance and delay groups of
// the propagation; leaves the line's conductance matrix in TLMW2.
void frephase_body(Entry& e);

// The stamp of a line of the modal family into the network matrices of its
// ends and LINEMAT; closes the line-constants file of a header-form entry.
void stamp_line(const Entry& e);
// The same for a FRE-PHASE line, whose body left its matrix in TLMW2.
void stamp_phase_line(const Entry& e);
// The N by N matrix in TLMW2 added between the nodes NODES(G + 1 .. G + N)
// of one line end in subsystem SS: each conductor's column sum on its own
// node's diagonal, the couplings off it.
void stamp_end(std::int32_t ss, const Array<std::int32_t, 1>& nodes, std::int32_t g, std::int32_t n);

// Reports of the line input; each stops the run under "DSLINT".
[[noreturn]] void stop_dslint();
[[noreturn]] void end_of_file(const Entry& e);
[[noreturn]] void invalid_data_line(const Entry& e);
[[noreturn]] void too_many_conductors(const Entry& e);
[[noreturn]] void conductor_count_mismatch(const Entry& e);
[[noreturn]] void over_dimension(std::int32_t available, std::string_view what);
[[noreturn]] void bad_subsystem(bool sending, const Entry& e);
[[noreturn]] void bad_node(bool sending, const Entry& e);
[[noreturn]] void grounded_end(const Entry& e);
// A count of the line above the allocated size of its arrays:
// "Dimension exceeded: Line/Cable <name> has more than " / "<avail><what>".
[[noreturn]] void line_over_dimension(const Entry& e, std::int64_t available, std::string_view what);
// Fitted data that give a value that is not finite (equal poles, a zero on
// a pole, a pole at 0): a data error naming the line and the fit.
[[noreturn]] void bad_fit(const Entry& e, std::string_view what);

// The end-1 and end-2 subsystems in global numbers: in a "TLINES:" section
// the page's subsystems; checked against the allocated subsystems.
void check_subsystems(const Entry& e, std::int32_t ss1, std::int32_t ss2);
// A node of either end checked against its subsystem.
void check_nodes(const Entry& e, std::int32_t node1, std::int32_t ss1, std::int32_t node2, std::int32_t ss2);

}  // namespace kalvo::lines
