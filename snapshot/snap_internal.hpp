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
// Stops when a record written through rec failed.
inline void check(const RecordWriter& rec, const Writer& w) {
  if (!rec.ok()) stop(w);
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
  std::string why = "Array ";
  why.append(name);
  why.append(" is smaller than the state to be written");
  stop(kWriteSnp, why);
}

// The blocks after the electrical subsystems, in file order.
void transformer_block(RecordWriter& rec);
void line_blocks(RecordWriter& rec);
void harmonic_table(RecordWriter& rec);

}  // namespace kalvo::snap
