// Extra-run recorders: the shared title line, one record per run in each
// recorder's file, and the registration of the files for the merge.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/units.hpp"
#include "controls/text_utils.hpp"
#include "kvostor.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/multirun.hpp"
#include "run/multirun_state.hpp"
#include "s0.hpp"

namespace kalvo {

namespace {

// The routine named in file-failure messages.
constexpr std::string_view kXtra = "MRUNXTRA";
// Ten slots are taken on every call, even when N is out of range, so the STORF positions of later
// components do not depend on N.
constexpr std::int32_t kSlots = 10;  // STORF slots of every call

// Registers a recorder file for the merge (last process of a parallel run).
void register_file(std::string_view name, std::int32_t UNIT, std::int32_t N) {
  FixedText<30> entry_name(name);
  auto fill = [&](int e) {
    XtraFile& x = XTRAFILES[static_cast<std::size_t>(e)];
    x.used = true;
    x.name = entry_name;
    x.id1 = MSGID1;
    x.id2 = MSGID2;
    x.unit = UNIT;
    x.ncol = N;
  };
  if (NXTRAFILES == 0) {
    NXTRAFILES = 1;
    if (!XTRAFILES[1].used) {
      fill(1);
      return;
    }
    console_line("ERROR ");
  } else {
    // The min keeps the scan inside the table even if the count has passed its size.
    const int n = std::min(NXTRAFILES, MAXXTRAFILES);
    for (int e = 1; e <= n; ++e) {
      const XtraFile& x = XTRAFILES[static_cast<std::size_t>(e)];
      if (x.used && x.name == entry_name && x.id1 == MSGID1 && x.id2 == MSGID2) return;
    }
  }
  if (NXTRAFILES >= MAXXTRAFILES) {
    std::string s = "More than 100 extra-run record files to merge (";
    s += std::to_string(NXTRAFILES + 1);
    s += "): ";
    s += std::string(trim_right(name));
    s += "_";
    s += mrun::two_digits(UNIT);
    s += " is not merged";
    POSTWARN(MSGID1, MSGID2, 1, s);
    return;
  }
  NXTRAFILES += 1;
  fill(NXTRAFILES);
}

// The record is a blank, the run number in 5 columns, ten blanks, then a blank and a 16-wide G
// value with 10 digits per column. For N 2 that is 1+5+10+2*17 = 50 characters.
void write_record(std::string_view file, const double* f, std::int32_t N) {
  std::string rec = " ";
  put_i(rec, CURRUN, 5);
  rec.append(10, ' ');
  for (std::int32_t k = 0; k < N; ++k) {
    rec += ' ';
    put_g(rec, f[k], 16, 10);
  }
  const int unit = CURUNIT + 1;
  std::error_code ec;
  const bool first = ISFIRSTRUN;
  const bool exists = std::filesystem::exists(std::string(file), ec);
  if (!first && !exists)
    POSTWARN(MSGID1, MSGID2, 1, "Output file seems to be deleted, recreating it");
  // The first run replaces the file. A later run appends, unless the file has vanished, in which
  // case it is recreated with the title line but not the header line.
  const OpenMode mode = first || !exists ? OpenMode::Replace : OpenMode::Append;
  // The records of the earlier runs, kept whole should this one not fit.
  std::error_code size_ec;
  // The size before appending is kept so a failed append can be cut back. If the size cannot be
  // read, no cut is made.
  const std::uintmax_t before =
      mode == OpenMode::Append ? std::filesystem::file_size(std::string(file), size_ec) : 0;
  const OpenStatus os = open_unit(unit, file, mode);
  if (os != OpenStatus::Ok)
    mrun::file_fail(kXtra, first || !exists ? "Unable to create multiple run record file"
                                            : "Unable to open multiple run record file",
                    file, open_status_text(os));
  bool ok = true;
  if (first) ok = write_line(unit, " Multiple Run Output File") == IoStatus::Ok;
  if (first || !exists) ok = write_line(unit, XTRATITLE.view()) == IoStatus::Ok && ok;
  // The write comes before "&& ok", so the record is still attempted after an earlier line failed.
  ok = write_line(unit, rec) == IoStatus::Ok && ok;
  const IoStatus closed = close_unit(unit);
  if (!ok || closed != IoStatus::Ok) {
    // A record cut off by a full disk or a file size limit is taken out
    // again: the file keeps only whole records, and a file of this run
    // alone is removed.
    const std::string reason = io_failure_text();
    if (mode != OpenMode::Append) {
      std::filesystem::remove(std::string(file), ec);
    } else if (!size_ec) {
      std::filesystem::resize_file(std::string(file), before, ec);
    }
    mrun::file_fail(kXtra, "Unable to write multiple run record file", file, reason);
  }
}

}  // namespace

// Slot 0 resets the line to " Run#". Slot s writes from index 17*s-1, so slot 1 starts at 16 and
// slot 2 at 33, giving each column 17 characters.
void MRUNXTITLE(const std::int32_t& SLOT, std::string_view TITLE) {
  if (SLOT == 0) {
    XTRATITLE = " Run#";
    return;
  }
  if (SLOT < 1 || SLOT > 10) {
    // The warning is given only on a first step, not on every step.
    if (ISFIRSTSTEP) {
      std::string s = "Multiple run title slot out of range (0 to 10): ";
      s += std::to_string(SLOT);
      POSTWARN(MSGID1, MSGID2, 1, s);
    }
    return;
  }
  // The title is trimmed of trailing blanks and cut to 16 characters, so a blank title writes
  // nothing.
  const std::int32_t len = std::min<std::int32_t>(TRIMLEN(TITLE), 16);
  const auto at = static_cast<std::size_t>(17 * SLOT - 1);
  for (std::int32_t i = 0; i < len; ++i) XTRATITLE[at + static_cast<std::size_t>(i)] = TITLE[static_cast<std::size_t>(i)];
}

void MRUNXTRA(const std::int32_t& N, const std::int32_t& UNIT, const std::int32_t& ENABLE,
              const std::int32_t* MODES, const double* X, std::string_view NAME) {
  double* f = stor_take<StorFamily::STORF>(kSlots);
  if (N < 1 || N > kSlots) return;
  // The unit is checked only once, on the first step of the first run.
  if (ISFIRSTRUN && ISFIRSTSTEP && (UNIT < 0 || UNIT > 99)) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Recording Unit number is out of range");
    ABORTRUN("MRUNXTRA    ", 0);
  }
  // Each run starts afresh. Minimum starts at 1e10, maximum and magnitude at -1e10, and last value
  // and integral at 0. If ENABLE never becomes nonzero, these starting values are what gets
  // recorded.
  if (ISFIRSTSTEP) {
    for (std::int32_t k = 0; k < N; ++k) {
      switch (MODES[k]) {
        case 1: f[k] = 1.0e10; break;
        case 2:
        case 3: f[k] = -1.0e10; break;
        default: f[k] = 0.0; break;
      }
    }
  }
  if (ENABLE != 0) {
    for (std::int32_t k = 0; k < N; ++k) {
      const double x = X[k];
      switch (MODES[k]) {
        case 0: f[k] = x; break;
        case 1: f[k] = std::min(f[k], x); break;
        case 2: f[k] = std::max(f[k], x); break;
        case 3: f[k] = std::max(f[k], std::abs(x)); break;
        // Each enabled step adds DELT*x*x: x 2 over 100 steps of DELT 0.001 gives 0.4.
        case 4: f[k] = f[k] + DELT * x * x; break;
        default: break;
      }
    }
  }
  if (ISLASTSTEP) {
    const std::string name = mrun::recorder_name(NAME);
    std::string file = mrun::join({name, "_", mrun::two_digits(UNIT)});
    if (PROCRANK != 0) file += mrun::join({"_", mrun::rank_text(PROCRANK)});
    file += ".out";
    write_record(file, f, N);
    // Only the last-rank process of a parallel run registers the file, and only during the first
    // run.
    if (ISFIRSTRUN && PROCRANK == NRANKS && NRANKS > 1) {
      MRGXTRA = true;
      register_file(name, UNIT, N);
    }
  }
}

}  // namespace kalvo
