// The report of a storage slice that does not fit its array.
#include <cstdio>
#include <string>

#include "include/kvostor.hpp"
#include "run/fatal_stop.hpp"
#include "storage/storage_internal.hpp"

namespace kalvo {

// Gives one of two reports. A bad start or length (FIRST < 1 or K < 0) is shown as such; otherwise
// the slice's last index FIRST + K - 1 is shown against ALLOCATED, so FIRST 10 and K 5 require 14.
void stor_slice_fault(std::string_view family, std::int64_t FIRST, std::int64_t K, std::int64_t ALLOCATED) {
  const std::string name(family);
  // 32 characters hold a %12lld of any long long with its sign and the NUL.
  char num[32];
  if (FIRST < 1 || K < 0) {
    storage::console_line("KALVO: " + name + " storage pointer out of range");
    std::snprintf(num, sizeof num, "%12lld", static_cast<long long>(FIRST));
    storage::console_line(std::string("Slice start:") + num);
    std::snprintf(num, sizeof num, "%12lld", static_cast<long long>(K));
    storage::console_line(std::string("Slice length:") + num);
  } else {
    storage::console_line("KALVO: " + name + " array dimension exceeded");
    std::snprintf(num, sizeof num, "%12lld", static_cast<long long>(FIRST + K - 1));
    storage::console_line(std::string("Required Dimension:") + num);
    std::snprintf(num, sizeof num, "%12lld", static_cast<long long>(ALLOCATED));
    storage::console_line(std::string("Available Dimension:") + num);
  }
  storage::console_line("The storage is set by ORVEN by adding up");
  storage::console_line("the storage requirements as specified by");
  storage::console_line("the #STORAGE: syntax in each component.");
  // The run ends under the name CHKSTOR whatever the family.
  ABORTRUN("CHKSTOR", 0);
}

}  // namespace kalvo
