#pragma once
// Shared pieces of the section readers: reading a record of the current
// unit again (a count read first and checked before the list it sizes is
// read), the fatal stops of a failed read, and small index checks.

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo::input {

// Where the next read of unit CURUNIT starts.
inline long long unit_mark() { return unit_line_number(CURUNIT); }

// Steps unit CURUNIT back to a mark taken before a read, so that the lines
// the read took are read again.
inline void back_to_mark(long long mark) {
  while (unit_line_number(CURUNIT) > mark) {
    if (backspace_unit(CURUNIT) != IoStatus::Ok) break;
  }
}

// The free-format read of the items from the lines of unit CURUNIT, after
// stepping back to the mark.
template <class... T>
ReadResult reread(long long mark, T&&... items) {
  back_to_mark(mark);
  return read_values_unit(CURUNIT, std::forward<T>(items)...);
}

// True when the last call of RDCMNT stopped at a data line (stepped back)
// rather than at a key or control line.
inline bool at_data_line() { return last_rdcmnt().at_data; }

// The stop after a failed read: the end-of-file text or the error text, then
// the fatal stop naming the routine with the context code.
[[noreturn]] inline void read_failed(const ReadResult& r, std::string_view routine, int code,
                                     std::string_view error_text,
                                     std::string_view eof_text = "Unexpected End_Of_File") {
  say(r.status == ReadStatus::EndOfFile ? eof_text : error_text);
  ABORTRUN(routine, code);
}

// One or more console lines, then the fatal stop.
template <class... P>
[[noreturn]] void stop_with(std::string_view routine, int code, const P&... pieces) {
  say(pieces...);
  ABORTRUN(routine, code);
}

// Reads "index value" from the data line and tells a value that the line
// gives from one it leaves out ("3 /" or "3,,"): the line is read twice with
// different presets, and a value given reads the same both times. The index
// and the value are stored only when both are given.
template <class T>
void read_index_value(std::string_view routine, std::int32_t& index, T& value, const T& a, const T& b) {
  const long long mark = unit_mark();
  std::int32_t i1 = 0;
  T v1 = a;
  ReadResult r = read_values_unit(CURUNIT, i1, v1);
  if (!r.ok()) read_failed(r, routine, 1, "Error while reading data");
  std::int32_t i2 = -1;
  T v2 = b;
  r = reread(mark, i2, v2);
  if (!r.ok()) read_failed(r, routine, 1, "Error while reading data");
  if (i1 != i2 || !(v1 == v2))
    stop_with(routine, 1, "Index or value missing in the data line of section ", shown(SECTIONKEY));
  index = i1;
  value = v1;
}

// A 1-based index that lies inside an allocated array.
template <class A>
bool index_in(const A& array, long long i) {
  return array.allocated() && i >= 1 && i <= static_cast<long long>(array.size());
}

}  // namespace kalvo::input
