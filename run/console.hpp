#pragma once
// Lines of the run frame on the console output unit CONSOLEUNIT.

#include <string_view>

#include "base/format.hpp"
#include "base/units.hpp"
#include "s0.hpp"

namespace kalvo {

// One line of fixed layout, written as it stands.
inline void console_write(std::string_view line) { write_line(CONSOLEUNIT, line); }

// One free-format line: a leading blank, then the pieces (integers in 12
// columns).
template <class... P>
void console_free(const P&... pieces) {
  write_line(CONSOLEUNIT, free_line(pieces...));
}

}  // namespace kalvo
