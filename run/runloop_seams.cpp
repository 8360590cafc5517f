// Minimal forms of the routines of other subsystems that the time-step loop
// and the console dialogue call, replaced as their owners are built.
#include <cmath>
#include <string>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "include/s2.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/runloop_calls.hpp"

namespace kalvo {

// No line ends shared with other engine processes; a case that has them
// stops instead of running with its lines left open.
void KNI_CLIENT() {
  if (NKNI_SRV <= 0 && NKNI_CLI <= 0) return;
  POSTMSG(0, 0, 2, 2, "The case shares transmission-line ends with other engine processes,");
  POSTMSG(0, 0, 2, -1, "which this build cannot connect yet.");
  ABORTRUN("KNI_CLIENT", 0);
}

// Counts the snapshot and moves the next timed one on; no file yet.
void WRITESNP() {
  MSGID1 = 0;
  MSGID2 = 0;
  if (SNAPMANUAL) {
    NSNAPMANUAL += 1;
  } else {
    NSNAPTIMED += 1;
    TSNAPNEXT += TSNAPINC;
  }
}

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
