// kalvo-recdump FILE: prints an output-curve file of the project's
// record-file plug-in as text: the node tree with its attributes, then each
// record's channels with their attributes and (time, value) pairs. Reads
// both versions of the format (recfile_format.hpp); a file of version 2 is
// read a block at a time, so its size does not matter.
#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tools/recfile/recfile_format.hpp"

namespace {

namespace fmt = kalvo::recfile;
using fmt::Attribute;
using fmt::Reader;

// NaN prints as "none"; %.15g keeps 15 significant digits, so 0.1 prints as 0.1.
std::string number(double v) {
  if (std::isnan(v)) return "none";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Each attribute becomes " name=value": one of type 33 whose value is exactly 8 bytes prints as
// the real held in those bytes, any other as its text in quotes.
std::string show(const std::vector<Attribute>& list) {
  std::string out;
  for (const Attribute& a : list) {
    out += ' ';
    out += a.name;
    out += '=';
    if (a.type == 33 && a.value.size() == 8) {
      double v = 0.0;
      std::memcpy(&v, a.value.data(), 8);
      out += number(v);
    } else {
      out += '"';
      out += a.value;
      out += '"';
    }
  }
  return out;
}

// seen marks a serial already filled, so version 2 can reject a serial that comes twice or never.
struct NodeInfo {
  std::int32_t id = 0;
  int kind = 0;
  bool seen = false;
};

// Prints the node tree. Version 1 numbers the nodes in preorder; version 2
// in the order they were made, each number once.
bool dump_node(Reader& r, int depth, std::vector<NodeInfo>& nodes, bool preorder) {
  // Limits the tree to 65 levels, depth 0 to 64, so a damaged file cannot recurse without end.
  if (depth > 64) return false;
  const int kind = r.u8();
  const std::int32_t id = r.i32();
  const std::uint32_t serial = r.u32();
  const std::vector<Attribute> attributes = r.attributes();
  if (!r.ok()) return false;
  // Version 1: the serial must equal the count of nodes so far, so the root is 0 and its first
  // child 1. Version 2: nodes is sized beforehand, and each serial must fall inside it and be
  // unused.
  if (preorder) {
    if (serial != nodes.size()) return false;
    nodes.push_back({id, kind, true});
  } else {
    if (serial >= nodes.size() || nodes[serial].seen) return false;
    nodes[serial] = {id, kind, true};
  }
  // Kind 0 prints as root, 2 as data, any other as node; each level indents by two blanks.
  const char* what = kind == 0 ? "root" : kind == 2 ? "data" : "node";
  std::printf("%*s%s %d%s\n", depth * 2, "", what, id, show(attributes).c_str());
  const std::uint32_t children = r.u32();
  // Before recursing, rejects a child count that the remaining bytes cannot hold at one byte per
  // child.
  if (!r.room(children, 1)) return false;
  for (std::uint32_t i = 0; i < children; ++i)
    if (!dump_node(r, depth + 1, nodes, preorder)) return false;
  return r.ok();
}

// A negative domain leaves the domain part out of the line.
void channel_line(std::int32_t owner_id, std::int32_t domain, const std::vector<Attribute>& attributes) {
  std::printf("  channel %d%s%s\n", owner_id,
              domain >= 0 ? (" domain channel " + std::to_string(domain)).c_str() : "",
              show(attributes).c_str());
}

// ---- version 1: the whole file in memory ----

int dump_whole_file(const char* name, Reader& r) {
  std::vector<NodeInfo> nodes;
  if (!dump_node(r, 0, nodes, true)) {
    std::fprintf(stderr, "kalvo-recdump: %s: damaged node tree\n", name);
    return 2;
  }
  // After the tree: a record count, then for each record its id and channel count, and for each
  // channel the owner serial, domain, attributes, n values, a timed flag and, when set, n times.
  const std::uint32_t records = r.u32();
  for (std::uint32_t k = 0; k < records && r.ok(); ++k) {
    std::printf("record %d\n", r.i32());
    const std::uint32_t channels = r.u32();
    for (std::uint32_t c = 0; c < channels && r.ok(); ++c) {
      const std::uint32_t owner = r.u32();
      const std::int32_t domain = r.i32();
      const std::vector<Attribute> attributes = r.attributes();
      const std::uint64_t n = r.u64();
      // owner is a node serial, mapped to its id for printing; a serial past the tree ends that
      // record's channels.
      if (!r.room(n, 8) || owner >= nodes.size()) break;
      std::vector<double> values(n);
      for (auto& v : values) v = r.f64();
      // The values come before the times, so they are kept, and each time is paired with values[i]
      // as it is read.
      const bool timed = r.u8() != 0;
      channel_line(nodes[owner].id, domain, attributes);
      if (timed) {
        if (!r.room(n, 8)) break;
        for (std::uint64_t i = 0; i < n; ++i) {
          const double t = r.f64();
          std::printf("    (%s, %s)\n", number(t).c_str(), number(values[i]).c_str());
        }
      } else {
        for (double v : values) std::printf("    %s\n", number(v).c_str());
      }
    }
  }
  // A short read anywhere leaves the reader failed, reported here once.
  if (!r.ok()) {
    std::fprintf(stderr, "kalvo-recdump: %s: damaged records\n", name);
    return 2;
  }
  return 0;
}

// ---- version 2: blocks ----

struct Run {
  // Byte offset in the file.
  std::uint64_t offset = 0;  // of its first real
  std::uint32_t count = 0;
};

// Gathered from blocks in any order: values and times blocks may come before or after the
// channel's description, which must come exactly once.
struct ChannelInfo {
  bool described = false;
  std::uint32_t record = 0;
  std::uint32_t owner = 0;
  std::uint32_t domain = fmt::kNone;
  std::vector<Attribute> attributes;
  std::vector<Run> values, times;
  std::uint64_t value_count = 0, time_count = 0;
};

// Reads the reals of a channel's blocks one after the other.
class RealStream {
 public:
  RealStream(std::FILE* in, const std::vector<Run>& runs) : in_(in), runs_(runs) {}
  // Refills a buffer of at most 4096 reals per seek and read, so memory stays bounded whatever the
  // run length. Example: one run of 10000 reals is read as 4096, 4096 and 1808, then the next run
  // starts. The reals are taken as raw 8 bytes.
  bool next(double& v) {
    if (at_ == buffer_.size()) {
      if (run_ == runs_.size()) return false;
      const Run& r = runs_[run_];
      const std::uint32_t n = std::min<std::uint32_t>(r.count - done_, 4096);
      buffer_.resize(n);
      if (std::fseek(in_, static_cast<long>(r.offset + 8ull * done_), SEEK_SET) != 0 ||
          std::fread(buffer_.data(), 8, n, in_) != n)
        return false;
      at_ = 0;
      done_ += n;
      // A finished run moves on to the next with done_ back at 0; false once the last run is used
      // up or a read fails.
      if (done_ == r.count) {
        ++run_;
        done_ = 0;
      }
    }
    v = buffer_[at_++];
    return true;
  }

 private:
  std::FILE* in_;
  const std::vector<Run>& runs_;
  std::size_t run_ = 0;
  std::uint32_t done_ = 0;
  std::vector<double> buffer_;
  std::size_t at_ = 0;
};

// Little-endian, as in the file header.
std::uint32_t u32_at(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Prints the reason and gives exit status 2.
int damaged(const char* name, const char* what) {
  std::fprintf(stderr, "kalvo-recdump: %s: %s\n", name, what);
  return 2;
}

// Walks the blocks from offset 12, just past the header main has read, keeping only offsets and
// counts of reals; the reals are read later through RealStream. The end block holds the tree and
// counts, checked against what the blocks gave.
int dump_blocks(const char* name, std::FILE* in, std::uint64_t size) {
  std::vector<std::int32_t> records;
  std::map<std::uint32_t, ChannelInfo> channels;
  std::vector<unsigned char> end;
  bool ended = false;
  std::uint64_t pos = 12;
  // A block that does not fit in what is left of the file: the file was
  // cut off (its writing did not end).
  const char* const cut = "cut off before its end block";
  while (!ended) {
    unsigned char head[fmt::kBlockHead];
    if (size - pos < sizeof head || std::fread(head, 1, sizeof head, in) != sizeof head) return damaged(name, cut);
    pos += sizeof head;
    // The two words after the type byte: for values and times blocks the channel number and count
    // of reals, for a record block the record id and 0, for channel and end blocks the channel
    // number and body length.
    const std::uint32_t a = u32_at(head + 1);
    const std::uint32_t b = u32_at(head + 5);
    switch (head[0]) {
      case fmt::kValues:
      case fmt::kTimes: {
        if (b == 0) return damaged(name, "damaged records");
        // Dividing what is left by 8 avoids overflowing 8 * b; the reals are skipped with fseek
        // and only their offset kept.
        if (b > (size - pos) / 8) return damaged(name, cut);
        ChannelInfo& c = channels[a];
        (head[0] == fmt::kValues ? c.values : c.times).push_back({pos, b});
        (head[0] == fmt::kValues ? c.value_count : c.time_count) += b;
        pos += 8ull * b;
        if (std::fseek(in, static_cast<long>(pos), SEEK_SET) != 0) return damaged(name, "damaged records");
        break;
      }
      case fmt::kRecordBlock:
        if (b != 0) return damaged(name, "damaged records");
        records.push_back(static_cast<std::int32_t>(a));
        break;
      case fmt::kChannelBlock:
      case fmt::kEnd: {
        if (b > size - pos) return damaged(name, cut);
        std::vector<unsigned char> body(b);
        if (std::fread(body.data(), 1, b, in) != b) return damaged(name, cut);
        pos += b;
        if (head[0] == fmt::kEnd) {
          end = std::move(body);
          ended = true;
          break;
        }
        ChannelInfo& c = channels[a];
        Reader r(std::move(body));
        c.record = r.u32();
        c.owner = r.u32();
        c.domain = r.u32();
        c.attributes = r.attributes();
        // The body holds record index, owner serial, domain channel number and attributes, with
        // nothing after them.
        if (!r.ok() || !r.at_end() || c.described) return damaged(name, "damaged records");
        c.described = true;
        break;
      }
      default:
        return damaged(name, "damaged records");
    }
  }
  // Any bytes after the end block make the file damaged.
  if (pos != size) return damaged(name, "damaged records");

  Reader r(std::move(end));
  // The smallest node takes 17 bytes.
  const std::uint32_t node_count = r.u32();
  // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation.
  if (!r.room(node_count, 17)) return damaged(name, "damaged node tree");
  std::vector<NodeInfo> nodes(node_count);
  if (!dump_node(r, 0, nodes, false)) return damaged(name, "damaged node tree");
  // Every serial must have been filled by the tree.
  for (const NodeInfo& n : nodes)
    if (!n.seen) return damaged(name, "damaged node tree");
  const std::uint32_t record_count = r.u32();
  const std::uint32_t channel_count = r.u32();
  // The record blocks must match record_count; channel numbers must lie below channel_count
  // (checked next), but not every number needs to appear.
  if (!r.ok() || !r.at_end() || record_count != records.size() || channels.size() > channel_count)
    return damaged(name, "damaged records");

  // The channels of each record, by number.
  std::vector<std::vector<std::uint32_t>> by_record(records.size());
  // std::map goes by channel number, so each record lists its channels in ascending order.
  for (const auto& [channel, c] : channels) {
    if (!c.described || channel >= channel_count || c.record >= records.size() || c.owner >= nodes.size())
      return damaged(name, "damaged records");
    const bool timed = c.domain != fmt::kNone;
    // A timed channel needs as many times as values; an untimed one must have none.
    if (timed ? c.time_count != c.value_count : c.time_count != 0) return damaged(name, "damaged records");
    by_record[c.record].push_back(channel);
  }
  // The times are read through a second handle on the same file, one RealStream per handle.
  std::FILE* times_in = std::fopen(name, "rb");
  if (times_in == nullptr) return damaged(name, "cannot be opened twice");
  int status = 0;
  // The first damaged channel stops all output; what was printed before stays.
  for (std::size_t k = 0; k < records.size() && status == 0; ++k) {
    std::printf("record %d\n", records[k]);
    const std::vector<std::uint32_t>& list = by_record[k];
    for (std::uint32_t channel : list) {
      const ChannelInfo& c = channels[channel];
      std::int32_t domain = -1;
      // The domain is a channel number; it prints as that channel's position in the record's list,
      // or is left out when the record does not hold it. Example: list {4, 7, 9} and domain 7
      // print "domain channel 1".
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == c.domain) domain = static_cast<std::int32_t>(i);
      channel_line(nodes[c.owner].id, domain, c.attributes);
      RealStream values(in, c.values);
      RealStream times(times_in, c.times);
      const bool timed = c.domain != fmt::kNone;
      for (std::uint64_t i = 0; i < c.value_count; ++i) {
        double v = 0.0, t = 0.0;
        if (!values.next(v) || (timed && !times.next(t))) {
          status = damaged(name, "damaged records");
          break;
        }
        if (timed) {
          std::printf("    (%s, %s)\n", number(t).c_str(), number(v).c_str());
        } else {
          std::printf("    %s\n", number(v).c_str());
        }
      }
      if (status != 0) break;
    }
  }
  std::fclose(times_in);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kalvo-recdump FILE\n");
    return 2;
  }
  const char* name = argv[1];
  std::FILE* in = std::fopen(name, "rb");
  struct stat st {};
  // Only a regular file is accepted, so st_size is its length.
  if (in == nullptr || ::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in != nullptr) std::fclose(in);
    std::fprintf(stderr, "kalvo-recdump: cannot open %s\n", name);
    return 2;
  }
  // 8 bytes of magic, then the version word.
  unsigned char head[12] = {};
  const bool headed = std::fread(head, 1, sizeof head, in) == sizeof head;
  const std::uint32_t version = u32_at(head + 8);
  if (!headed || std::memcmp(head, fmt::kMagic, 8) != 0 ||
      (version != fmt::kVersion && version != fmt::kVersionWholeFile)) {
    std::fclose(in);
    // A known magic with a larger version gets its own message.
    if (headed && std::memcmp(head, fmt::kMagic, 8) == 0 && version > fmt::kVersion) {
      std::fprintf(stderr,
                   "kalvo-recdump: %s is an output-curve file of version %" PRIu32
                   ", newer than this tool reads (%" PRIu32 ")\n",
                   name, version, fmt::kVersion);
    } else {
      std::fprintf(stderr, "kalvo-recdump: %s is not an output-curve file of this format\n", name);
    }
    return 2;
  }
  if (version == fmt::kVersionWholeFile) {
    // Version 1 is read whole: the size from fstat less the 12 header bytes already read.
    std::vector<unsigned char> data(static_cast<std::size_t>(st.st_size) - sizeof head);
    const bool read = std::fread(data.data(), 1, data.size(), in) == data.size();
    std::fclose(in);
    if (!read) {
      std::fprintf(stderr, "kalvo-recdump: cannot read %s\n", name);
      return 2;
    }
    Reader r(std::move(data));
    return dump_whole_file(name, r);
  }
  // in is left just past the header, where dump_blocks starts counting.
  const int status = dump_blocks(name, in, static_cast<std::uint64_t>(st.st_size));
  std::fclose(in);
  return status;
}
