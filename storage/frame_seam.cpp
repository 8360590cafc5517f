// Minimal form of what storage allocation reads of the run settings, until
// the engine frame provides it.
#include "storage/storage.hpp"

namespace kalvo::storage {

// The frame replaces this by a test of the run's start mode ("SNAP").
bool snap_start() { return false; }

}  // namespace kalvo::storage
