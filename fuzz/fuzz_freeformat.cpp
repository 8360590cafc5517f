// The free-format reader on one record per input line, into one of several
// lists of items chosen by the line's first byte.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/freeformat.hpp"
#include "base/logical.hpp"

namespace {

// Only the low three bits of the shape byte choose a case; each case reads the record into a
// different mix of integers, reals, logicals, complex values, fixed-width text and spans, and case
// 7 reads it into no items at all.
void ReadRecord(unsigned char shape, std::string_view record) {
  using namespace kalvo;
  std::int32_t i1 = 0, i2 = 0;
  double r1 = 0.0, r2 = 0.0;
  Logical l1 = false;
  std::complex<double> c1;
  FixedText<8> t8;
  std::string s1;
  std::int32_t ints[5] = {};
  double reals[10] = {};
  FixedText<4> texts[3];
  // For example, a line starting with '0' (byte 48) gives 48 % 8 = 0, so its record is read as an
  // integer, a real and eight-character text.
  switch (shape % 8) {
    case 0: read_values(record, i1, r1, t8); break;
    case 1: read_values(record, std::span<double>(reals)); break;
    case 2: read_values(record, std::span<std::int32_t>(ints), r2); break;
    case 3: read_values(record, l1, c1, s1); break;
    case 4: read_values(record, std::span<FixedText<4>>(texts), i2); break;
    case 5: read_values(record, s1); break;
    case 6: read_values(record, c1, std::span<double>(reals, 3), l1, i1); break;
    default: read_values(record); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Empty lines are skipped, and a one-byte line passes an empty record.
    if (!line.empty()) ReadRecord(static_cast<unsigned char>(line[0]), line.substr(1));
    // After a last line with no newline, end equals the text size, so at passes the size and the
    // loop stops.
    at = end + 1;
  }
  return 0;
}
