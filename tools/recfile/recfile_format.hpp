#pragma once
// The file format of the project's record-file plug-in (libkalvo_recfile.so),
// shared by the plug-in and its dump tool (kalvo-recdump).
//
// All numbers little-endian; values and times are IEEE 8-byte reals.
//
// Version 2, written as the run goes:
//
//   magic    8 bytes  "KVRECF01"
//   version  u32      2
//   blocks, each a head of 9 bytes (u8 kind, u32 a, u32 b) and a body:
//     kind 1, values:  a = channel number, b = n (at least 1);
//                      n x f64, the channel's next n values
//     kind 2, times:   a = channel number, b = n (at least 1);
//                      n x f64, the domain times of the channel's next n
//                      values (NaN: none)
//     kind 3, record:  a = the record's number (i32), b = 0; no body.
//                      Records are counted from 0 in the order of their
//                      blocks (the record index).
//     kind 4, channel: a = channel number, b = body length in bytes;
//                      u32 record index, u32 owner's node number,
//                      u32 domain's channel number (0xffffffff: none),
//                      attributes
//     kind 5, end:     a = 0, b = body length in bytes; u32 node count,
//                      the node tree (the root, children recursively:
//                      u8 kind (0 root, 1 node, 2 data node), i32 id,
//                      u32 node number, attributes, u32 child count, then
//                      the children), u32 record count, u32 channel count.
//                      Nothing follows it; a file without it is not
//                      complete.
//   Channels are numbered from 0 in the order they were made, nodes from 0
//   (the root) likewise. A channel's values and times are the concatenation
//   of its value and time blocks in file order; they may come before its
//   channel block. A channel with a domain has one time per value, one
//   without has none. Within a record, channels are listed by number.
//
// Version 1 (read by the dump tool; the plug-in no longer writes it), built
// whole when the file was closed:
//
//   magic    8 bytes  "KVRECF01"
//   version  u32      1
//   tree     one node record (the root), children recursively:
//              u8   kind (0 root, 1 node, 2 data node)
//              i32  id
//              u32  serial (the node's number in this file, root 0, preorder)
//              attributes (see below)
//              u32  child count, then the children
//   u32      record count, then per record:
//              i32  record number (from 1)
//              u32  channel count, then per channel:
//                u32  serial of the owning data node
//                i32  index of the domain channel in this record, -1 for none
//                attributes
//                u64  value count n
//                n x f64 values
//                u8   1 when times follow (a channel with a domain), else 0
//                n x f64 the domain time each value belongs to (NaN: none)
//
// attributes (both versions): u32 count, then per attribute
//   u16 name length, name bytes, i32 type code (128 text, 33 real),
//   u32 value length, value bytes (a text without its terminator; a real
//   as 8 bytes)

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kalvo::recfile {

// Values and times go to the file and come back as the machine holds them.
static_assert(std::endian::native == std::endian::little, "the record file is little-endian");

inline constexpr char kMagic[9] = "KVRECF01";
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::uint32_t kVersionWholeFile = 1;  // the earlier format

// Block kinds of version 2.
enum BlockKind : std::uint8_t {
  kValues = 1,
  kTimes = 2,
  kRecordBlock = 3,
  kChannelBlock = 4,
  kEnd = 5,
};
inline constexpr std::size_t kBlockHead = 9;
inline constexpr std::uint32_t kNone = 0xffffffffu;  // no domain

struct Attribute {
  std::string name;
  std::int32_t type = 0;
  std::string value;  // text, or the 8 bytes of a real
};

// Builds bytes in memory.
class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { raw(v, 2); }
  void u32(std::uint32_t v) { raw(v, 4); }
  void i32(std::int32_t v) { raw(static_cast<std::uint32_t>(v), 4); }
  void u64(std::uint64_t v) { raw(v, 8); }
  void f64(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    raw(bits, 8);
  }
  void bytes(const std::string& s) {
    for (char c : s) bytes_.push_back(static_cast<unsigned char>(c));
  }
  void attributes(const std::vector<Attribute>& list) {
    u32(static_cast<std::uint32_t>(list.size()));
    for (const Attribute& a : list) {
      u16(static_cast<std::uint16_t>(a.name.size()));
      bytes(a.name);
      i32(a.type);
      u32(static_cast<std::uint32_t>(a.value.size()));
      bytes(a.value);
    }
  }
  const std::vector<unsigned char>& data() const { return bytes_; }

 private:
  void raw(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  std::vector<unsigned char> bytes_;
};

// Reads the format back; every read is checked against the end of the data.
class Reader {
 public:
  explicit Reader(std::vector<unsigned char> data) : data_(std::move(data)) {}
  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::uint8_t u8() { return static_cast<std::uint8_t>(raw(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(raw(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(raw(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() { return raw(8); }
  double f64() {
    const std::uint64_t bits = raw(8);
    double v = 0.0;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  std::string bytes(std::uint64_t n) {
    if (!ok_ || n > data_.size() - pos_) {
      ok_ = false;
      return {};
    }
    std::string s(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return s;
  }
  std::vector<Attribute> attributes() {
    std::vector<Attribute> list;
    const std::uint32_t n = u32();
    for (std::uint32_t i = 0; i < n && ok_; ++i) {
      Attribute a;
      a.name = bytes(u16());
      a.type = i32();
      a.value = bytes(u32());
      list.push_back(std::move(a));
    }
    return list;
  }
  // True when n more items of size bytes can still be present.
  bool room(std::uint64_t n, std::uint64_t size) const {
    return ok_ && (size == 0 || n <= (data_.size() - pos_) / size);
  }

 private:
  std::uint64_t raw(int n) {
    if (!ok_ || static_cast<std::size_t>(n) > data_.size() - pos_) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += static_cast<std::size_t>(n);
    return v;
  }
  std::vector<unsigned char> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kalvo::recfile
