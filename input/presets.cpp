// Storage presets ("STOL:", "STOI:", "STOF:", "STOC:") and control values
// ("CX:", "CXMAP:") of the map file.
#include <span>
#include <string>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "input/case_readers.hpp"
#include "input/section_io.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kRdstox = "RDSTOX      ";
constexpr std::string_view kCx = "PPRDCXMAING ";

template <class A>
void check_index(const A& array, std::int32_t index, std::string_view routine, std::string_view name) {
  if (!input::index_in(array, index))
    input::stop_with(routine, 0, std::string(name) + " Dimension out of bounds in MAP file");
}

bool stox_key() {
  return SECTIONKEY == "STOL:" || SECTIONKEY == "STOI:" || SECTIONKEY == "STOF:" || SECTIONKEY == "STOC:";
}

}  // namespace

// Each pass calls RDCMNT, which leaves SECTIONKEY at the current key. The loop ends at the first
// key outside the four storage keys and leaves that key for the caller. Each data line holds
// "index value", and the current key picks the value's type. read_index_value stops the run if the
// index or the value is left out. The index is checked against the allocated extent of the target
// array before the store.
void RDSTOX() {
  for (;;) {
    RDCMNT();
    if (!stox_key()) return;
    if (!input::at_data_line()) continue;  // a further key line of the four
    std::int32_t index = 0;
    if (SECTIONKEY == "STOL:") {
      Logical v = false;
      input::read_index_value(kRdstox, index, v, LTRUE, LFALSE);
      check_index(STOL, index, kRdstox, "STOL");
      STOL(index) = v;
    } else if (SECTIONKEY == "STOI:") {
      std::int32_t v = 0;
      input::read_index_value(kRdstox, index, v, std::int32_t{0}, std::int32_t{1});
      check_index(STOI, index, kRdstox, "STOI");
      STOI(index) = v;
    } else if (SECTIONKEY == "STOF:") {
      double v = 0.0;
      input::read_index_value(kRdstox, index, v, 0.0, 1.0);
      check_index(STOF, index, kRdstox, "STOF");
      STOF(index) = v;
    } else {
      Complex v{};
      input::read_index_value(kRdstox, index, v, Complex{0.0, 0.0}, Complex{1.0, 1.0});
      check_index(STOC, index, kRdstox, "STOC");
      STOC(index) = v;
    }
  }
}

// CX lines are handled like the storage presets. A CXMAP line is a count followed by that many
// integers, appended after the entries this call has already stored. p starts at 0 on each call,
// so a later call writes CXMAP again from its first element.
void PPRDCXMAING() {
  long long p = 0;  // CXMAP entries stored by this call
  for (;;) {
    RDCMNT();
    if (SECTIONKEY != "CX:" && SECTIONKEY != "CXMAP:") return;
    if (!input::at_data_line()) continue;
    if (SECTIONKEY == "CX:") {
      std::int32_t index = 0;
      double v = 0.0;
      input::read_index_value(kCx, index, v, 0.0, 1.0);
      check_index(CX, index, kCx, "CX");
      CX(index) = v;
      continue;
    }
    // The count is read alone first, so that it can be checked before a list of that length is
    // read. The same lines are then read again, count and list together.
    const long long mark = input::unit_mark();
    std::int32_t n = 0;
    ReadResult r = read_values_unit(CURUNIT, n);
    if (!r.ok()) input::read_failed(r, kCx, 1, "Error while reading data");
    // Room is what is left after the entries stored so far, and it is 0 for an unallocated CXMAP.
    // For example, with size 10 and p = 7 the room is 3, so a line with count 4 stops the run.
    const long long room = (CXMAP.allocated() ? static_cast<long long>(CXMAP.size()) : 0) - p;
    if (n < 1 || n > room) input::stop_with(kCx, 0, "CXMAP Dimension out of bounds in MAP file");
    r = input::reread(mark, n, std::span<std::int32_t>(CXMAP.data() + p, static_cast<std::size_t>(n)));
    if (!r.ok()) input::read_failed(r, kCx, 1, "Error while reading data");
    p += n;
  }
}

}  // namespace kalvo
