#pragma once
// Dimension vector ND, allocated sizes NDAVAIL, the index of each dimension keyword, and the extent expressions and element types that size the engine arrays.

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <string_view>

#include "base/array.hpp"
#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

using Complex = std::complex<double>;
// One entry of a map of present matrix entries: 0 absent, 255 (all bits set) present.
using MapByte = std::uint8_t;
inline constexpr MapByte MAP_PRESENT = 0xFF;

inline constexpr int ND_SIZE = 80;       // entries of ND
inline constexpr int NDAVAIL_SIZE = 73;  // entries of NDAVAIL

namespace detail {
inline Array<std::int32_t, 1> make_dimension_vector(int n) {
  Array<std::int32_t, 1> a;
  a.allocate(n);
  return a;
}
}  // namespace detail

// ND(k): the count the case declares under the keyword of entry k (after the
// first step, for some entries, the count actually used).
inline Array<std::int32_t, 1> ND = detail::make_dimension_vector(ND_SIZE);
// NDAVAIL(k): the size with which the arrays of entry k are allocated.
inline Array<std::int32_t, 1> NDAVAIL = detail::make_dimension_vector(NDAVAIL_SIZE);

// Index of each entry of ND and NDAVAIL, named after its "DIMENSIONS:" keyword
// (a '-' in the keyword is written '_').
namespace nd {
inline constexpr int NODES = 1;
inline constexpr int SUBSYS = 2;
inline constexpr int WINDINGS = 3;
inline constexpr int TRAFOS = 4;
inline constexpr int MAXMODES = 5;
inline constexpr int TLINES = 6;
inline constexpr int SUBSYSPAGE = 7;
inline constexpr int MAXPOLES = 8;
inline constexpr int UMEC = 9;
inline constexpr int STOR = 10;
inline constexpr int VARS = 11;
inline constexpr int CONS = 12;
inline constexpr int OGBS = 13;
inline constexpr int CSCS = 14;
inline constexpr int BRANCHES = 15;
inline constexpr int CX = 16;
inline constexpr int CXMAP = 17;
inline constexpr int DSX = 18;  // no keyword: values of start-up command 9
inline constexpr int SPARSITY = 19;
inline constexpr int CSCR = 20;
inline constexpr int NNODES = 21;
inline constexpr int NPAGES = 22;
inline constexpr int STOL = 23;
inline constexpr int STOI = 24;
inline constexpr int STOF = 25;
inline constexpr int STOC = 26;
inline constexpr int STORL = 27;
inline constexpr int STORI = 28;
inline constexpr int STORF = 29;
inline constexpr int STORC = 30;
inline constexpr int TRAVWAVES = 31;
inline constexpr int TRANSFORMS = 32;
inline constexpr int TRANSPOLES = 33;
inline constexpr int ATTPOLES = 34;
inline constexpr int SURGEPOLES = 35;
inline constexpr int NUMMODES = 36;
inline constexpr int TX = 37;
inline constexpr int TXRX = 38;
inline constexpr int TLINES_PH = 41;
inline constexpr int NUMMODES_PH = 42;
inline constexpr int MAXMODES_PH = 43;
inline constexpr int TRAVWAVES_PH = 44;
inline constexpr int PROP_PH = 45;
inline constexpr int HSERC_PH = 46;
inline constexpr int YCSERC_PH = 47;
inline constexpr int XHK_PH = 48;
inline constexpr int MAXPOLES_PH = 49;
inline constexpr int VMETERS = 50;  // no keyword: voltage meters
inline constexpr int STXFRL = 51;
inline constexpr int STXFRI = 52;
inline constexpr int TLINES_MFDTD = 53;
inline constexpr int NUMMODES_MFDTD = 54;
inline constexpr int MAXMODES_MFDTD = 55;
inline constexpr int MAXPOLES_MFDTD = 56;
inline constexpr int MAXINC_MFDTD = 57;
inline constexpr int TLINES_TOTAL = 58;
inline constexpr int STXFRF = 59;
inline constexpr int STXFRC = 60;
inline constexpr int RTCL = 61;
inline constexpr int RTCI = 62;
inline constexpr int RTCF = 63;
inline constexpr int RTCC = 64;
inline constexpr int PMETERS = 65;     // no keyword: current and power meters
inline constexpr int PMBRANCH = 66;    // no keyword: branch terms per meter phase
inline constexpr int PMWINDING = 67;   // no keyword: winding terms per meter phase
inline constexpr int PMOTHER = 68;     // no keyword: line terms per meter phase
inline constexpr int KNI_SERVERS = 69;
inline constexpr int KNI_CLIENTS = 70;
inline constexpr int GSX = 71;
inline constexpr int NMANA = 72;
inline constexpr int MBRANCHES = 73;
}  // namespace nd

// The "DIMENSIONS:" keywords with their entries, in entry order.
struct NdKeyword {
  int entry;
  std::string_view keyword;
};
inline constexpr NdKeyword ND_KEYWORDS[] = {
    {1, "NODES"},           {2, "SUBSYS"},          {3, "WINDINGS"},        {4, "TRAFOS"},
    {5, "MAXMODES"},        {6, "TLINES"},          {7, "SUBSYSPAGE"},      {8, "MAXPOLES"},
    {9, "UMEC"},            {10, "STOR"},           {11, "VARS"},           {12, "CONS"},
    {13, "OGBS"},           {14, "CSCS"},           {15, "BRANCHES"},       {16, "CX"},
    {17, "CXMAP"},          {19, "SPARSITY"},       {20, "CSCR"},           {21, "NNODES"},
    {22, "NPAGES"},         {23, "STOL"},           {24, "STOI"},           {25, "STOF"},
    {26, "STOC"},           {27, "STORL"},          {28, "STORI"},          {29, "STORF"},
    {30, "STORC"},          {31, "TRAVWAVES"},      {32, "TRANSFORMS"},     {33, "TRANSPOLES"},
    {34, "ATTPOLES"},       {35, "SURGEPOLES"},     {36, "NUMMODES"},       {37, "TX"},
    {38, "TXRX"},           {41, "TLINES-PH"},      {42, "NUMMODES-PH"},    {43, "MAXMODES-PH"},
    {44, "TRAVWAVES-PH"},   {45, "PROP-PH"},        {46, "HSERC-PH"},       {47, "YCSERC-PH"},
    {48, "XHK-PH"},         {49, "MAXPOLES-PH"},    {51, "STXFRL"},         {52, "STXFRI"},
    {53, "TLINES-MFDTD"},   {54, "NUMMODES-MFDTD"}, {55, "MAXMODES-MFDTD"}, {56, "MAXPOLES-MFDTD"},
    {57, "MAXINC-MFDTD"},   {58, "TLINES-TOTAL"},   {59, "STXFRF"},         {60, "STXFRC"},
    {61, "RTCL"},           {62, "RTCI"},           {63, "RTCF"},           {64, "RTCC"},
    {69, "KNI-SERVERS"},    {70, "KNI-CLIENTS"},    {71, "GSX"},            {72, "NMANA"},
    {73, "MBRANCHES"},
};

// Entry of a "DIMENSIONS:" keyword (matched exactly), 0 when it is none.
constexpr int nd_entry_of(std::string_view keyword) {
  for (const auto& k : ND_KEYWORDS)
    if (k.keyword == keyword) return k.entry;
  return 0;
}
// Keyword of an entry, empty for an entry without keyword.
constexpr std::string_view nd_keyword_of(int entry) {
  for (const auto& k : ND_KEYWORDS)
    if (k.entry == entry) return k.keyword;
  return {};
}

// One extent of an engine array as an expression of the allocated sizes.
struct Ext {
  enum Kind : std::uint8_t {
    NONE,         // no such dimension
    FIXED,        // the constant a
    ENTRY,        // NDAVAIL(a)
    TWICE,        // 2 * NDAVAIL(a)
    MAX2,         // max(NDAVAIL(a), NDAVAIL(b))
    SUM2,         // NDAVAIL(a) + NDAVAIL(b)
    MATORDER,     // the matrix order set by the network set-up
    MATSPARSITY,  // the factor-pattern list length set by the network set-up
    GIVEN,        // a count the allocating routine is given
  };
  Kind kind = NONE;
  std::int32_t a = 0;
  std::int32_t b = 0;
};

// Extent expressions used in the array lists of the include/ headers.
namespace dim {
constexpr Ext fixed(std::int32_t n) { return {Ext::FIXED, n, 0}; }
constexpr Ext entry(std::int32_t k) { return {Ext::ENTRY, k, 0}; }
inline constexpr Ext NODES = entry(nd::NODES);
inline constexpr Ext SUBSYS = entry(nd::SUBSYS);
inline constexpr Ext WINDINGS = entry(nd::WINDINGS);
inline constexpr Ext TRAFOS = entry(nd::TRAFOS);
inline constexpr Ext MAXMODES = entry(nd::MAXMODES);
inline constexpr Ext TLINES = entry(nd::TLINES);
inline constexpr Ext SUBSYSPAGE = entry(nd::SUBSYSPAGE);
inline constexpr Ext MAXPOLES = entry(nd::MAXPOLES);
inline constexpr Ext STOR = entry(nd::STOR);
inline constexpr Ext VARS = entry(nd::VARS);
inline constexpr Ext CONS = entry(nd::CONS);
inline constexpr Ext OGBS = entry(nd::OGBS);
inline constexpr Ext CSCS = entry(nd::CSCS);
inline constexpr Ext BRANCHES = entry(nd::BRANCHES);
inline constexpr Ext CX = entry(nd::CX);
inline constexpr Ext CXMAP = entry(nd::CXMAP);
inline constexpr Ext CSCR = entry(nd::CSCR);
inline constexpr Ext NNODES = entry(nd::NNODES);
inline constexpr Ext NPAGES = entry(nd::NPAGES);
inline constexpr Ext STOL = entry(nd::STOL);
inline constexpr Ext STOI = entry(nd::STOI);
inline constexpr Ext STOF = entry(nd::STOF);
inline constexpr Ext STOC = entry(nd::STOC);
inline constexpr Ext STORL = entry(nd::STORL);
inline constexpr Ext STORI = entry(nd::STORI);
inline constexpr Ext STORF = entry(nd::STORF);
inline constexpr Ext STORC = entry(nd::STORC);
inline constexpr Ext TRAVWAVES = entry(nd::TRAVWAVES);
inline constexpr Ext TRANSFORMS = entry(nd::TRANSFORMS);
inline constexpr Ext TRANSPOLES = entry(nd::TRANSPOLES);
inline constexpr Ext ATTPOLES = entry(nd::ATTPOLES);
inline constexpr Ext SURGEPOLES = entry(nd::SURGEPOLES);
inline constexpr Ext NUMMODES = entry(nd::NUMMODES);
inline constexpr Ext TX = entry(nd::TX);
inline constexpr Ext TXRX = entry(nd::TXRX);
inline constexpr Ext TLINES_PH = entry(nd::TLINES_PH);
inline constexpr Ext NUMMODES_PH = entry(nd::NUMMODES_PH);
inline constexpr Ext MAXMODES_PH = entry(nd::MAXMODES_PH);
inline constexpr Ext TRAVWAVES_PH = entry(nd::TRAVWAVES_PH);
inline constexpr Ext PROP_PH = entry(nd::PROP_PH);
inline constexpr Ext HSERC_PH = entry(nd::HSERC_PH);
inline constexpr Ext YCSERC_PH = entry(nd::YCSERC_PH);
inline constexpr Ext XHK_PH = entry(nd::XHK_PH);
inline constexpr Ext MAXPOLES_PH = entry(nd::MAXPOLES_PH);
inline constexpr Ext STXFRL = entry(nd::STXFRL);
inline constexpr Ext STXFRI = entry(nd::STXFRI);
inline constexpr Ext TLINES_MFDTD = entry(nd::TLINES_MFDTD);
inline constexpr Ext NUMMODES_MFDTD = entry(nd::NUMMODES_MFDTD);
inline constexpr Ext MAXMODES_MFDTD = entry(nd::MAXMODES_MFDTD);
inline constexpr Ext MAXPOLES_MFDTD = entry(nd::MAXPOLES_MFDTD);
inline constexpr Ext MAXINC_MFDTD = entry(nd::MAXINC_MFDTD);
inline constexpr Ext TLINES_TOTAL = entry(nd::TLINES_TOTAL);
inline constexpr Ext STXFRF = entry(nd::STXFRF);
inline constexpr Ext STXFRC = entry(nd::STXFRC);
inline constexpr Ext RTCL = entry(nd::RTCL);
inline constexpr Ext RTCI = entry(nd::RTCI);
inline constexpr Ext RTCF = entry(nd::RTCF);
inline constexpr Ext RTCC = entry(nd::RTCC);
inline constexpr Ext KNI_SERVERS = entry(nd::KNI_SERVERS);
inline constexpr Ext KNI_CLIENTS = entry(nd::KNI_CLIENTS);
inline constexpr Ext NMANA = entry(nd::NMANA);
// 2 x WINDINGS
inline constexpr Ext TWICE_WINDINGS = {Ext::TWICE, nd::WINDINGS, 0};
// max(MAXMODES, MAXMODES-PH)
inline constexpr Ext MAXMODES_ANY = {Ext::MAX2, nd::MAXMODES, nd::MAXMODES_PH};
// KNI-SERVERS + KNI-CLIENTS
inline constexpr Ext KNI_ENDS = {Ext::SUM2, nd::KNI_SERVERS, nd::KNI_CLIENTS};
inline constexpr Ext MATORDER = {Ext::MATORDER, 0, 0};
inline constexpr Ext MATSPARSITY = {Ext::MATSPARSITY, 0, 0};
inline constexpr Ext GIVEN = {Ext::GIVEN, 0, 0};

// Rank of an array from its list of extents.
template <class... E>
consteval int rank(E...) {
  return static_cast<int>(sizeof...(E));
}
}  // namespace dim

}  // namespace kalvo

// Declares one engine array of an array list (X(NAME, TYPE, GROUP, SEQ,
// extents...)); the allocation group, the position in the group and the
// extents are read by storage allocation (storage/array_table.hpp).
#define KALVO_DECLARE_ARRAY(NAME, TYPE, GROUP, SEQ, ...) \
  inline ::kalvo::Array<TYPE, ::kalvo::dim::rank(__VA_ARGS__)> NAME;
