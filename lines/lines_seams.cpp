// Minimal forms of the line subsystem's routines, replaced as it is built:
// the line-constants file naming, and the line pre-scan, which passes over
// the section's data lines and counts nothing, so ND keeps the line counts
// of "DIMENSIONS:".
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "include/s2.hpp"
#include "input/data_lines.hpp"
#include "lines/line_files.hpp"
#include "lines/line_scan.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

void TLSUFX_RESET() {}

namespace {
bool line_section_key() { return SECTIONKEY == "TLINES:" || SECTIONKEY == "GLOBAL_TLINES:"; }
}  // namespace

void SCTLINE() {
  RDCMNT();
  if (!line_section_key()) return;
  while (line_section_key()) {
    Line72 line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st != IoStatus::Ok) {
      POSTMSG(0, 0, 2, 2, "Transmission Line/Cable error: ");
      POSTMSG(0, 0, 2, -1,
              st == IoStatus::EndOfFile ? "End of file reached while reading data in "
                                        : "Invalid data line in ");
      ABORTRUN("SCTLINE     ", 0);
    }
    RDCMNT();
  }
  // The key line that ended the section is read again by the caller.
  backspace_unit(CURUNIT);
}

void TLINE_CLR() {
  NTLINES = NTRAVWAVES = NTRANSFORMS = NNUMMODES = 0;
  NTLINES_PH = NPHSIZE = NTLINES_MF = NMFSIZE = 0;
  NKNI_SRV = NKNI_CLI = 0;
}

}  // namespace kalvo
