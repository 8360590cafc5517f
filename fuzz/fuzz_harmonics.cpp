// The harmonic source file: the first input byte gives the number of
// harmonics asked for (0 to 63), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/fatal.hpp"
#include "fuzz/fuzz_support.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "network/harmonic_file.hpp"
#include "storage/storage.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kalvo::fuzz::QuietAndLimited(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvo;
  if (size < 1) return 0;
  const std::int32_t n = data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::RunFolder folder;
  fuzz::WriteFile("harmonics.txt", text);
  storage::reset_storage_state();
  fuzz::LimitMemory();
  ND.fill(0);
  ND(nd::RTCF) = 150;
  std::int32_t status = 0;
  storage::allocate_storage(status, false);
  NRTCF = 1;
  try {
    CUS_HARM_CFG(n, "harmonics.txt");
  } catch (const FatalStop&) {
  }
  input::close_input_units();
  storage::reset_storage_state();
  return 0;
}
