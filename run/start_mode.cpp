// The run's start mode as storage allocation reads it.
#include "s0.hpp"
#include "storage/storage.hpp"

namespace kalvo::storage {

bool snap_start() { return STARTMODE.view() == "SNAP"; }

}  // namespace kalvo::storage
