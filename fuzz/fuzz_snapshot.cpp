// The snapshot reader: the input is a snapshot file, then the files it may
// name (its map file) after lines "%%% name". The run starts from it as a
// console run does (the header check, the reader with its map update), and
// then steps twice, so that the state the file gave is used by the network
// and line solution too; no generated routines run (the case is not
// linked), so a snapshot of a case with model storage stops at the first
// step's storage-pointer check, after its network solution.
//
// Snapshots hold "/" in their count lines (" 2 / Busses") and in a comment
// of the dimensions ("CONTROL/SIGNALS"), map files at the end of data
// lines. An input is passed over when a "/" could begin a name or lead out
// of a folder: a "/" must follow a letter, a digit, "_" or "-" (inside a
// name, below the run's folder), or stand between a blank and a blank or
// the end of its line. No name the reader opens can then leave the run's
// folder, except for the root folder itself, which reads as nothing.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/fatal.hpp"
#include "base/logical.hpp"
#include "base/units.hpp"
#include "fuzz/fuzz_support.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "run/case_routines.hpp"
#include "run/engine_main.hpp"
#include "run/runloop.hpp"
#include "snapshot/snapshot.hpp"

namespace {

bool LeavesTheFolder(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '/') continue;
    if (k == 0) return true;
    const char before = text[k - 1];
    const char after = k + 1 < text.size() ? text[k + 1] : '\n';
    const bool in_name = std::isalnum(static_cast<unsigned char>(before)) != 0 || before == '_' || before == '-';
    const bool alone = before == ' ' && (after == ' ' || after == '\n' || after == '\r');
    if (!in_name && !alone) return true;
  }
  return false;
}

}  // namespace

// Without a front end the reader asks the console for the ports of shared
// line ends: the console's input is empty, so that such a question ends the
// run instead of waiting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int fd = ::open("/dev/null", O_RDONLY);
  if (fd >= 0) {
    ::dup2(fd, 0);
    ::close(fd);
  }
  return kalvo::fuzz::QuietAndLimited();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (LeavesTheFolder(text)) return 0;
  fuzz::RunFolder folder;
  for (const auto& [name, body] : fuzz::SplitFiles(text, "snap.snp")) fuzz::WriteFile(name, body);
  close_all_units();
  SELECT_CASE_TOP(nullptr);
  fuzz::FirstAndOnlyRun("SNAP", "snap");
  try {
    Logical ok = false;
    double at = 0.0;
    SNAP_OK(ok, at);
    READSNP();
    // Two steps after the snapshot's.
    FINTIM = 3.0 * DELT;
    INITCOM();
    std::int8_t report = 0, connect = 0;
    Logical aborted = false;
    RUNLOOP(report, connect, aborted);
  } catch (const FatalStop&) {
  }
  flush_unit(kConsoleOutputUnit);
  close_all_units();
  input::reset_case_input();
  return 0;
}
