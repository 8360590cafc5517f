// Reader of the harmonic source file.

#include "network/harmonic_file.hpp"

#include <string>

#include "base/fixed_text.hpp"
#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

// Posts the text, then stops the run through ABORTRUN. Callers treat this as never returning.
[[noreturn]] void harm_stop(const std::string& text) {
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN("CUS_HARM_CFG", 0);
}

}  // namespace

void CUS_HARM_CFG(const std::int32_t& N, std::string_view NAME) {
  // The length is tested before the name is copied into the 72-character buffer, so an over-long
  // name stops the run.
  if (NAME.size() > 72) harm_stop("Name of the file is too long: " + std::string(NAME));
  FixedText<72> buffer(NAME);
  const std::string name(buffer.trimmed());
  const std::int32_t n = N;
  // N = 0 passes both checks and only the header is read. Example of the room check: NRTCF 10 and
  // N 4 write RTCF(10) .. RTCF(21), so the upper bound must be at least 21.
  if (n < 0) harm_stop("Number of harmonics must not be negative, in the file: " + name);
  // Room in the run-time constants for the three columns.
  if (n > 0 && (!RTCF.allocated() || static_cast<long long>(NRTCF) + 3LL * n - 1 > RTCF.ubound(1)))
    harm_stop("Run-time constant storage is too small for the harmonics of the file: " + name);

  // Each open file takes the next unit number. CURUNIT is lowered again on every exit: after a
  // failed open, in fail, and after the close.
  CURUNIT += 1;
  const int unit = CURUNIT;
  if (open_unit(unit, name, OpenMode::Read) != OpenStatus::Ok) {
    CURUNIT -= 1;
    harm_stop("Error opening the file: " + name);
  }
  auto fail = [&](const std::string& text) {
    close_unit(unit);
    CURUNIT -= 1;
    harm_stop(text);
  };
  // The first record is read as an empty list, which skips the header line. An unreadable header
  // counts as too few harmonics only when some are expected.
  ReadResult r = read_list_unit(unit, {});
  if (!r.ok() && n > 0) fail("Number of harmonics in the file is less than the specified value: " + name);
  for (std::int32_t i = 1; i <= n; ++i) {
    // Example: NRTCF 10, N 4, i 2 writes RTCF(11), RTCF(15) and RTCF(19).
    r = read_values_unit(unit, RTCF(NRTCF + i - 1), RTCF(NRTCF + n + i - 1), RTCF(NRTCF + 2 * n + i - 1));
    if (r.status == ReadStatus::EndOfFile)
      fail("Number of harmonics in the file is less than the specified value: " + name);
    if (!r.ok()) fail("Error reading data from the file: " + name);
  }
  close_unit(unit);
  CURUNIT -= 1;
  // NRTCF advances only after all N records are read, so a stop partway leaves it unchanged.
  NRTCF += 3 * n;
}

}  // namespace kalvo
