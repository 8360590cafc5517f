// Front-end records: typed addresses and the engine's report records.
#include "host/records.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "branches.hpp"
#include "host/exchange.hpp"
#include "host/link.hpp"
#include "host/link_state.hpp"
#include "kvostor.hpp"
#include "s0.hpp"
#include "s1.hpp"

namespace kalvo {

namespace ak = address_kind;

// ---------------------------------------------------------------------------
// Typed addresses

TypedAddress TypedAddress::Decode(std::int32_t raw) {
  // All fields are filled from the same word, so only one reading is meaningful for a given kind,
  // and bit 31 is dropped. For example, raw 0x0A030007 gives kind 10, subsystem 3 and item 7,
  // while index holds 0x030007.
  TypedAddress a;
  a.raw = raw;
  a.kind = GET_BITS(raw, 24, 7);
  a.index = GET_BITS(raw, 0, 24);
  a.item = GET_BITS(raw, 0, 16);
  a.subsystem = GET_BITS(raw, 16, 8);
  return a;
}

std::int32_t TypedAddress::Encode(std::int32_t kind, std::int32_t index) {
  // Kind is masked to 7 bits and index to 24 bits, so an index past 0xFFFFFF wraps instead of
  // spilling into the kind; Encode(2, 3) gives 0x02000003.
  const std::uint32_t w =
      ((static_cast<std::uint32_t>(kind) & 0x7Fu) << 24) | (static_cast<std::uint32_t>(index) & 0xFFFFFFu);
  return static_cast<std::int32_t>(w);
}

std::int32_t TypedAddress::EncodeNetwork(std::int32_t kind, std::int32_t item,
                                         std::int32_t subsystem) {
  // The subsystem goes in bits 16-23 and the item in bits 0-15; EncodeNetwork(10, 7, 3) gives
  // 0x0A030007, which Decode turns back into kind 10, item 7 and subsystem 3.
  const std::uint32_t w = ((static_cast<std::uint32_t>(kind) & 0x7Fu) << 24) |
                          ((static_cast<std::uint32_t>(subsystem) & 0xFFu) << 16) |
                          (static_cast<std::uint32_t>(item) & 0xFFFFu);
  return static_cast<std::int32_t>(w);
}

WireType TypedAddress::wire() const {
  // Kind 0, the network kinds and kinds 12 and above fall to the default, so they all travel as
  // 8-byte reals.
  switch (kind) {
    case ak::kStol:
    case ak::kStoi:
      return WireType::kInt;
    case ak::kStoc:
      return WireType::kComplex;
    default:
      return WireType::kReal;
  }
}

namespace {

// Allocated length of a one-dimensional array, 0 when it is not allocated.
template <class A>
std::int64_t length(const A& a) {
  return a.allocated() ? static_cast<std::int64_t>(a.size()) : 0;
}
template <class A>
std::int64_t extent(const A& a, int d) {
  return a.allocated() ? a.extent(d) : 0;
}

// The network kinds and kind 0 give 0 here; TypedAddressProblem and ReadReplyCount send network
// kinds to network_limit before this is reached.
std::int64_t kind_length(std::int32_t kind) {
  switch (kind) {
    case ak::kStol: return length(STOL);
    case ak::kStoi: return length(STOI);
    case ak::kStof:
    case ak::kStof2: return length(STOF);
    case ak::kStoc: return length(STOC);
    case ak::kOgb: return length(OGB);
    case ak::kVar: return length(VAR);
    case ak::kCon: return length(CON);
    default: return 0;
  }
}

const char* kind_array(std::int32_t kind) {
  switch (kind) {
    case ak::kStol: return "STOL";
    case ak::kStoi: return "STOI";
    case ak::kStof:
    case ak::kStof2: return "STOF";
    case ak::kStoc: return "STOC";
    case ak::kOgb: return "OGB";
    case ak::kVar: return "VAR";
    case ak::kCon: return "CON";
    case ak::kNodeVoltage: return "VNODE";
    default: return "CBR";
  }
}

// Highest node or branch of subsystem ss that the network arrays hold, 0
// when ss is no subsystem in use.
std::int64_t network_limit(std::int32_t kind, std::int64_t ss) {
  // The subsystem must also be a column that the count array and the value array both have. The
  // row limit is the smaller of the declared count and the allocated rows, so a count larger than
  // the allocation is capped.
  if (ss < 1 || ss > NSUBSYS) return 0;
  if (kind == ak::kNodeVoltage) {
    if (ss > length(NBUS) || ss > extent(VNODE, 2)) return 0;
    return std::min<std::int64_t>(NBUS(ss), extent(VNODE, 1));
  }
  if (ss > length(NBRANCH) || ss > extent(CBR, 2)) return 0;
  return std::min<std::int64_t>(NBRANCH(ss), extent(CBR, 1));
}

}  // namespace

std::string TypedAddressProblem(const TypedAddress& a, std::int32_t offset) {
  // Time and the kinds with no quantity never need a check.
  if (a.kind == ak::kTime || a.kind >= 12) return {};
  if (a.network()) {
    // The sum is taken in 64 bits, so a large block-read offset cannot overflow.
    const std::int64_t item = static_cast<std::int64_t>(a.item) + offset;
    const std::int64_t limit = network_limit(a.kind, a.subsystem);
    const char* what = a.kind == ak::kNodeVoltage ? "node" : "branch";
    // The subsystem message is given only when the subsystem itself is out of range. A valid
    // subsystem whose arrays are not allocated falls through with limit 0 and gets "not one of 1
    // to 0".
    if (limit == 0 && (a.subsystem < 1 || a.subsystem > NSUBSYS))
      return "electrical subsystem " + std::to_string(a.subsystem) + " is not one of 1 to " +
             std::to_string(NSUBSYS);
    if (item < 1 || item > limit)
      return std::string(what) + " " + std::to_string(item) + " of subsystem " +
             std::to_string(a.subsystem) + " is not one of 1 to " + std::to_string(limit);
    return {};
  }
  const std::int64_t index = static_cast<std::int64_t>(a.index) + offset;
  const std::int64_t n = kind_length(a.kind);
  // For example, with STOF holding 100 entries, index 99 and offset 2 give 101, which reports
  // "STOF entry 101 is not one of 1 to 100".
  if (index < 1 || index > n)
    return std::string(kind_array(a.kind)) + " entry " + std::to_string(index) +
           " is not one of 1 to " + std::to_string(n);
  return {};
}

std::int32_t ReadReplyCount(std::int32_t address, std::int32_t count) {
  // A count of 0 or less is returned unchanged, and SendReadReply then sends no values for it.
  if (count <= 0) return count;
  const TypedAddress a = TypedAddress::Decode(address);
  const std::int64_t n = std::min(count, MAXREAD);
  if (a.kind == ak::kTime || a.kind >= 12) return static_cast<std::int32_t>(n);
  // When the first value is missing, no value is sent at all.
  if (!TypedAddressExists(a, 0)) return 0;
  const std::int64_t first = a.network() ? a.item : a.index;
  const std::int64_t last = a.network() ? network_limit(a.kind, a.subsystem) : kind_length(a.kind);
  // For example, STOI of length 10 at index 8 with count 5 gives min(5, 10 - 8 + 1) = 3.
  return static_cast<std::int32_t>(std::min(n, last - first + 1));
}

double FrontEndTime() {
  // For example, a snapshot start with re-labelled time, SNAP_IIISNP 200, CURSTEP 250 and DELT
  // 50e-6 gives 50 × 50e-6 = 0.0025 s.
  const std::int32_t s = (RELABELTIME && STARTMODE == "SNAP") ? SNAP_IIISNP : 0;
  return static_cast<double>(static_cast<std::int64_t>(CURSTEP) - s) * DELT;
}

void PutTypedValue(const TypedAddress& a, std::int32_t offset) {
  const bool exists = TypedAddressExists(a, offset);
  // A missing value still goes out as a zero of its wire type, so the record keeps the layout the
  // front end expects from the kind.
  if (!exists || a.kind >= 12) {
    switch (a.wire()) {
      case WireType::kInt: FE_PUT_INT(0, 0); break;
      case WireType::kComplex: FE_PUT_CPLX(0, 0.0, 0.0); break;
      case WireType::kReal: FE_PUT_REAL(0, 0.0); break;
    }
    return;
  }
  // Both offsets are computed, but each kind uses only one of them: array kinds use i and network
  // kinds use item.
  const std::int64_t i = static_cast<std::int64_t>(a.index) + offset;
  const std::int64_t item = static_cast<std::int64_t>(a.item) + offset;
  switch (a.kind) {
    case ak::kTime: FE_PUT_REAL(0, FrontEndTime()); break;
    // Any nonzero logical is sent as 1.
    case ak::kStol: FE_PUT_INT(0, static_cast<bool>(STOL(i)) ? 1 : 0); break;
    case ak::kStoi: FE_PUT_INT(0, STOI(i)); break;
    case ak::kStof:
    case ak::kStof2: FE_PUT_REAL(0, STOF(i)); break;
    case ak::kStoc: FE_PUT_CPLX(0, STOC(i).real(), STOC(i).imag()); break;
    case ak::kOgb: FE_PUT_REAL(0, OGB(i)); break;
    case ak::kVar: FE_PUT_REAL(0, VAR(i)); break;
    case ak::kCon: FE_PUT_REAL(0, CON(i)); break;
    case ak::kNodeVoltage: FE_PUT_REAL(0, VNODE(item, a.subsystem)); break;
    case ak::kBranchCurrent: FE_PUT_REAL(0, CBR(item, a.subsystem)); break;
    case ak::kBranchCurrentNeg: FE_PUT_REAL(0, -CBR(item, a.subsystem)); break;
    default: FE_PUT_REAL(0, 0.0); break;
  }
}

// ---------------------------------------------------------------------------
// The received message

std::int32_t FrontEndRemaining() {
  Exchange* ex = GetFrontEnd();
  // A negative remaining count is reported as 0.
  return ex != nullptr ? std::max<std::int32_t>(ex->Remaining(), 0) : 0;
}

RecordFields::RecordFields() {
  const Exchange* ex = GetFrontEnd();
  // With no link or an empty message, at_ stays null and left_ stays 0, so the first field asked
  // for is reported missing.
  if (ex == nullptr || ex->Remaining() <= 0) return;
  at_ = ex->UnreadBytes();
  left_ = ex->Remaining();
  swap_ = ex->swap();
}

bool RecordFields::Take(std::int64_t bytes, const char* what) {
  // After the first shortfall every later call fails and missing_ keeps the first name. A short
  // field does not move at_ or left_.
  if (missing_ != nullptr) return false;
  if (bytes > left_) {
    missing_ = what;
    return false;
  }
  at_ += bytes;
  left_ -= bytes;
  return true;
}

bool RecordFields::Int(const char* what, std::int32_t* value) {
  // The value is zeroed first so that a missing integer reads as 0. The field's address is taken
  // before Take moves past it.
  if (value != nullptr) *value = 0;
  const char* field = at_;
  if (!Take(4, what)) return false;
  if (value != nullptr) {
    unsigned char b[4];
    std::memcpy(b, field, 4);
    // The bytes are reversed when the handshake chose the other byte order.
    if (swap_) std::reverse(b, b + 4);
    std::memcpy(value, b, 4);
  }
  return true;
}

bool RecordFields::Real(const char* what) { return Take(8, what); }

bool RecordFields::Text(const char* what) {
  if (missing_ != nullptr) return false;
  // The search stops at the bytes left in the message, so a text without its NUL counts as missing
  // instead of being read past the message.
  const void* nul = left_ > 0 ? std::memchr(at_, '\0', static_cast<std::size_t>(left_)) : nullptr;
  if (nul == nullptr) {
    missing_ = what;
    return false;
  }
  // The text is taken together with its NUL; for example, "ab" followed by NUL takes 3 bytes.
  return Take(static_cast<const char*>(nul) - at_ + 1, what);
}

bool RecordFields::Ints(std::int64_t count, const char* what) {
  // A count of 0 or less takes nothing and only reports whether every earlier field was there. 4 ×
  // count is computed in 64 bits.
  return count <= 0 ? missing_ == nullptr : Take(4 * count, what);
}

bool RecordFields::Reals(std::int64_t count, const char* what) {
  return count <= 0 ? missing_ == nullptr : Take(8 * count, what);
}

// ---------------------------------------------------------------------------
// Engine reports

namespace er = engine_report;

void SendEndOfRun(std::int32_t more, std::int32_t n, const double* values) {
  FE_PUT_INT(0, er::kEndOfRun);
  FE_PUT_INT(0, more);
  FE_PUT_INT(0, n);
  // values must hold at least n reals.
  for (std::int32_t k = 0; k < n; ++k) FE_PUT_REAL(0, values[k]);
  FE_SEND(0);
}

void SendRunStart(std::int32_t channels, std::int32_t points, std::int32_t runs,
                  std::int32_t run, std::int32_t instance, std::string_view host) {
  FE_PUT_INT(0, er::kRunStart);
  FE_PUT_INT(0, channels);
  FE_PUT_INT(0, points);
  FE_PUT_INT(0, runs);
  FE_PUT_INT(0, run);
  FE_PUT_INT(0, instance);
  // Trailing blanks of the fixed-width host name are removed before it is sent.
  FE_PUT_STR(0, trim_right(host));
  FE_SEND(0);
}

void SendProgress(std::int32_t percent) {
  FE_PUT_INT(0, er::kProgress);
  FE_PUT_INT(0, percent);
  FE_SEND(0);
}

void SendStepTime(std::int32_t step, double time) {
  FE_PUT_INT(0, er::kStepTime);
  FE_PUT_INT(0, step);
  FE_PUT_REAL(0, time);
  FE_SEND(0);
}

void SendStepTime() { SendStepTime(CURSTEP, TIME); }

void SendWatchValues(const std::int32_t* addresses, std::int32_t count) {
  FE_PUT_INT(0, er::kWatchValues);
  // Each address is decoded on its own, so one record can mix integer, real and complex values.
  for (std::int32_t k = 0; k < count; ++k) PutTypedValue(TypedAddress::Decode(addresses[k]));
  FE_SEND(0);
}

void SendReadReply(std::int32_t address, std::int32_t count) {
  FE_PUT_INT(0, er::kReadReply);
  FE_PUT_INT(0, address);
  FE_PUT_INT(0, count);
  const TypedAddress a = TypedAddress::Decode(address);
  // A time address repeats the current time count times; every other kind advances one entry or
  // node per value.
  for (std::int32_t k = 0; k < count; ++k) PutTypedValue(a, a.kind == ak::kTime ? 0 : k);
  FE_SEND(0);
}

void SendWatchAdded(std::int32_t address) {
  FE_PUT_INT(0, er::kWatchAdded);
  FE_PUT_INT(0, address);
  FE_SEND(0);
}

void SendWatchRemoved(std::int32_t address) {
  FE_PUT_INT(0, er::kWatchRemoved);
  FE_PUT_INT(0, address);
  FE_SEND(0);
}

void SendVarSet(std::int32_t k) {
  FE_PUT_INT(0, er::kVarSet);
  FE_PUT_INT(0, k);
  FE_SEND(0);
}

void SendAborted() {
  FE_PUT_INT(0, er::kAborted);
  FE_SEND(0);
}

void SendRealParam(std::int32_t id, std::int32_t key, double value, std::string_view text) {
  FE_PUT_INT(0, er::kRealParam);
  FE_PUT_INT(0, id);
  FE_PUT_INT(0, key);
  FE_PUT_REAL(0, value);
  FE_PUT_STR(0, text);
  FE_SEND(0);
}

void SendIntParam(std::int32_t id, std::int32_t key, std::int32_t value, std::string_view text) {
  FE_PUT_INT(0, er::kIntParam);
  FE_PUT_INT(0, id);
  FE_PUT_INT(0, key);
  FE_PUT_INT(0, value);
  FE_PUT_STR(0, text);
  FE_SEND(0);
}

void SendTextParam(std::int32_t id, std::int32_t key, double value, std::string_view text) {
  FE_PUT_INT(0, er::kTextParam);
  FE_PUT_INT(0, id);
  FE_PUT_INT(0, key);
  FE_PUT_RTEXT(0, value);
  FE_PUT_STR(0, text);
  FE_SEND(0);
}

void SendVoltMeters(const double* values, std::int32_t n) {
  FE_PUT_INT(0, er::kVoltMeters);
  for (std::int32_t k = 0; k < n; ++k) FE_PUT_REAL(0, values[k]);
  FE_SEND(0);
}

void SendSnapshotTime(double t) {
  FE_PUT_INT(0, er::kSnapshotTime);
  FE_PUT_REAL(0, t);
  FE_SEND(0);
}

void SendReaderNotice() {
  FE_PUT_INT(0, er::kReaderNotice);
  FE_SEND(0);
}

void SendPlotStep(double interval_s) {
  FE_PUT_INT(0, er::kPlotStep);
  // For example, an interval of 0.001 s is sent as the real 1000.0.
  FE_PUT_REAL(0, interval_s * 1000000.0);
  FE_SEND(0);
}

void SendRunsDone() {
  FE_PUT_INT(0, er::kRunsDone);
  FE_SEND(0);
}

}  // namespace kalvo
