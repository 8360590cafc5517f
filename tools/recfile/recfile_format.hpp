#pragma once
// The file format of the project's record-file plug-in (libkalvo_recfile.so),
// shared by the plug-in and its dump tool (kalvo-recdump).
//
// All numbers little-endian.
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
//   attributes: u32 count, then per attribute
//                u16 name length, name bytes, i32 type code (128 text,
//                33 real), u32 value length, value bytes (a text without its
//                terminator; a real as 8 bytes)

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kalvo::recfile {

inline constexpr char kMagic[9] = "KVRECF01";
inline constexpr std::uint32_t kVersion = 1;

struct Attribute {
  std::string name;
  std::int32_t type = 0;
  std::string value;  // text, or the 8 bytes of a real
};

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
