#!/usr/bin/env python3
"""Writes a study case of a three-phase coupled ladder for the case benchmark.

    case_gen.py [--steps N] [--name NAME] [--breaker EVERY] NODES OUTPUT_DIR

The case is one page of module "Ladder" in one electrical subsystem of
NODES nodes (rounded down to a multiple of three, at least six), solved on
the sparse path (USE_SPARSE = YES, SPARSE_LIMIT below the node count):

  - a three-phase 50 Hz source of 10 kV peak behind 0.5 ohm per phase,
    driven by the engine's three-phase source routine in the module's
    dynamics routine;
  - per section and phase a series R-L (0.05 ohm, 1 mH);
  - at the receiving node triple of every section a shunt capacitor of
    0.5 uF per phase to ground and a coupling capacitor of 0.15 uF between
    each pair of phases;
  - a 100 ohm load per phase at the far end;
  - with --breaker, a fault breaker from phase a of the middle node triple
    to ground (0.1 ohm closed, 1 Mohm open), defined and switched by the
    module's dynamics routine: open for the first EVERY steps, then closed
    and open by turns every EVERY steps; with EVERY 0 it stays open (the
    same case without switching).

Nodes 3k+1 .. 3k+3 are phases a, b, c of node triple k (k = 0 at the
source). Six output channels are written every step: the three far-end
phase voltages and the three currents of the first section's series
branches. The run lasts N steps of 50 us after its first one.

OUTPUT_DIR receives the map file (NAME.map, default "ladder"), the page
file Ladder.dta, the module's routines ladder_module.cpp and a copy of the
timing probe case_probe.cpp, which writes bench_timing.txt in the run's
folder at the last step (see that file). Existing files of those names are
overwritten.
"""

import argparse
import os
import shutil
import sys

DELT = 50e-6
SOURCE_R = 0.5
SERIES_R = 0.05
SERIES_L = 1e-3
SHUNT_C_UF = 0.5
COUPLING_C_UF = 0.15
LOAD_R = 100.0
PEAK = 10000.0
FREQ = 50.0
BREAKER_RON = 0.1
BREAKER_ROFF = 1e6
# Values per line of the map file's node record: lines stay well within
# the 72 columns that the map reader looks at.
NODES_PER_LINE = 10


def branches(nodes, breaker):
    """The page's branch lines, in page order, the branch numbers of the
    first section's series branches and that of the fault breaker (0
    without BREAKER)."""
    sections = nodes // 3 - 1
    lines = []
    for p in range(1, 4):
        lines.append(f"0 {p} RE {SOURCE_R} 0.0 / source behind its resistance, phase {'abc'[p - 1]}")
    first_series = []
    for k in range(sections):
        base = 3 * k
        for p in range(1, 4):
            a = base + p
            lines.append(f"{a} {a + 3} RL {SERIES_R} {SERIES_L:.1E}")
            if k == 0:
                first_series.append(len(lines))
            lines.append(f"{a + 3} 0 C {SHUNT_C_UF}")
        for a, b in ((base + 4, base + 5), (base + 5, base + 6), (base + 6, base + 4)):
            lines.append(f"{a} {b} C {COUPLING_C_UF}")
    for p in range(1, 4):
        lines.append(f"{3 * sections + p} 0 R {LOAD_R}")
    fault = 0
    if breaker:
        lines.append(f"{3 * (sections // 2) + 1} 0 RS {BREAKER_RON} / fault breaker, phase a")
        fault = len(lines)
    return lines, first_series, fault


def map_file(nodes, nbranches, steps, page):
    sparse_limit = 100 if nodes > 100 else nodes - 1
    node_list = [str(i) for i in range(1, nodes + 1)]
    node_lines = []
    head = f" 1 {nodes}"
    for i in range(0, nodes, NODES_PER_LINE):
        node_lines.append(" " + " ".join(node_list[i:i + NODES_PER_LINE]))
    channels = [
        ("Va_far", "Far-end voltage, phase a"),
        ("Vb_far", "Far-end voltage, phase b"),
        ("Vc_far", "Far-end voltage, phase c"),
        ("Ia_send", "First section current, phase a"),
        ("Ib_send", "First section current, phase b"),
        ("Ic_send", "First section current, phase c"),
    ]
    out = [
        f"! Three-phase coupled ladder of {nodes} nodes and {nbranches} branches on",
        "! one page in subsystem 1, solved on the sparse path; written by",
        "! bench/case_gen.py for the case benchmark.",
        "DIMENSIONS:",
        f" NODES = {nodes}",
        " SUBSYS = 1",
        f" BRANCHES = {nbranches}",
        " STORL = 3",
        " STORI = 18",
        " STORF = 24",
        f" OGBS = {len(channels)}",
        " NPAGES = 1",
        f" NNODES = {nodes + 2}",
        "PARAMETERS:",
        f" TITLE = 'Three-phase coupled ladder, {nodes} nodes'",
        f" TIME_STEP = {DELT:.1E}",
        f" PRINT_STEP = {DELT:.1E}",
        f" FINISH_TIME = {steps * DELT:.6E}",
        " USE_SPARSE = YES",
        f" SPARSE_LIMIT = {sparse_limit}",
        "SUBSYSDIM:",
        f" 1 {nodes}",
        "OGBList:",
    ]
    out += [f"{name:<15}{text}" for name, text in channels]
    out += [f"MAP: {page}", head] + node_lines + [" 0 0", "ENDCASE:"]
    return "\n".join(out) + "\n"


def page_file(lines):
    return "BRANCHES:\n" + "\n".join(lines) + "\nDATADSD:\nDATADSO:\nENDPAGE:\n"


def module_source(nodes, nbranches, first_series, fault, every):
    far = nodes - 3
    if fault:
        close = f"CURSTEP / {every} % 2 == 1" if every > 0 else "false"
        breaker_dyn = f"""
  // The fault breaker: defined open on the first step of a run from the
  // case files, then open for the first {every} steps and closed and open
  // by turns every {every} steps (open throughout with 0).
  if (ISINITSTEP) SWITCH_DEF(ss, {fault}, {BREAKER_RON}, {BREAKER_ROFF:.1E}, 0.0, 0.0, "Ladder");
  const bool close = {close};
  if (close == static_cast<bool>(OPENBR({fault}, ss))) {{
    if (close) {{
      SWITCH_ON(ss, {fault}, 6, 0.0);
    }} else {{
      SWITCH_OFF(ss, {fault}, 6, 0.0);
    }}
  }}"""
    else:
        breaker_dyn = ""
    return f"""\
// Module "Ladder": a three-phase coupled ladder of {nodes} nodes and
// {nbranches} branches on one page in one electrical subsystem. The dynamics
// routine drives the three source branches (branches 1 to 3) with the
// engine's three-phase source; the output routine writes the far-end phase
// voltages (page nodes {far + 1} to {nodes}) and the currents of the first
// section's series branches (branches {first_series[0]}, {first_series[1]}, {first_series[2]}), and calls
// the case's timing probe.
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"
#include "run/case_routines.hpp"

namespace kalvo {{

// The case's own routine (case_probe.cpp), called in every output pass.
void TIMING_PROBE();

namespace {{

// Six output channels; a node-map block of the page's {nodes} nodes and
// two entries more.
constexpr ModuleLayout kLadder{{"Ladder", 0, 0, 0, 0, 6, {nodes + 2}}};

constexpr double kPeak = {PEAK};
constexpr double kOmega = 2.0 * 3.141592653589793 * {FREQ};

void Ladder_DSDYN() {{
  const ModuleSlices s = DYN_ENTER(kLadder);
  const std::int32_t ss = NODEMAP(s.node + 1);
  const double tramp = 0.0;
  const Logical ac = true;
  const double phase = 0.0;
  PVSRC3(ss, 1, 2, 3, tramp, ac, kPeak, kOmega, phase);{breaker_dyn}
  DYN_LEAVE(kLadder);
}}

void Ladder_DSOUT() {{
  const ModuleSlices s = OUT_ENTER(kLadder);
  const std::int32_t ss = NODEMAP(s.node + 1);
  for (std::int32_t p = 1; p <= 3; ++p) OGB(s.ogb + p) = VNODE(NODEMAP(s.node + 2 + {far} + p), ss);
  OGB(s.ogb + 4) = CBR({first_series[0]}, ss);
  OGB(s.ogb + 5) = CBR({first_series[1]}, ss);
  OGB(s.ogb + 6) = CBR({first_series[2]}, ss);
  TIMING_PROBE();
  OUT_LEAVE(kLadder);
}}

void Ladder_BEGIN() {{ BEGIN_ENTER(kLadder); }}

const CaseModule kLadderModule{{"Ladder", &Ladder_DSDYN, &Ladder_DSOUT, &Ladder_BEGIN, &Ladder_BEGIN}};
const CaseModuleRegistration kLadderRegistration(kLadderModule, CaseModuleRegistration::kTop);

}}  // namespace

}}  // namespace kalvo
"""


def main():
    ap = argparse.ArgumentParser(description="Writes a three-phase coupled ladder case.")
    ap.add_argument("nodes", type=int)
    ap.add_argument("output")
    ap.add_argument("--steps", type=int, default=4000)
    ap.add_argument("--name", default="ladder")
    ap.add_argument("--breaker", type=int, default=None, metavar="EVERY")
    args = ap.parse_args()
    nodes = args.nodes - args.nodes % 3
    if nodes < 6:
        sys.exit("case_gen.py: a ladder needs at least six nodes")
    if args.steps < 2:
        sys.exit("case_gen.py: the run needs at least two steps")
    if args.breaker is not None and args.breaker < 0:
        sys.exit("case_gen.py: --breaker takes a step count of 0 or more")
    breaker = args.breaker is not None
    lines, first_series, fault = branches(nodes, breaker)
    os.makedirs(args.output, exist_ok=True)
    page = "Ladder.dta"
    with open(os.path.join(args.output, args.name + ".map"), "w") as f:
        f.write(map_file(nodes, len(lines), args.steps, page))
    with open(os.path.join(args.output, page), "w") as f:
        f.write(page_file(lines))
    with open(os.path.join(args.output, "ladder_module.cpp"), "w") as f:
        f.write(module_source(nodes, len(lines), first_series, fault, args.breaker or 0))
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copyfile(os.path.join(here, "case_probe.cpp"), os.path.join(args.output, "case_probe.cpp"))
    print(f"{nodes} {len(lines)}")


if __name__ == "__main__":
    main()
