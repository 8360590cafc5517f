// The project's record-file plug-in, loaded by the engine with "-outwriter":
// OpenRecordFileHandleA/W and the operations of the handle tables of
// host/recfile_abi.h. The tree, the records and their channels are kept in
// memory and written to the file (format: recfile_format.hpp) when the
// engine closes it. Every handle stays valid after the file is closed, so
// closes that come later are harmless.
//
// The file is written as "<name>.part" beside its name and takes the name
// only once all of it is written and flushed to the disk: a file that cannot
// be written completely (a full disk, a file size limit, a disk fault) leaves
// no part of itself behind, an earlier file of that name stays as it was,
// and the close reports the failure.
//
// Setting KALVO_RECFILE_LOG to a file name makes the plug-in append one line
// per call to that file (for tests of the calling sequence).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/durable_file.hpp"
#include "host/recfile_abi.h"
#include "tools/recfile/recfile_format.hpp"

namespace {

using kalvo::recfile::Attribute;

struct Node;
struct Record;

struct Channel {
  Node* owner = nullptr;
  Channel* domain = nullptr;
  Record* record = nullptr;
  std::vector<Attribute> attributes;
  std::vector<double> values;
  std::vector<std::size_t> time_marks;  // domain value count at each write
};

struct Node {
  int kind = 1;  // 0 root, 1 node, 2 data node
  std::int32_t id = 0;
  std::vector<Attribute> attributes;
  std::vector<std::unique_ptr<Node>> children;
};

struct Record {
  std::int32_t number = 0;
  std::vector<std::unique_ptr<Channel>> channels;
};

struct File {
  std::string path;
  std::string part;  // the file being written, renamed to path when complete
  std::FILE* out = nullptr;
  bool closed = false;
  Node root;
  std::vector<std::unique_ptr<Record>> records;
};

// Attribute lists are addressed through the attribute handles.
using AttributeList = std::vector<Attribute>;

std::vector<std::unique_ptr<File>>& files() {
  static std::vector<std::unique_ptr<File>> all;
  return all;
}

void log_line(const char* format, ...) {
  const char* path = std::getenv("KALVO_RECFILE_LOG");
  if (path == nullptr || *path == '\0') return;
  std::FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

std::string text_of(const void* value, std::int32_t length) {
  if (value == nullptr || length <= 0) return {};
  const char* s = static_cast<const char*>(value);
  return std::string(s, strnlen(s, static_cast<std::size_t>(length)));
}

std::string attribute_text(const Attribute& a) {
  if (a.type == KALVO_REC_TYPE_REAL && a.value.size() == 8) {
    double v = 0.0;
    std::memcpy(&v, a.value.data(), 8);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
  }
  return a.value;
}

File* file_of(void** api) { return api ? static_cast<File*>(api[0]) : nullptr; }
Node* node_of(void** h) { return h ? static_cast<Node*>(h[0]) : nullptr; }
Record* record_of(void** h) { return h ? static_cast<Record*>(h[0]) : nullptr; }
Channel* channel_of(void** h) { return h ? static_cast<Channel*>(h[0]) : nullptr; }
AttributeList* attributes_of(void** h) { return h ? static_cast<AttributeList*>(h[0]) : nullptr; }

// ---- attribute handles ----

std::int32_t attr_get(void** h, const char* name, char* buffer, std::int32_t size,
                      std::int32_t type) {
  AttributeList* list = attributes_of(h);
  if (!list || !name || !buffer || size <= 0) return -1;
  for (const Attribute& a : *list) {
    if (a.name != name || a.type != type) continue;
    const std::size_t n = std::min<std::size_t>(a.value.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, a.value.data(), n);
    buffer[n] = '\0';
    log_line("GetAttribute %s = %s", name, buffer);
    return 0;
  }
  log_line("GetAttribute %s missing", name);
  return -1;
}

std::int32_t attr_set(void** h, const char* name, const void* value, std::int32_t length,
                      std::int32_t type) {
  AttributeList* list = attributes_of(h);
  if (!list || !name) return -1;
  Attribute a;
  a.name = name;
  a.type = type;
  if (type == KALVO_REC_TYPE_REAL) {
    if (length != 8 || value == nullptr) return -1;
    a.value.assign(static_cast<const char*>(value), 8);
  } else {
    a.value = text_of(value, length);
  }
  log_line("SetAttribute %s = %s (type %d)", name, attribute_text(a).c_str(), type);
  for (Attribute& old : *list) {
    if (old.name == a.name) {
      old = std::move(a);
      return 0;
    }
  }
  list->push_back(std::move(a));
  return 0;
}

std::int32_t attr_commit(void** h) {
  if (!attributes_of(h)) return -1;
  log_line("CommitAttributes");
  return 0;
}

void fill_attributes(void** out, AttributeList* list) {
  for (int i = 0; i < KALVO_REC_ATTR_WORDS; ++i) out[i] = nullptr;
  out[0] = list;
  out[KALVO_REC_ATTR_GET] = reinterpret_cast<void*>(&attr_get);
  out[KALVO_REC_ATTR_SET] = reinterpret_cast<void*>(&attr_set);
  out[KALVO_REC_ATTR_COMMIT] = reinterpret_cast<void*>(&attr_commit);
}

// ---- nodes ----

void fill_node(void** out, Node* node);

std::int32_t node_open_attributes(void** h, void** out) {
  Node* node = node_of(h);
  if (!node || !out) return -1;
  fill_attributes(out, &node->attributes);
  return 0;
}

std::int32_t node_child_count(void** h, std::int32_t* count) {
  Node* node = node_of(h);
  if (!node || !count) return -1;
  *count = static_cast<std::int32_t>(node->children.size());
  log_line("ChildCount %d = %d", node->id, *count);
  return 0;
}

std::int32_t node_get_child(void** h, std::int32_t index, void** out) {
  Node* node = node_of(h);
  if (!node || !out || index < 0 || static_cast<std::size_t>(index) >= node->children.size())
    return -1;
  fill_node(out, node->children[static_cast<std::size_t>(index)].get());
  return 0;
}

Node* find_child(Node* node, std::int32_t id, int kind) {
  for (auto& c : node->children) {
    if (c->id == id && (kind < 0 || c->kind == kind)) return c.get();
  }
  return nullptr;
}

std::int32_t node_open_child(void** h, std::int32_t id, void** out) {
  Node* node = node_of(h);
  if (!node || !out) return -1;
  Node* child = find_child(node, id, 1);
  log_line("OpenChild %d %d %s", node->id, id, child ? "found" : "missing");
  if (!child) return -1;
  fill_node(out, child);
  return 0;
}

std::int32_t node_create_child(void** h, std::int32_t id, void** out) {
  Node* node = node_of(h);
  if (!node || !out) return -1;
  if (find_child(node, id, -1)) {
    log_line("CreateChild %d %d refused", node->id, id);
    return -2;
  }
  auto child = std::make_unique<Node>();
  child->id = id;
  fill_node(out, child.get());
  node->children.push_back(std::move(child));
  log_line("CreateChild %d %d", node->id, id);
  return 0;
}

std::int32_t node_create_data(void** h, std::int32_t id, void** out) {
  Node* node = node_of(h);
  if (!node || !out) return -1;
  Node* child = find_child(node, id, 2);
  if (!child) {
    auto made = std::make_unique<Node>();
    made->kind = 2;
    made->id = id;
    child = made.get();
    node->children.push_back(std::move(made));
  }
  fill_node(out, child);
  log_line("CreateDataNode %d %d", node->id, id);
  return 0;
}

std::int32_t node_close(void** h, std::int32_t, void*, std::int32_t) {
  Node* node = node_of(h);
  if (!node) return -1;
  log_line("CloseNode %d", node->id);
  return 0;
}

void fill_node(void** out, Node* node) {
  for (int i = 0; i < KALVO_REC_NODE_WORDS; ++i) out[i] = nullptr;
  out[0] = node;
  out[KALVO_REC_NODE_OPEN_ATTRIBUTES] = reinterpret_cast<void*>(&node_open_attributes);
  out[KALVO_REC_NODE_CHILD_COUNT] = reinterpret_cast<void*>(&node_child_count);
  out[KALVO_REC_NODE_GET_CHILD] = reinterpret_cast<void*>(&node_get_child);
  out[KALVO_REC_NODE_OPEN_CHILD] = reinterpret_cast<void*>(&node_open_child);
  out[KALVO_REC_NODE_CREATE_CHILD] = reinterpret_cast<void*>(&node_create_child);
  out[KALVO_REC_NODE_CREATE_DATA] = reinterpret_cast<void*>(&node_create_data);
  out[KALVO_REC_NODE_CLOSE] = reinterpret_cast<void*>(&node_close);
}

// ---- data channels ----

std::int32_t data_open_attributes(void** h, void** out) {
  Channel* c = channel_of(h);
  if (!c || !out) return -1;
  fill_attributes(out, &c->attributes);
  return 0;
}

std::int32_t data_set_domain(void** h, void** domain) {
  Channel* c = channel_of(h);
  if (!c) return -1;
  // A domain handle that is not open leaves the channel's domain as it was.
  if (Channel* d = channel_of(domain)) c->domain = d;
  log_line("SetDomain %d", c->owner ? c->owner->id : -1);
  return 0;
}

std::int32_t data_is_attached(void** h, void** record, std::int32_t* flag) {
  Channel* c = channel_of(h);
  if (!c || !flag) return -1;
  *flag = c->record != nullptr && c->record == record_of(record) ? 1 : 0;
  return 0;
}

std::int32_t data_write(void** h, const void* value, std::int32_t length, std::int32_t type) {
  Channel* c = channel_of(h);
  if (!c || !value || length != 8 || type != KALVO_REC_TYPE_REAL) return -1;
  double v = 0.0;
  std::memcpy(&v, value, 8);
  c->values.push_back(v);
  c->time_marks.push_back(c->domain ? c->domain->values.size() : 0);
  log_line("Write %d %.15g", c->owner ? c->owner->id : -1, v);
  return 0;
}

std::int32_t data_close(void** h) {
  Channel* c = channel_of(h);
  if (!c) return -1;
  log_line("CloseChannel %d", c->owner ? c->owner->id : -1);
  return 0;
}

void fill_data(void** out, Channel* c) {
  for (int i = 0; i < KALVO_REC_DATA_WORDS; ++i) out[i] = nullptr;
  out[0] = c;
  out[KALVO_REC_DATA_OPEN_ATTRIBUTES] = reinterpret_cast<void*>(&data_open_attributes);
  out[KALVO_REC_DATA_SET_DOMAIN] = reinterpret_cast<void*>(&data_set_domain);
  out[KALVO_REC_DATA_IS_ATTACHED] = reinterpret_cast<void*>(&data_is_attached);
  out[KALVO_REC_DATA_WRITE] = reinterpret_cast<void*>(&data_write);
  out[KALVO_REC_DATA_CLOSE] = reinterpret_cast<void*>(&data_close);
}

// ---- records ----

std::int32_t record_open_channel(void** h, void** data_node, void** out) {
  Record* r = record_of(h);
  Node* owner = node_of(data_node);
  if (!r || !owner || !out) return -1;
  for (auto& c : r->channels) {
    if (c->owner == owner) {
      fill_data(out, c.get());
      log_line("OpenChannel %d", owner->id);
      return 0;
    }
  }
  auto c = std::make_unique<Channel>();
  c->owner = owner;
  c->record = r;
  fill_data(out, c.get());
  r->channels.push_back(std::move(c));
  log_line("OpenChannel %d new", owner->id);
  return 0;
}

std::int32_t record_create_channel(void** h, void** owner_node, std::int32_t type,
                                   void** domain, void** out) {
  Record* r = record_of(h);
  Node* owner = node_of(owner_node);
  if (!r || !owner || !out || type != KALVO_REC_TYPE_REAL) return -1;
  auto c = std::make_unique<Channel>();
  c->owner = owner;
  c->record = r;
  c->domain = channel_of(domain);
  fill_data(out, c.get());
  r->channels.push_back(std::move(c));
  log_line("CreateChannel %d in record %d", owner->id, r->number);
  return 0;
}

std::int32_t record_close(void** h) {
  Record* r = record_of(h);
  if (!r) return -1;
  log_line("CloseRecord %d", r->number);
  return 0;
}

// ---- the file ----

void write_node(kalvo::recfile::Writer& w, const Node& node, std::uint32_t& serial,
                std::vector<const Node*>& order) {
  w.u8(static_cast<std::uint8_t>(node.kind));
  w.i32(node.id);
  w.u32(serial++);
  order.push_back(&node);
  w.attributes(node.attributes);
  w.u32(static_cast<std::uint32_t>(node.children.size()));
  for (const auto& c : node.children) write_node(w, *c, serial, order);
}

// The domain time of value i of a channel: the time written last before it,
// or, when the domain had no new time since the previous value, the next.
double time_of(const Channel& c, std::size_t i) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (!c.domain) return none;
  std::size_t mark = c.time_marks[i];
  const bool fresh = mark > 0 && (i == 0 || c.time_marks[i - 1] < mark);
  const std::size_t index = fresh ? mark - 1 : mark;
  return index < c.domain->values.size() ? c.domain->values[index] : none;
}

bool write_file(File& f) {
  kalvo::recfile::Writer w;
  w.bytes(std::string(kalvo::recfile::kMagic, 8));
  w.u32(kalvo::recfile::kVersion);
  std::uint32_t serial = 0;
  std::vector<const Node*> order;
  write_node(w, f.root, serial, order);
  auto serial_of = [&order](const Node* n) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == n) return static_cast<std::uint32_t>(i);
    return static_cast<std::uint32_t>(0xffffffffu);
  };
  w.u32(static_cast<std::uint32_t>(f.records.size()));
  for (const auto& r : f.records) {
    w.i32(r->number);
    w.u32(static_cast<std::uint32_t>(r->channels.size()));
    for (const auto& c : r->channels) {
      w.u32(serial_of(c->owner));
      std::int32_t domain = -1;
      for (std::size_t k = 0; k < r->channels.size(); ++k)
        if (r->channels[k].get() == c->domain) domain = static_cast<std::int32_t>(k);
      w.i32(domain);
      w.attributes(c->attributes);
      w.u64(c->values.size());
      for (double v : c->values) w.f64(v);
      w.u8(c->domain ? 1 : 0);
      if (c->domain)
        for (std::size_t i = 0; i < c->values.size(); ++i) w.f64(time_of(*c, i));
    }
  }
  const auto& bytes = w.data();
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.out) == bytes.size();
  ok = std::fflush(f.out) == 0 && ok;
  ok = std::fclose(f.out) == 0 && ok;
  f.out = nullptr;
  if (!ok) {
    std::remove(f.part.c_str());
    return false;
  }
  // Flushed to the disk before it takes its name; a failure there leaves
  // no file behind either.
  return kalvo::replace_file(f.part, f.path).ok();
}

void fill_record(void** out, Record* r) {
  for (int i = 0; i < KALVO_REC_RECORD_WORDS; ++i) out[i] = nullptr;
  out[0] = r;
  out[KALVO_REC_RECORD_OPEN_CHANNEL] = reinterpret_cast<void*>(&record_open_channel);
  out[KALVO_REC_RECORD_CREATE_CHANNEL] = reinterpret_cast<void*>(&record_create_channel);
  out[KALVO_REC_RECORD_CLOSE] = reinterpret_cast<void*>(&record_close);
}

std::int32_t api_open_record(void** api, std::int32_t number, void** out) {
  File* f = file_of(api);
  if (!f || f->closed || !out || number < 1) return -1;
  for (auto& r : f->records) {
    if (r->number == number) {
      fill_record(out, r.get());
      log_line("OpenRecord %d", number);
      return 0;
    }
  }
  auto r = std::make_unique<Record>();
  r->number = number;
  fill_record(out, r.get());
  f->records.push_back(std::move(r));
  log_line("OpenRecord %d", number);
  return 0;
}

std::int32_t api_open_root(void** api, void** out) {
  File* f = file_of(api);
  if (!f || f->closed || !out) return -1;
  fill_node(out, &f->root);
  log_line("OpenRoot");
  return 0;
}

std::int32_t api_close_file(void** api) {
  File* f = file_of(api);
  if (!f) return -1;
  if (f->closed) return 0;
  f->closed = true;
  const bool ok = write_file(*f);
  log_line("CloseFile %s", ok ? "written" : "failed");
  return ok ? 0 : -1;
}

std::int32_t open_file(const std::string& path, void** api) {
  log_line("OpenRecordFileHandleA %s", path.c_str());
  // A name taken by something that is not a file that may be written is
  // refused, as an open of the name itself would be.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0))
    return 1;
  const std::string part = path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return 1;
  auto f = std::make_unique<File>();
  f->path = path;
  f->part = part;
  f->out = out;
  f->root.kind = 0;
  for (int i = 0; i < KALVO_REC_API_WORDS; ++i) api[i] = nullptr;
  api[0] = f.get();
  api[KALVO_REC_API_OPEN_RECORD] = reinterpret_cast<void*>(&api_open_record);
  api[KALVO_REC_API_OPEN_ROOT] = reinterpret_cast<void*>(&api_open_root);
  api[KALVO_REC_API_CLOSE_FILE] = reinterpret_cast<void*>(&api_close_file);
  files().push_back(std::move(f));
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t OpenRecordFileHandleA(
    const char* path, std::int32_t mode, const std::int32_t* options, void** api) {
  if (path == nullptr || api == nullptr || mode != 3 || options == nullptr) return 2;
  return open_file(path, api);
}

extern "C" __attribute__((visibility("default"))) std::int32_t OpenRecordFileHandleW(
    const wchar_t* path, std::int32_t mode, const std::int32_t* options, void** api) {
  if (path == nullptr || api == nullptr || mode != 3 || options == nullptr) return 2;
  std::string narrow;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p > 0x7f) return 2;  // plain names only
    narrow += static_cast<char>(*p);
  }
  return open_file(narrow, api);
}
