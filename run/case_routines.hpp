#pragma once
// The contract between the engine and a case's generated routines.
//
// Every module M of a case has four routines without arguments: its dynamics
// routine (run in the dynamics pass of every step, before the network
// solution), its output routine (output pass, after the network solution)
// and two begin-of-run routines (the begin pass on the first step of a run
// started from the case files). The engine calls only those of the case's
// top module; a module calls the routines of the module instances placed in
// it, at their place in its order.
//
// A generated module file registers its module with one static object:
//
//   void Main_DSDYN();  void Main_DSOUT();  void Main_BEGIN1();  void Main_BEGIN2();
//   static const kalvo::CaseModuleRegistration kMainModule(
//       {"Main", &Main_DSDYN, &Main_DSOUT, &Main_BEGIN1, &Main_BEGIN2});
//   // the top module of the case says so:
//   static const kalvo::CaseModuleRegistration kStationModule(
//       {"Station", ...}, kalvo::CaseModuleRegistration::kTop);
//
// The engine library holds no reference to any case symbol: it finds the
// top module in this registry when a run starts. A program without a
// registered top module runs cases without generated routines (nothing is
// called in the passes).
//
// Inside its routines a module follows the storage protocol with the helpers
// below (the order of the steps binds; names of working variables do not):
//
//   dynamics:  const ModuleSlices s = DYN_ENTER(layout);   // stack row, slices,
//              ... signals STOI(s.stoi + k) into working variables ...
//              ... components, inner modules' dynamics routines, OGB(s.ogb + k) = ...
//              ... working variables back into the case storage ...
//              DYN_LEAVE(layout);                          // page file closed
//   output:    const ModuleSlices s = OUT_ENTER(layout);   // same row, same slices
//              ... output-pass components, inner modules' output routines ...
//              OUT_LEAVE(layout);
//   begin:     BEGIN_ENTER(layout); ... constants routines, inner modules ...
//
// On the first step of a run started from the case files (ISINITSTEP) the
// module's page data file (module name + ".dta") is open from DYN_ENTER
// (section "DATADSD:") and from OUT_ENTER (section "DATADSO:") to the
// matching LEAVE, so that components that read data lines on their first
// step find them; the pages of inner instances are opened while their
// parent's is still open.

#include <cstdint>
#include <string_view>

#include "base/fixed_text.hpp"

namespace kalvo {

// The four routines of one module.
struct CaseModule {
  std::string_view name;
  void (*dsdyn)() = nullptr;
  void (*dsout)() = nullptr;
  void (*begin1)() = nullptr;
  void (*begin2)() = nullptr;
};

// Registers a module for the whole process (a static object of the module's
// generated file). The module object must outlive the program.
class CaseModuleRegistration {
 public:
  enum Role { kInner, kTop };
  explicit CaseModuleRegistration(const CaseModule& module, Role role = kInner);
};

// The registered module of that name, null when none.
const CaseModule* FIND_CASE_MODULE(std::string_view name);
// The top module the engine calls: the selected one (SELECT_CASE_TOP), else
// the one registered as top; null for a case without generated routines.
// Two registered top modules are a fault of the case program: the first run
// stops with a message naming both.
const CaseModule* CASE_TOP_MODULE();
// Chooses the top module (null: none), whatever is registered; for tests
// that run several cases in one process.
void SELECT_CASE_TOP(const CaseModule* module);
// Back to the registered top module.
void CLEAR_CASE_TOP_SELECTION();

// The passes of the case, called by the time-step loop: the top module's
// routine, or nothing without one.
void CASE_BEGIN1();
void CASE_BEGIN2();
void CASE_DSDYN();
void CASE_DSOUT();

// The fixed layout of a module, known when its code is generated: counts of
// its logical, integer, real and complex signals (its slices of STOL, STOI,
// STOF, STOC), of its output channels (slice of OGB) and of its node-map
// entries (NNODE advance).
struct ModuleLayout {
  std::string_view name;  // the module name; its page file is name + ".dta"
  std::int32_t nstol = 0;
  std::int32_t nstoi = 0;
  std::int32_t nstof = 0;
  std::int32_t nstoc = 0;
  std::int32_t nogb = 0;
  std::int32_t nnode = 0;
};

// Base positions of one module instance (offset style: its k-th integer
// signal is STOI(stoi + k), its k-th output channel OGB(ogb + k)), its
// instance number (NMODCALL on entry) and its node-map offset (NNODE on
// entry: the instance's page block starts at NODEMAP(node + 1), which holds
// its subsystem, and its local node k is NODEMAP(node + 2 + k)).
struct ModuleSlices {
  std::int32_t instance = 0;
  std::int32_t node = 0;
  std::int32_t stol = 0;
  std::int32_t stoi = 0;
  std::int32_t stof = 0;
  std::int32_t stoc = 0;
  std::int32_t ogb = 0;
};

// Dynamics routine, on entry: pushes a row of the page pointer stack
// (NTXFR + 1, holding NSTOL..NSTOC), takes the instance number (NMODCALL,
// then raised by one), takes the instance's slices of STOL..STOC and OGB
// (every slice checked against its array), advances NNODE (on the first
// step of a run from a snapshot the instance's block of the node map is
// checked first, CHECK_PAGE_BLOCK) and, on the first step of a run from the
// case files, opens the page file at "DATADSD:".
ModuleSlices DYN_ENTER(const ModuleLayout& layout);
// Dynamics routine, on exit: closes the page file on that first step.
void DYN_LEAVE(const ModuleLayout& layout);
// Output routine, on entry: the next row of the stack gives the bases the
// same instance took in the dynamics pass; takes the instance number, the
// output-channel slice and the node advance (checked as in DYN_ENTER), and
// opens the page file at "DATADSO:" on the first step of a run from the case
// files.
ModuleSlices OUT_ENTER(const ModuleLayout& layout);
void OUT_LEAVE(const ModuleLayout& layout);
// Begin-of-run routines, on entry: the instance number and the node advance.
std::int32_t BEGIN_ENTER(const ModuleLayout& layout);

// Observer of the module routines, for tests and tools: called at the end of
// DYN_ENTER (output_pass false) and of OUT_ENTER (true), when the instance's
// slices are taken and its page file is open. Null in normal runs.
inline void (*MODULE_ENTRY_TRACE)(const ModuleLayout& layout, const ModuleSlices& slices,
                                  bool output_pass) = nullptr;

// The output base name (OUTFNAME), for the output-curve writer.
FixedText<34> GETOUTFNAME();

}  // namespace kalvo
