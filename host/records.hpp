#pragma once
// Front-end records: the typed address by which the front end names one
// simulation value, the values it reads, and the builders of the records the
// engine sends during a run. Every builder puts one whole record on the
// front-end link (index 0) and sends it as one message; unconnected they do
// nothing (the link routines drop what has no connection).
//
// Record numbers are in include/orvenv3.hpp (run_command, engine_report,
// setup_command). A record is its number followed by its fields: 32-bit
// integers, 64-bit reals, complex values as two reals, texts with their NUL,
// in the byte order the handshake chose.

#include <cstdint>
#include <string>
#include <string_view>

#include "orvenv3.hpp"

namespace kalvo {

// ---------------------------------------------------------------------------
// Typed addresses
//
// bits 24-30 kind, bit 31 ignored; kinds 1 to 8: bits 0-23 the index into
// the kind's array (from 1); kinds 9 to 11: bits 0-15 the node or branch,
// bits 16-23 the electrical subsystem.
//   0 TIME (real)          1 STOL (int, 1 or 0)   2 STOI (int)
//   3, 5 STOF (real)       4 STOC (complex)       6 OGB (real)
//   7 VAR (real)           8 CON (real)           9 VNODE (real)
//  10 CBR (real)          11 -CBR (real)         12 to 127 no quantity (real 0)

enum class WireType { kInt, kReal, kComplex };

struct TypedAddress {
  std::int32_t raw = 0;
  std::int32_t kind = 0;
  std::int32_t index = 0;      // kinds 1 to 8
  std::int32_t item = 0;       // kinds 9 to 11: node or branch
  std::int32_t subsystem = 0;  // kinds 9 to 11

  static TypedAddress Decode(std::int32_t raw);
  // The word of an array entry (kinds 0 to 8, 12 and above).
  static std::int32_t Encode(std::int32_t kind, std::int32_t index);
  // The word of a node voltage or branch current (kinds 9 to 11).
  static std::int32_t EncodeNetwork(std::int32_t kind, std::int32_t item,
                                    std::int32_t subsystem);

  WireType wire() const;
  bool network() const { return kind >= 9 && kind <= 11; }
};

// Bytes one value of the wire type takes in a record.
constexpr int WireBytes(WireType t) { return t == WireType::kInt ? 4 : t == WireType::kReal ? 8 : 16; }

// Why the address, advanced by `offset` entries (block reads), names no
// existing value; empty when it names one. Kinds 0 and 12 to 127 always
// exist. Array entries must lie in the allocated array; nodes and branches
// in 1 .. NBUS(ss) or NBRANCH(ss) of a subsystem 1 .. NSUBSYS.
std::string TypedAddressProblem(const TypedAddress& a, std::int32_t offset = 0);
inline bool TypedAddressExists(const TypedAddress& a, std::int32_t offset = 0) {
  return TypedAddressProblem(a, offset).empty();
}

// Values a block read of `count` values at `address` may send: count itself
// when every value exists, otherwise the values up to the first that does
// not (0 when the first does not), and at most MAXREAD. Kinds 0 and 12 and
// above repeat one value and are limited only by MAXREAD.
inline constexpr std::int32_t MAXREAD = 65536;
std::int32_t ReadReplyCount(std::int32_t address, std::int32_t count);

// The simulation time the front end sees: (CURSTEP - s) * DELT, s being
// SNAP_IIISNP for a snapshot start with re-labelled output time, else 0.
double FrontEndTime();

// Appends the value of the address (advanced by `offset` entries) to the
// outgoing message, typed by its kind; a value that does not exist goes out
// as 0 of that type. Node and branch addresses advance the node or branch
// within the subsystem.
void PutTypedValue(const TypedAddress& a, std::int32_t offset = 0);

// ---------------------------------------------------------------------------
// The received message

// Bytes of the received front-end message not read yet (0 without a link).
std::int32_t FrontEndRemaining();

// The fields that a received front-end record needs, checked in the message
// before any of them is taken: each call passes over one field (or over
// `count` values of one type) when the message holds it whole, and keeps
// the first one it does not hold. Nothing is read from the link, so a
// record found whole is then read as ever, and one found short can be
// dropped without reading beyond its message.
class RecordFields {
 public:
  RecordFields();
  // An integer; its value (0 when missing) into *value when given.
  bool Int(const char* what, std::int32_t* value = nullptr);
  bool Real(const char* what);
  // A string with its NUL.
  bool Text(const char* what);
  // `count` integers or reals (none when count is 0 or less).
  bool Ints(std::int64_t count, const char* what);
  bool Reals(std::int64_t count, const char* what);
  // Bytes not passed over yet.
  std::int64_t left() const { return left_; }
  // The first field missing, or null when every field asked for is there.
  const char* missing() const { return missing_; }

 private:
  bool Take(std::int64_t bytes, const char* what);

  const char* at_ = nullptr;
  std::int64_t left_ = 0;
  bool swap_ = false;
  const char* missing_ = nullptr;
};

// ---------------------------------------------------------------------------
// Engine reports: one record, one message.

// 0: more (0 on the last run, else 1), n, n reals.
void SendEndOfRun(std::int32_t more, std::int32_t n, const double* values);
// 2: output channels, output points, number of runs, this run, instance id,
// computer name (trailing blanks removed).
void SendRunStart(std::int32_t channels, std::int32_t points, std::int32_t runs,
                  std::int32_t run, std::int32_t instance, std::string_view host);
// 3: percent.
void SendProgress(std::int32_t percent);
// 4: step number and time.
void SendStepTime(std::int32_t step, double time);
// 4 with CURSTEP and TIME.
void SendStepTime();
// 1: the value of each of the count addresses, typed by its kind.
void SendWatchValues(const std::int32_t* addresses, std::int32_t count);
// 6: address, count, then count values from the address on (count 0 or
// less: none); the caller limits count (ReadReplyCount).
void SendReadReply(std::int32_t address, std::int32_t count);
// 7, 8, 9: one integer.
void SendWatchAdded(std::int32_t address);
void SendWatchRemoved(std::int32_t address);
void SendVarSet(std::int32_t k);
// 10: no fields.
void SendAborted();
// 11, 12, 13: id, key, the value (real; int; the real printed "%.4g" as a
// text), then the text as given (trailing blanks kept).
void SendRealParam(std::int32_t id, std::int32_t key, double value, std::string_view text);
void SendIntParam(std::int32_t id, std::int32_t key, std::int32_t value, std::string_view text);
void SendTextParam(std::int32_t id, std::int32_t key, double value, std::string_view text);
// 15: n reals.
void SendVoltMeters(const double* values, std::int32_t n);
// 17: the time of the start snapshot.
void SendSnapshotTime(double t);
// 18: no fields.
void SendReaderNotice();
// 20: the output interval in microseconds (interval_s x 1,000,000).
void SendPlotStep(double interval_s);
// 21: no fields.
void SendRunsDone();

}  // namespace kalvo
