// Snapshot file names: the input name of a snapshot start, the output names
// of timed and manual snapshots (with the numbered files of incremental
// mode) and the list of the files written, printed after the last run.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

namespace {

constexpr std::size_t kLastCut = 28;  // the cut is looked for in columns 1..28

// Column (from 1) where the extension goes: the first blank or full stop in
// columns 1 to 28, else 29.
std::size_t cut_position(std::string_view name) {
  for (std::size_t p = 1; p <= kLastCut && p <= name.size(); ++p) {
    const char c = name[p - 1];
    if (c == ' ' || c == '.') return p;
  }
  return kLastCut + 1;
}

// Writes text into the work name from column p on; what lies behind stays.
void put_at(std::size_t p, std::string_view text) {
  std::string name(SNAPWORKNAME.view());
  name.replace(p - 1, text.size(), text);
  SNAPWORKNAME.assign(name);
}

bool is_input_snap(std::string_view n) {
  if (n.substr(0, 11) == "input_snap ") return true;
  if (n.substr(0, 11) != "input_snap(") return false;
  return n.substr(12, 3) == ")  " || n.substr(13, 3) == ")  ";
}

// The name of snapshot number n (1 to 10) of incremental mode.
void incremental_name(std::string_view base, std::int32_t n) {
  SNAPWORKNAME = base;
  std::size_t p = cut_position(SNAPWORKNAME.view());
  // A base without a blank or full stop in its first 28 columns is refused
  // before the run starts (CHECK_SNAPNAMES); should one get here, it gives
  // up its 28th character, so that "_nn.snp" still fits in 34 columns.
  if (p > kLastCut) p = kLastCut;
  std::string tail = "_";
  tail.push_back(static_cast<char>('0' + n / 10));
  tail.push_back(static_cast<char>('0' + n % 10));
  tail.append(".snp");
  put_at(p, tail);
}

void plain_name(std::string_view base) {
  SNAPWORKNAME = base;
  put_at(cut_position(SNAPWORKNAME.view()), ".snp");
}

void open_work_name(std::int32_t mode) {
  DATAFNAME.assign(SNAPWORKNAME.view());
  OPENFIL1(mode);
}

// A snapshot being written goes to a file of its own beside the target,
// which takes the target's place only once it is complete; an earlier good
// snapshot of that name stays as it was until then.
void open_for_writing() {
  DATAFNAME.assign(SNAPWORKNAME.view());
  const std::string target(DATAFNAME.trimmed());
  const std::string part = snap::part_name(target);
  ++CURUNIT;
  if (open_unit(CURUNIT, part, OpenMode::Replace) != OpenStatus::Ok) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "KALVO: Error while opening file: " + target);
    ABORTRUN("OPENFIL1    ", 0);
  }
}

// The output name of the snapshot about to be written, and its count.
void output_name() {
  const std::string_view base = SNAPMANUAL ? RTSNAPFNAME.view() : SNAPFNAME.view();
  if (!SNAPINCFILES) {
    plain_name(base);
    if (SNAPMANUAL) {
      NSNAPMANUAL += 1;
    } else {
      NSNAPTIMED += 1;
    }
    return;
  }
  SNAPINCMAX = 10;
  std::int32_t k = NSNAPTIMED % SNAPINCMAX;
  if (k == 0 && NSNAPTIMED > 0) {
    write_line(CONSOLEUNIT, "Maximum # of incremental snapshot files reached.");
    write_line(CONSOLEUNIT, "Snapshot file names will be recycled.");
  }
  if (SNAPMANUAL) {
    k = NSNAPMANUAL % SNAPINCMAX;
    NSNAPMANUAL += 1;
  } else {
    NSNAPTIMED += 1;
  }
  incremental_name(base, k + 1);
}

void list_taken() {
  if (NSNAPTIMED <= 0 && NSNAPMANUAL <= 0) return;
  auto timed_line = [] {
    OUTMSG(235, 0, 0, 0, 0.0, 0.0, SNAPWORKNAME.view().substr(0, 20));
  };
  if (!SNAPINCFILES) {
    if (NSNAPTIMED > 0) {
      plain_name(SNAPFNAME.view());
      timed_line();
    }
    if (NSNAPMANUAL > 0) {
      write_line(CONSOLEUNIT, "");
      std::string line = "    Manual snapshot: ";
      line.append(RTSNAPFNAME.view().substr(0, 20));
      write_line(CONSOLEUNIT, line);
    }
    return;
  }
  // The numbered files still on disk, oldest first.
  std::int32_t n = NSNAPTIMED <= 10 ? 1 : NSNAPTIMED % 10 + 1;
  const std::int32_t files = NSNAPTIMED < 10 ? NSNAPTIMED : 10;
  for (std::int32_t f = 0; f < files; ++f) {
    incremental_name(SNAPFNAME.view(), n);
    timed_line();
    n = n % 10 + 1;
  }
  if (NSNAPMANUAL > 0) {
    write_line(CONSOLEUNIT, "");
    write_line(CONSOLEUNIT, " Manual snapshot(s): Taken");
  }
}

}  // namespace

namespace snap {
std::string part_name(std::string_view target) {
  std::string part(target);
  part.append(".part");
  return part;
}
}  // namespace snap

void CHECK_SNAPNAMES() {
  if (!SNAPINCFILES) return;
  auto refuse = [](const FixedText<34>& name) {
    if (cut_position(name.view()) <= kLastCut) return;
    MSGID1 = 0;
    MSGID2 = 0;
    POSTMSG(MSGID1, MSGID2, 2, 1,
            "Snapshot file name too long for numbered snapshots: " + std::string(name.trimmed()));
    ABORTRUN("OPENSNAP    ", 0);
  };
  if (TAKESNAP) refuse(SNAPFNAME);
  if (CONNECTED) refuse(RTSNAPFNAME);
}

void OPENSNAP(std::int32_t MODE) {
  MSGID1 = 0;
  MSGID2 = 0;
  switch (MODE) {
    case 0: list_taken(); return;
    case 1:
      SNAPWORKNAME = STARTFNAME.view();
      if (!is_input_snap(SNAPWORKNAME.view())) put_at(cut_position(SNAPWORKNAME.view()), ".snp");
      open_work_name(1);
      return;
    case 3:
      output_name();
      open_for_writing();
      return;
    default: return;
  }
}

}  // namespace kalvo
