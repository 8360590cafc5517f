// The dimension check: every tested count against its allocated size.
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "include/nd.hpp"
#include "input/dimensions.hpp"
#include "input/input_internal.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo {

namespace {

// One tested entry of the dimension vector, with the text NDCHECK prints when that entry's count
// exceeds its allocated size.
struct Check {
  // Index into both ND and NDAVAIL. The rows skip some indices, and entries 51, 52, 59 and 60 are
  // listed after 64 because the table order is the reporting order.
  int k;
  std::string_view message;
  std::string_view second = {};  // a second message line, when there is one
};

// In reporting order.
constexpr Check kChecks[] = {
    {1, "ERROR: Insufficient # of nodes (ND1):"},
    {2, "ERROR: Insufficient # of subsystems (ND2):"},
    {3, "ERROR: Insufficient # of transformer windings (ND3):"},
    {4, "ERROR: Insufficient # of transformers (ND4):"},
    {5, "ERROR: Insufficient # of tline modes (ND5):"},
    {6, "ERROR: Insufficient # of tlines (ND6):"},
    {7, "ERROR: Insufficient # of Page Subsystems (ND7):"},
    {8, "ERROR: Insufficient # of tline poles (ND8):"},
    {10, "ERROR: Insufficient STOR array size (ND10):"},
    {11, "ERROR: Insufficient VAR array size (ND11):"},
    {12, "ERROR: Insufficient CON array size (ND12):"},
    {13, "ERROR: Insufficient OGB array size (ND13):"},
    {15, "ERROR: Insufficient # of branches (ND15):"},
    {16, "ERROR: Insufficient CX array size (ND16):"},
    {17, "ERROR: Insufficient CXMAP array size (ND17):"},
    {21, "ERROR: Insufficient # of NNODES (ND21):"},
    {22, "ERROR: Insufficient # of NPAGES (ND22):"},
    {23, "ERROR: Insufficient STOL array size (ND23):"},
    {24, "ERROR: Insufficient STOI array size (ND24):"},
    {25, "ERROR: Insufficient STOF array size (ND25):"},
    {26, "ERROR: Insufficient STOC array size (ND26):"},
    {27, "ERROR: Insufficient STORL array size (ND27):"},
    {28, "ERROR: Insufficient STORI array size (ND28):"},
    {29, "ERROR: Insufficient STORF array size (ND29):"},
    {30, "ERROR: Insufficient STORC array size (ND30):"},
    {31, "ERROR: Insufficient travelling wave buffers(ND31):"},
    {32, "ERROR: Insufficient tline transform terms (ND32):"},
    {33, "ERROR: Insufficient tline transform poles (ND33):"},
    {34, "ERROR: Insufficient tline attenuation poles(ND34):"},
    {35, "ERROR: Insufficient tline surge imp. poles(ND35):"},
    {36, "ERROR: Insufficient tline modal mode space(ND36):"},
    {37, "ERROR: Insufficient wireless transmitters(ND37):"},
    {38, "ERROR: Insufficient wireless", "       transmitters and receivers (ND38):"},
    {41, "ERROR: Insufficient # of phase tlines (ND41):"},
    {42, "ERROR: Insufficient tline phase mode space(ND42):"},
    {43, "ERROR: Insufficient tline phase mode space(ND43):"},
    {44, "ERROR: Insufficient travelling wave buffers(ND44):"},
    {45, "ERROR: Insufficient propagation terms (ND45):"},
    {46, "ERROR: Insufficient HSERC terms (ND46):"},
    {47, "ERROR: Insufficient YCSERC terms (ND47):"},
    {48, "ERROR: Insufficient XHK terms (ND48):"},
    {49, "ERROR: Insufficient # OF POLE/ZEROES (ND49):"},
    {53, "ERROR: Insufficient # of MFDTD tlines (ND53):"},
    {54, "ERROR: Insufficient tline MFDTD mode space(ND54):"},
    {55, "ERROR: Insufficient tline MFDTD mode space(ND55):"},
    {56, "ERROR: Insufficient # OF POLE/ZEROES (ND56):"},
    {57, "ERROR: Insufficient MFDTD increment space (ND57):"},
    {61, "ERROR: Insufficient RTCL array size (ND61):"},
    {62, "ERROR: Insufficient RTCI array size (ND62):"},
    {63, "ERROR: Insufficient RTCF array size (ND63):"},
    {64, "ERROR: Insufficient RTCC array size (ND64):"},
    {51, "ERROR: Insufficient STXFRL array size (ND51):"},
    {52, "ERROR: Insufficient STXFRI array size (ND52):"},
    {59, "ERROR: Insufficient STXFRF array size (ND59):"},
    {60, "ERROR: Insufficient STXFRC array size (ND60):"},
};
// Pins the table at 55 rows, so adding or dropping a check without updating this count fails to
// compile.
static_assert(sizeof(kChecks) / sizeof(kChecks[0]) == 55);

}  // namespace

// Walks the whole table before stopping, so a single run reports every undersized entry rather
// than only the first. When nothing is exceeded it returns without writing anything.
void NDCHECK() {
  bool failed = false;
  for (const Check& c : kChecks) {
    // Only a strict excess is reported. For example, ND 120 against NDAVAIL 120 passes, while 121
    // against 120 is printed.
    if (ND(c.k) <= NDAVAIL(c.k)) continue;
    input::say(c.message);
    // Of all the rows, only the ND38 entry has a second line. Its message is split across two
    // console lines.
    if (!c.second.empty()) input::say(c.second);
    // Fixed columns: 1-10, 11-15, 16-29, 30-34.
    std::string line = " Required:";
    // For example, ND 1234 with NDAVAIL 1000 gives " Required: 1234;   Available: 1000", with the
    // required count right-aligned in columns 11-15.
    put_i(line, ND(c.k), 5);
    line += ";   Available:";
    put_i(line, NDAVAIL(c.k), 5);
    write_line(CONSOLEUNIT, line);
    // Sets the flag so that the closing banner and the stop happen once, after all excesses have
    // been listed.
    failed = true;
  }
  // With no excess found, the run goes on without printing a banner.
  if (!failed) return;
  input::say("^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
  input::say("NDCHECK: Report this problem. ");
  // Stops the run after the report. The routine name is padded to 12 characters, matching the
  // other routine names passed to ABORTRUN.
  ABORTRUN("NDCHECK     ", 2);
}

}  // namespace kalvo
