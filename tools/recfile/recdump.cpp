// kalvo-recdump FILE: prints an output-curve file of the project's
// record-file plug-in as text: the node tree with its attributes, then each
// record's channels with their attributes and (time, value) pairs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/recfile/recfile_format.hpp"

namespace {

using kalvo::recfile::Attribute;
using kalvo::recfile::Reader;

std::string number(double v) {
  if (std::isnan(v)) return "none";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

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

struct NodeInfo {
  std::int32_t id = 0;
  int kind = 0;
};

bool dump_node(Reader& r, int depth, std::vector<NodeInfo>& nodes) {
  if (depth > 64) return false;
  const int kind = r.u8();
  const std::int32_t id = r.i32();
  const std::uint32_t serial = r.u32();
  const std::vector<Attribute> attributes = r.attributes();
  if (!r.ok() || serial != nodes.size()) return false;
  nodes.push_back({id, kind});
  const char* what = kind == 0 ? "root" : kind == 2 ? "data" : "node";
  std::printf("%*s%s %d%s\n", depth * 2, "", what, id, show(attributes).c_str());
  const std::uint32_t children = r.u32();
  if (!r.room(children, 1)) return false;
  for (std::uint32_t i = 0; i < children; ++i)
    if (!dump_node(r, depth + 1, nodes)) return false;
  return r.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kalvo-recdump FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kalvo-recdump: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  Reader r(std::move(data));
  if (r.bytes(8) != std::string(kalvo::recfile::kMagic, 8) || r.u32() != kalvo::recfile::kVersion) {
    std::fprintf(stderr, "kalvo-recdump: %s is not an output-curve file of this format\n", argv[1]);
    return 2;
  }
  std::vector<NodeInfo> nodes;
  if (!dump_node(r, 0, nodes)) {
    std::fprintf(stderr, "kalvo-recdump: %s: damaged node tree\n", argv[1]);
    return 2;
  }
  const std::uint32_t records = r.u32();
  for (std::uint32_t k = 0; k < records && r.ok(); ++k) {
    std::printf("record %d\n", r.i32());
    const std::uint32_t channels = r.u32();
    for (std::uint32_t c = 0; c < channels && r.ok(); ++c) {
      const std::uint32_t owner = r.u32();
      const std::int32_t domain = r.i32();
      const std::vector<Attribute> attributes = r.attributes();
      const std::uint64_t n = r.u64();
      if (!r.room(n, 8) || owner >= nodes.size()) break;
      std::vector<double> values(n);
      for (auto& v : values) v = r.f64();
      const bool timed = r.u8() != 0;
      std::printf("  channel %d%s%s\n", nodes[owner].id,
                  domain >= 0 ? (" domain channel " + std::to_string(domain)).c_str() : "",
                  show(attributes).c_str());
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
  if (!r.ok()) {
    std::fprintf(stderr, "kalvo-recdump: %s: damaged records\n", argv[1]);
    return 2;
  }
  return 0;
}
