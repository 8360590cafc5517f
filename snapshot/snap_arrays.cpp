// Failure stops of the snapshot writers and the walk of engine arrays.
#include <string>

#include "base/fixed_text.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "snapshot/snap_internal.hpp"

namespace kalvo::snap {

namespace {

// The routine name is copied into a 12-character fixed text, as ABORTRUN takes it. The
// [[noreturn]] holds because ABORTRUN is reached on every path.
[[noreturn]] void abort_as(const Writer& w) {
  FixedText<12> name(w.routine);
  ABORTRUN(name.view(), 0);
}

}  // namespace

void stop(const Writer& w) {
  POSTMSG(MSGID1, MSGID2, 2, 1, w.failure);
  abort_as(w);
}

// The failure message is posted before the detail line, then the run aborts under the writer's
// routine name.
void stop(const Writer& w, std::string_view detail) {
  POSTMSG(MSGID1, MSGID2, 2, 2, w.failure);
  POSTMSG(MSGID1, MSGID2, 2, -1, detail);
  abort_as(w);
}

// Always stops as the snapshot writer kWriteSnp, whichever block found the array too small.
void too_small(std::string_view name) {
  std::string why = "Array ";
  why.append(name);
  why.append(" is smaller than the state to be written");
  stop(kWriteSnp, why);
}

// The array is found by name in the array table, and its element kind must match what the form
// writes. An unallocated array counts as holding 0 values, so a need of 0 always passes. Needing
// 10 with 8 held stops with "holds 8 values, fewer than the 10".
const storage::ArrayDesc& array_for(std::string_view name, Form form, std::int64_t needed,
                                    const Writer& w) {
  const storage::ArrayDesc* a = storage::find_array(name);
  std::string why;
  if (a == nullptr || a->ops->kind != kind_of(form)) {
    why.append("No array ");
    why.append(name);
    why.append(" of the kind its snapshot record needs");
    stop(w, why);
  }
  const std::int64_t have = a->allocated() ? static_cast<std::int64_t>(a->size()) : 0;
  if (needed > have) {
    why.append("Array ");
    why.append(name);
    why.append(" holds ");
    why.append(std::to_string(have));
    why.append(" values, fewer than the ");
    why.append(std::to_string(needed));
    why.append(" to be written");
    stop(w, why);
  }
  return *a;
}

void write_elements(RecordWriter& rec, const storage::ArrayDesc& a, Form form, std::int64_t offset,
                    std::int64_t count) {
  // A zero count never touches the data, so an unallocated array is harmless there. Only the typed
  // view matching the form is read; array_for has already matched the kind.
  void* data = count > 0 ? a.data() : nullptr;
  const auto* r = static_cast<const double*>(data);
  const auto* i = static_cast<const std::int32_t*>(data);
  const auto* l = static_cast<const Logical*>(data);
  const auto* c = static_cast<const Complex*>(data);
  // Turns the 1-based position k into a 0-based storage index, e.g. offset 5 and k 1 give index 5,
  // the sixth element.
  auto at = [offset](std::int64_t k) { return static_cast<std::size_t>(offset + k - 1); };
  switch (form) {
    case Form::RealRows: rec.reals(count, [&](std::int64_t k) { return r[at(k)]; }); break;
    case Form::WideRealRows: rec.wide_reals(count, [&](std::int64_t k) { return r[at(k)]; }); break;
    case Form::IntegerRows: rec.ints(count, [&](std::int64_t k) { return i[at(k)]; }); break;
    case Form::DigitRows: rec.digits(count, [&](std::int64_t k) { return i[at(k)]; }); break;
    case Form::LogicalRows: rec.logicals(count, [&](std::int64_t k) { return l[at(k)]; }); break;
    case Form::ComplexLines: rec.complexes(count, [&](std::int64_t k) { return c[at(k)]; }); break;
    case Form::PairLines: rec.pairs(count, [&](std::int64_t k) { return c[at(k)]; }); break;
    case Form::NameLines: {
      const auto* t = static_cast<const char*>(data);
      const std::size_t len = a.ops->text_length;
      const std::size_t stride = a.ops->elem_size;
      if (count <= 0) rec.blank();
      // Each name is text_length characters starting at its element, elements being elem_size
      // bytes apart. A count of 0 or less writes one blank record instead.
      for (std::int64_t k = 1; k <= count; ++k) rec.name(std::string_view(t + at(k) * stride, len));
      break;
    }
  }
}

}  // namespace kalvo::snap
