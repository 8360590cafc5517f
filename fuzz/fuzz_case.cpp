// The case-file reader: the input is a map file followed by the files it
// names (pages, included files), each after a line "%%% name"; the case is
// read as the engine reads it at the start of a run from the case files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "fuzz/fuzz_support.hpp"
#include "storage/storage.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "input/case_input.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kalvo::fuzz::QuietAndLimited(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (fuzz::NamesAPath(text)) return 0;
  fuzz::RunFolder folder;
  for (const auto& [name, body] : fuzz::SplitFiles(text, "case.map")) fuzz::WriteFile(name, body);
  fuzz::FirstAndOnlyRun("DATA", "case.map");
  try {
    READDATA();
  } catch (const FatalStop&) {
  }
  flush_unit(kConsoleOutputUnit);
  close_all_units();
  input::reset_case_input();
  return 0;
}
