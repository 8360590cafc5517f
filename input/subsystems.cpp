// The map-file sections "SUBSYSDIM:", "SUBS:" and "RADIOLINKS:".
#include <algorithm>
#include <span>

#include "include/branches.hpp"
#include "include/nd.hpp"
#include "include/radiolinks.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/case_readers.hpp"
#include "input/section_io.hpp"

namespace kalvo {

namespace {

// Routine names, padded to a fixed width, passed to the read helpers and to the fatal stop.
constexpr std::string_view kReadssdim = "READSSDIM   ";
constexpr std::string_view kSetsubs = "SETSUBS     ";
constexpr std::string_view kSetRadio = "SET_RADIO   ";

// A view of the first n elements, used as the target of a reread. Each caller checks n against
// length() before making the view.
std::span<std::int32_t> first(Array<std::int32_t, 1>& a, std::int32_t n) {
  return std::span<std::int32_t>(a.data(), static_cast<std::size_t>(n));
}

// Gives 0 for an unallocated array, so that any positive count fails the bound checks.
long long length(const Array<std::int32_t, 1>& a) {
  return a.allocated() ? static_cast<long long>(a.size()) : 0;
}

}  // namespace

void READSSDIM() {
  RDCMNT();
  if (SECTIONKEY != "SUBSYSDIM:" || !input::at_data_line()) input::stop_with(kReadssdim, 2, "Unexpected end of subsystem mapping");
  // Node counts that change once branches have been stamped into the
  // matrices would clear them (the matrices are allocated again below).
  if (input::network_data_read())
    input::stop_with(kReadssdim, 2, "SUBSYSDIM: section after the branch data of the pages");

  // The data line is "n d1 ... dn". n must fit both the subsystem dimension and SUBSYSDIM; a
  // negative or oversized n stops the run before the list is read.
  const long long mark = input::unit_mark();
  std::int32_t n = 0;
  ReadResult r = read_values_unit(CURUNIT, n);
  if (!r.ok()) input::read_failed(r, kReadssdim, 2, "Error reading SUBSYSDIM information in map file");
  const long long avail = NDAVAIL(nd::SUBSYS);
  if (n < 0 || n > avail || n > length(SUBSYSDIM))
    input::stop_with(kReadssdim, 2, "Invalid number of subsystems specified: ", n);
  r = input::reread(mark, n, first(SUBSYSDIM, n));
  if (!r.ok()) input::read_failed(r, kReadssdim, 2, "Error reading SUBSYSDIM information in map file");

  // Every entry is checked and each bad one is reported before the single stop, so one run lists
  // all the faults.
  bool bad = false;
  for (std::int32_t s = 1; s <= n; ++s) {
    if (SUBSYSDIM(s) < 0 || SUBSYSDIM(s) > NDAVAIL(nd::NODES)) {
      input::say("Subsystem dimension size is out of range: ", SUBSYSDIM(s));
      bad = true;
    }
  }
  if (bad) input::stop_with(kReadssdim, 2, "Errors occurred in SUBSYSDIM section of map file");

  // The copy covers the shorter of the two extents, not only the n entries just read.
  const long long copy = std::min(length(SUBSYSDIM), length(NBUS));
  for (long long s = 1; s <= copy; ++s) NBUS(s) = SUBSYSDIM(s);
  // This leaves SECTIONKEY at the next section for the caller.
  RDCMNT();
}

void SETSUBS() {
  RDCMNT();
  if (SECTIONKEY != "SUBS:" || !input::at_data_line()) input::stop_with(kSetsubs, 2, "Unexpected end of subsystem mapping");

  const long long mark = input::unit_mark();
  std::int32_t n = 0;
  ReadResult r = read_values_unit(CURUNIT, n);
  if (!r.ok()) input::read_failed(r, kSetsubs, 2, "Error reading Subsystem information in map file");
  // Same count-then-list pattern as READSSDIM, bounded by the page's subsystem dimension and by
  // the size of SUBS.
  if (n < 0 || n > NDAVAIL(nd::SUBSYSPAGE) || n > length(SUBS))
    input::stop_with(kSetsubs, 2, "Invalid # of local subsystems: ", n);
  r = input::reread(mark, n, first(SUBS, n));
  if (!r.ok()) input::read_failed(r, kSetsubs, 2, "Error reading Subsystem information in map file");

  bool bad = false;
  for (std::int32_t i = 1; i <= n; ++i) {
    // Each entry must lie between 0 and the count itself. For example, with n = 3 the list "1 3 2"
    // passes, while a 4 stops the run.
    if (SUBS(i) < 0 || SUBS(i) > n) {
      input::say("Invalid local subsystem number: ", SUBS(i));
      bad = true;
    }
  }
  if (bad) input::stop_with(kSetsubs, 2, "Errors occurred in SUBS section of map file");
  RDCMNT();
}

void SET_RADIO() {
  RDCMNT();
  if (SECTIONKEY != "RADIOLINKS:" || !input::at_data_line()) input::stop_with(kSetRadio, 2, "Unexpected end of radio link mapping");

  // c counts the TXRX entries stored so far across all data lines of the section. room bounds that
  // total, and links is the highest valid link index.
  long long c = 0;
  const long long room = std::min<long long>(NDAVAIL(nd::TXRX), length(TXRX));
  const long long links = std::min<long long>(NDAVAIL(nd::TX), TX.allocated() ? static_cast<long long>(TX.size()) : 0);
  for (;;) {
    const long long mark = input::unit_mark();
    std::int32_t n = 0;
    ReadResult r = read_values_unit(CURUNIT, n);
    if (!r.ok()) input::read_failed(r, kSetRadio, 2, "Error reading radio link information in map file");
    // The bound covers the running total, not just this line. For example, with room 8 and c = 6,
    // a line with n = 3 gives 9 > 8 and stops the run.
    if (n < 0 || c + n > room) input::stop_with(kSetRadio, 2, "Invalid # of wireless radio links: ", n);
    r = input::reread(mark, n,
                      std::span<std::int32_t>(TXRX.data() + c, static_cast<std::size_t>(n)));
    if (!r.ok()) input::read_failed(r, kSetRadio, 2, "Error reading radio link information in map file");

    bool bad = false;
    // Only the entries this line added, positions c+1 .. c+n, are checked; each must lie in 1 ..
    // links.
    for (long long i = c + 1; i <= c + n; ++i) {
      if (TXRX(i) < 1 || TXRX(i) > links) {
        input::say("Invalid wireless radio link index: ", TXRX(i));
        bad = true;
      }
    }
    if (bad) input::stop_with(kSetRadio, 2, "Errors occurred in RADIOLINKS section of mapfile");

    // The next line is looked at before c is advanced. The loop goes on only while that line is
    // another data line under RADIOLINKS:.
    RDCMNT();
    c += n;
    if (SECTIONKEY != "RADIOLINKS:" || !input::at_data_line()) return;
  }
}

}  // namespace kalvo
