// Minimal forms of the line subsystem's routines, replaced as it is built:
// the line-constants file naming; the line pre-scan, which passes over the
// section's data lines and counts nothing, so ND keeps the line counts of
// "DIMENSIONS:"; and the shared line ends of a case that has none.
#include <cstdint>

#include "base/units.hpp"
#include "host/link.hpp"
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

void SND_KNI_NAME() {
  FE_PUT_INT(0, 19);
  FE_PUT_INT(0, 0);  // server ends
  FE_PUT_INT(0, 0);  // client ends
  FE_SEND(0);
}

void REC_KNI_PORT() {
  std::int32_t n = 0;
  FE_GET_INT(0, n);
  if (n != 0) {
    POSTMSG(0, 0, 2, 1, "Total number received does not match the total number of KNI lines");
    ABORTRUN("REC_KNI_PORT", 0);
  }
}

}  // namespace kalvo

// Minimal form of the line input: an empty line section is passed over; a
// section with lines stops the run instead of leaving them out of the
// network.
#include "input/input_internal.hpp"
#include "lines/line_input.hpp"

namespace kalvo {

void DSLINT(const std::int32_t&, const std::int32_t&, const std::int32_t&, const std::int32_t&) {
  RDCMNT();
  if (!line_section_key() || !input::last_rdcmnt().at_data) return;
  input::say("ERROR: The case has transmission lines or cables, which this build of KALVO cannot read yet.");
  ABORTRUN("DSLINT      ", 1);
}

}  // namespace kalvo
