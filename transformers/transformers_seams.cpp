// Minimal form of the transformer input, replaced as the transformer
// subsystem is built: an empty section is passed over; a section with
// transformers stops the run instead of leaving them out of the network.
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "run/fatal_stop.hpp"
#include "transformers/transformer_input.hpp"

namespace kalvo {

void DSMINT(const std::int32_t&) {
  RDCMNT();
  if (SECTIONKEY != "TRANSFORMERS:" || !input::last_rdcmnt().at_data) return;
  input::say("ERROR: The case has transformers, which this build of KALVO cannot read yet.");
  ABORTRUN("DSMINT      ", 1);
}

}  // namespace kalvo
