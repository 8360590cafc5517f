// Minimal forms of the snapshot reader and header check, replaced as they
// are built.
#include <cmath>
#include <string>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "fnames.hpp"
#include "s0.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

void READSNP() { MAPSNAPFNAME = STARTFNAME.view(); }

// Reads version, time and time step from the first line of the file that is
// no "!" comment; OK false when that cannot be done or the version is not
// this engine's. The full check with its messages comes with the snapshot
// files.
void SNAP_OK(Logical& OK, double& T) {
  OK = false;
  T = 0.0;
  const int unit = CURUNIT + 1;
  if (open_unit(unit, STARTFNAME.view(), OpenMode::Read) != OpenStatus::Ok) return;
  std::string line;
  while (read_line(unit, line) == IoStatus::Ok) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '!') continue;
    double version = 0.0, time = 0.0, delt = 0.0;
    if (read_values(line, version, time, delt).ok() && std::fabs(version - VERSION) <= 1e-6) {
      TIME = time;
      DELT = delt;
      T = time;
      OK = true;
      if (TAKESNAP) TSNAPNEXT += TIME;
    }
    break;
  }
  close_unit(unit);
}

}  // namespace kalvo
