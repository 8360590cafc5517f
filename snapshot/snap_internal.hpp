#pragma once
// Shared pieces of the snapshot writers: the failure stop of each writer and
// the checked walk of an engine array through the array table.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.hpp"

#include "snapshot/snap_layout.hpp"
#include "snapshot/snap_records.hpp"
#include "storage/array_table.hpp"

namespace kalvo::snap {

// A writer's routine name and its failure message.
struct Writer {
  std::string_view routine;
  std::string_view failure;
};
inline constexpr Writer kWriteSnp{"WRITESNP", "Error occurred while writing snap file"};
inline constexpr Writer kWriteSsysDim{"WRITESSYSDIM",
                                      "Error occurred while writing subsystem parameters to file"};
inline constexpr Writer kWriteParm{"WRITEPARM", "Error occurred while writing parameters to file"};
inline constexpr Writer kWriteStors{"WRITESTORS", "Error occurred while writing STORs to file"};
inline constexpr Writer kWriteMap{"WRITEMAP", "Error occurred while writing Node Map to file"};

// Reports the writer's failure message and stops the run under its name.
[[noreturn]] void stop(const Writer& w);
// The same, with a second line telling what was wrong.
[[noreturn]] void stop(const Writer& w, std::string_view detail);
// The writer's stop for a record that did not reach its file: the failure
// message, then the snapshot file being written and the system's reason.
[[noreturn]] void write_failed(const Writer& w);
// The snapshot file being written (its final name), empty between writes.
const std::string& snapshot_being_written();
// Stops when a record written through rec failed (the reader stops at the
// record itself).
template <class Rec>
void check(const Rec& rec, const Writer& w) {
  if constexpr (!Rec::kReading) {
    if (!rec.ok()) write_failed(w);
  }
}

// The array of the array table named `name`, checked to be allocated with
// at least `needed` elements of the kind that `form` writes; otherwise the
// writer stops, naming the array.
const storage::ArrayDesc& array_for(std::string_view name, Form form, std::int64_t needed,
                                    const Writer& w);
// Writes `count` elements of the array from element offset + 1 (counted in
// its storage order) as one write in the given form.
void write_elements(RecordWriter& rec, const storage::ArrayDesc& a, Form form, std::int64_t offset,
                    std::int64_t count);

// The writer's stop for an array that cannot hold the state to be written.
[[noreturn]] void too_small(std::string_view name);

// Stops the snapshot when the array cannot hold the index range 1..hi(d)
// in each dimension (nothing is needed when a range is empty).
template <class T, int R, class... I>
void need(const Array<T, R>& a, std::string_view name, I... hi) {
  static_assert(sizeof...(I) == R);
  const std::int64_t h[] = {static_cast<std::int64_t>(hi)...};
  for (std::int64_t v : h)
    if (v <= 0) return;
  bool fits = a.allocated();
  for (int d = 0; fits && d < R; ++d) fits = h[d] <= a.extent(d + 1);
  if (fits) return;
  too_small(name);
}

// The same for the writer or the reader of a block: the reader refuses a
// count or index read from the file that the array cannot hold (a negative
// one included), naming the array and the value.
template <class Rec, class T, int R, class... I>
void need(Rec& rec, const Array<T, R>& a, std::string_view name, I... hi) {
  static_assert(sizeof...(I) == R);
  if constexpr (Rec::kReading) {
    const std::int64_t h[] = {static_cast<std::int64_t>(hi)...};
    for (std::int64_t v : h)
      if (v < 0) rec.outside(name, v);
    for (std::int64_t v : h)
      if (v == 0) return;
    for (int d = 0; d < R; ++d)
      if (!a.allocated() || h[d] > a.extent(d + 1)) rec.outside(name, h[d]);
  } else {
    need(a, name, hi...);
  }
}

// A writer's label line (or the reader's check of it): a free-form record of
// the text, and of a number after it when one is given.
inline void label(RecordWriter& rec, std::string_view text) {
  rec.record(text);
  check(rec, kWriteSnp);
}
inline void label(RecordWriter& rec, std::string_view text, std::int32_t n) {
  rec.record(text, n);
  check(rec, kWriteSnp);
}

// The blocks after the electrical subsystems, in file order, for the writer
// (RecordWriter) and the reader (RecordReader, snapshot/snap_reader.hpp).
template <class Rec>
void transformer_block(Rec& rec);
template <class Rec>
void line_blocks(Rec& rec);
template <class Rec>
void harmonic_table(Rec& rec);

}  // namespace kalvo::snap
