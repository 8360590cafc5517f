#pragma once
// What the case-file reader hands to the network solution: the page section
// of ideal elements ("MANA:") and the set-up of the extended matrices at the
// end of the case.

#include "input/page_map.hpp"

namespace kalvo {

// Reads one "MANA:" section of the page (SECTIONKEY holds the key, the unit
// stands after the key line) into MANAROW, one row per ideal element, with
// MANACOUNT counting the rows over the pages. Returns with SECTIONKEY holding
// the next key.
void KALVO_MANA(const PageMapping& PAGE);

// At the end of the case: numbers the ideal elements, sizes the extended
// matrices and allocates them (first run) or clears them (later runs). The
// network solution's own declaration is in network/network.hpp.
void MNA_SETUP();

}  // namespace kalvo
