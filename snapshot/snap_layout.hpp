#pragma once
// The layout of the snapshot blocks that are plain lists of arrays, named
// once here so that the writer and the reader walk the same lists. Each
// entry names an engine array of the array table (storage/array_table.hpp),
// the count that decides how many of its elements are written, and the
// record format of its values.

#include <cstdint>
#include <span>
#include <string_view>

#include "include/nd.hpp"
#include "storage/array_table.hpp"

namespace kalvo::snap {

enum class Form : std::uint8_t {
  RealRows,
  IntegerRows,
  LogicalRows,
  ComplexLines,
  PairLines,
  WideRealRows,
  NameLines,
  DigitRows,
};

// The element kind an array written in the form must have.
constexpr storage::ElemKind kind_of(Form f) {
  switch (f) {
    case Form::RealRows:
    case Form::WideRealRows: return storage::ElemKind::REAL64;
    case Form::IntegerRows:
    case Form::DigitRows: return storage::ElemKind::INT32;
    case Form::LogicalRows: return storage::ElemKind::LOGICAL32;
    case Form::ComplexLines:
    case Form::PairLines: return storage::ElemKind::COMPLEX;
    case Form::NameLines: return storage::ElemKind::TEXT;
  }
  return storage::ElemKind::REAL64;
}

// A labelled array of the case sections: its label, then elements 1 to
// ND(count) (the used value of the dimension keyword). Storage blocks are
// written only when their count is at least 1.
struct CountedArray {
  std::string_view label;
  std::string_view array;
  int count;  // entry of ND
  Form form;
};

// The storage blocks, in file order.
inline constexpr CountedArray kStorageBlocks[] = {
    {"!STOL:", "STOL", nd::STOL, Form::LogicalRows},
    {"!STOI:", "STOI", nd::STOI, Form::IntegerRows},
    {"!STOF:", "STOF", nd::STOF, Form::RealRows},
    {"!STOC:", "STOC", nd::STOC, Form::ComplexLines},
    {"!DSX:", "DSX", nd::DSX, Form::RealRows},
    {"!STOR:", "STOR", nd::STOR, Form::RealRows},
    {"!STORL:", "STORL", nd::STORL, Form::LogicalRows},
    {"!STORI:", "STORI", nd::STORI, Form::IntegerRows},
    {"!STORF:", "STORF", nd::STORF, Form::RealRows},
    {"!STORC:", "STORC", nd::STORC, Form::ComplexLines},
    {"!RTCL:", "RTCL", nd::RTCL, Form::LogicalRows},
    {"!RTCI:", "RTCI", nd::RTCI, Form::IntegerRows},
    {"!RTCF:", "RTCF", nd::RTCF, Form::RealRows},
    {"!RTCC:", "RTCC", nd::RTCC, Form::ComplexLines},
    {"!STXFRL:", "STXFRL", nd::STXFRL, Form::LogicalRows},
    {"!STXFRI:", "STXFRI", nd::STXFRI, Form::IntegerRows},
    {"!STXFRF:", "STXFRF", nd::STXFRF, Form::RealRows},
    {"!STXFRC:", "STXFRC", nd::STXFRC, Form::ComplexLines},
    {"!OGB:", "OGB", nd::OGBS, Form::RealRows},
};

// The arrays after "! MAP ", each its own write, without labels (written
// also when the count is 0: one blank record).
inline constexpr CountedArray kMapArrays[] = {
    {"", "NODEMAP", nd::NNODES, Form::IntegerRows},
    {"", "SUBS", nd::SUBSYSPAGE, Form::IntegerRows},
    {"", "TX", nd::TX, Form::RealRows},
    {"", "TXRX", nd::TXRX, Form::IntegerRows},
    {"", "CX", nd::CX, Form::RealRows},
    {"", "CXMAP", nd::CXMAP, Form::IntegerRows},
};

// An array of one electrical subsystem (first extent the node or branch,
// second the subsystem).
struct SubsystemArray {
  std::string_view label;  // empty for the node arrays, which have none
  std::string_view array;
  Form form;
};

// "!*** General node data": elements 1..NBUS of each, in this order.
inline constexpr SubsystemArray kNodeArrays[] = {
    {"", "VNODE", Form::RealRows},  {"", "GMDIAG", Form::RealRows},
    {"", "CHIST", Form::RealRows},  {"", "CHISTOLD", Form::RealRows},
    {"", "CSRC", Form::RealRows},   {"", "CSRCOLD", Form::RealRows},
};

// "!*** Branch data": each label, then elements 1..NBRANCH.
inline constexpr SubsystemArray kBranchArrays[] = {
    {"!CBR", "CBR", Form::RealRows},
    {"!CCBR", "CCBR", Form::RealRows},
    {"!CCBRD", "CCBRD", Form::RealRows},
    {"!EBR", "EBR", Form::RealRows},
    {"!EBRD", "EBRD", Form::RealRows},
    {"!GEQ", "GEQ", Form::RealRows},
    {"!GEQD", "GEQD", Form::RealRows},
    {"!RLG", "RLG", Form::RealRows},
    {"!RCG", "RCG", Form::RealRows},
    {"!RCL", "RCL", Form::RealRows},
    {"!RSC", "RSC", Form::RealRows},
    {"!RSL", "RSL", Form::RealRows},
    {"!CCL", "CCL", Form::RealRows},
    {"!CCLD", "CCLD", Form::RealRows},
    {"!CCC", "CCC", Form::RealRows},
    {"!CCCD", "CCCD", Form::RealRows},
    {"!G2L", "G2L", Form::RealRows},
    {"!G2C", "G2C", Form::RealRows},
    {"!V12L", "V12L", Form::RealRows},
    {"!V20L", "V20L", Form::RealRows},
    {"!BRANCH_R", "BRANCH_R", Form::RealRows},
    {"!BRANCH_L", "BRANCH_L", Form::RealRows},
    {"!BRANCH_C", "BRANCH_C", Form::RealRows},
    {"!IEF", "IEF", Form::IntegerRows},
    {"!IET", "IET", Form::IntegerRows},
    {"!THISBR", "THISBR", Form::IntegerRows},
    {"!IORV", "IORV", Form::IntegerRows},
    {"!RESISTOR", "RESISTOR", Form::LogicalRows},
    {"!INDUCTOR", "INDUCTOR", Form::LogicalRows},
    {"!CAPACITR", "CAPACITR", Form::LogicalRows},
    {"!SOURCE", "SOURCE", Form::LogicalRows},
    {"!SWITCH", "SWITCH", Form::LogicalRows},
    {"!IDEALBR", "IDEALBR", Form::LogicalRows},
    {"!OPENBR", "OPENBR", Form::LogicalRows},
    {"!DEFRDBR", "DEFRDBR", Form::LogicalRows},
    {"!FLIPIDLBR", "FLIPIDLBR", Form::LogicalRows},
};

// The six values of a switched branch b, on one real-rows record after b.
inline constexpr std::string_view kSwitchValues[] = {"SWFRAC", "EON", "EOFF",
                                                     "GON",    "GOFF", "SWREF"};

// The value-tag lines of a subsystem's counts, in file order.
inline constexpr std::string_view kSubsystemTags[] = {
    " / Busses",      " / Norton buses", " / Branches",       " / Switches",
    " / Transformers", " / Ideal Subsystem?", " / Use KLU?", " / Start Node for Triang.",
};

}  // namespace kalvo::snap
