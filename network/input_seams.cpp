// Minimal form of the ideal-element section, replaced as it is built: a
// "MANA:" section with elements stops the run instead of leaving them out.
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "network/case_handover.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo {

void KALVO_MANA(const PageMapping&) {
  RDCMNT();
  if (SECTIONKEY != "MANA:" || !input::last_rdcmnt().at_data) return;
  input::say("ERROR: The case has ideal elements (MANA:), which this build of KALVO cannot read yet.");
  ABORTRUN("KALVO_MANA  ", 1);
}

}  // namespace kalvo
