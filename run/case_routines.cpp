// The registry of the case's generated modules and the steps every module
// routine takes on entry and exit.
#include "run/case_routines.hpp"

#include <string>
#include <vector>

#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo {

namespace {

struct Registry {
  std::vector<const CaseModule*> modules;
  std::vector<const CaseModule*> tops;
  bool selected = false;
  const CaseModule* selection = nullptr;
};

// Built on first use: registrations run from static initialisers of the
// case's files, in any order relative to this file's.
Registry& registry() {
  static Registry r;
  return r;
}

// The module to call in the passes; checked once per call of a pass entry.
const CaseModule* top() {
  Registry& r = registry();
  if (r.selected) return r.selection;
  if (r.tops.empty()) return nullptr;
  if (r.tops.size() > 1) [[unlikely]] {
    POSTMSG(0, 0, 2, 2, "The case program registers more than one top module:");
    std::string names;
    for (const CaseModule* m : r.tops) {
      if (!names.empty()) names.append(", ");
      names.push_back('"');
      names.append(m->name);
      names.push_back('"');
    }
    POSTMSG(0, 0, 2, -1, names);
    ABORTRUN("RUNLOOP", 0);
  }
  return r.tops.front();
}

void open_page(const ModuleLayout& layout, std::string_view section) {
  std::string file(layout.name);
  file += ".dta";
  DATAFNAME = file;
  OPENFILE();
  SECTIONKEY = section;
  GOTOSECTION();
}

// The instance's slices of the case storage and the output channels, at the
// current pointers, each checked against its array.
void take_signal_slices(const ModuleLayout& layout, ModuleSlices& s) {
  s.stol = NSTOL;
  s.stoi = NSTOI;
  s.stof = NSTOF;
  s.stoc = NSTOC;
  stor_take<StorFamily::STOL>(layout.nstol);
  stor_take<StorFamily::STOI>(layout.nstoi);
  stor_take<StorFamily::STOF>(layout.nstof);
  stor_take<StorFamily::STOC>(layout.nstoc);
}

void take_channel_slice(const ModuleLayout& layout, ModuleSlices& s) {
  s.ogb = NOGB;
  stor_take<StorFamily::OGB>(layout.nogb);
}

// The instance's block of the node map, from NODEMAP(NNODE + 1). On the
// first step of a run from a snapshot the block holds what the file gave,
// and is checked by what its entries stand for before the module uses them.
void take_node_block(const ModuleLayout& layout, ModuleSlices& s) {
  s.node = NNODE;
  if (ISFIRSTSTEP && !ISINITSTEP) [[unlikely]]
    CHECK_PAGE_BLOCK(NNODE + 1, layout.nnode);
  NNODE += layout.nnode;
}

}  // namespace

CaseModuleRegistration::CaseModuleRegistration(const CaseModule& module, Role role) {
  Registry& r = registry();
  r.modules.push_back(&module);
  if (role == kTop) r.tops.push_back(&module);
}

const CaseModule* FIND_CASE_MODULE(std::string_view name) {
  for (const CaseModule* m : registry().modules)
    if (m->name == name) return m;
  return nullptr;
}

const CaseModule* CASE_TOP_MODULE() { return top(); }

void SELECT_CASE_TOP(const CaseModule* module) {
  registry().selected = true;
  registry().selection = module;
}

void CLEAR_CASE_TOP_SELECTION() {
  registry().selected = false;
  registry().selection = nullptr;
}

void CASE_BEGIN1() {
  if (const CaseModule* m = top(); m && m->begin1) m->begin1();
}
void CASE_BEGIN2() {
  if (const CaseModule* m = top(); m && m->begin2) m->begin2();
}
void CASE_DSDYN() {
  if (const CaseModule* m = top(); m && m->dsdyn) m->dsdyn();
}
void CASE_DSOUT() {
  if (const CaseModule* m = top(); m && m->dsout) m->dsout();
}

ModuleSlices DYN_ENTER(const ModuleLayout& layout) {
  ModuleSlices s;
  // 1. A row of the page pointer stack for this instance.
  NTXFR += 1;
  stor_stack_row(NTXFR);
  STORSTACK(NTXFR, 1) = NSTOL;
  STORSTACK(NTXFR, 2) = NSTOI;
  STORSTACK(NTXFR, 3) = NSTOF;
  STORSTACK(NTXFR, 4) = NSTOC;
  // 2. The instance number.
  s.instance = NMODCALL;
  NMODCALL += 1;
  // 3. The slices and the node advance.
  take_signal_slices(layout, s);
  take_channel_slice(layout, s);
  take_node_block(layout, s);
  // 5. The page on the first step of a run from the case files.
  if (ISINITSTEP) open_page(layout, "DATADSD:");
  if (MODULE_ENTRY_TRACE) MODULE_ENTRY_TRACE(layout, s, false);
  return s;
}

void DYN_LEAVE(const ModuleLayout&) {
  if (ISINITSTEP) CLOSEUNIT();
}

ModuleSlices OUT_ENTER(const ModuleLayout& layout) {
  ModuleSlices s;
  // 1. The row the same instance saved in the dynamics pass.
  NTXFR += 1;
  stor_stack_row(NTXFR);
  s.stol = STORSTACK(NTXFR, 1);
  s.stoi = STORSTACK(NTXFR, 2);
  s.stof = STORSTACK(NTXFR, 3);
  s.stoc = STORSTACK(NTXFR, 4);
  // 2. The instance number, the channel slice and the node advance.
  s.instance = NMODCALL;
  NMODCALL += 1;
  take_channel_slice(layout, s);
  take_node_block(layout, s);
  // 3. The page on the first step of a run from the case files.
  if (ISINITSTEP) open_page(layout, "DATADSO:");
  if (MODULE_ENTRY_TRACE) MODULE_ENTRY_TRACE(layout, s, true);
  return s;
}

void OUT_LEAVE(const ModuleLayout&) {
  if (ISINITSTEP) CLOSEUNIT();
}

std::int32_t BEGIN_ENTER(const ModuleLayout& layout) {
  const std::int32_t instance = NMODCALL;
  NMODCALL += 1;
  NNODE += layout.nnode;
  return instance;
}

FixedText<34> GETOUTFNAME() { return OUTFNAME; }

}  // namespace kalvo
