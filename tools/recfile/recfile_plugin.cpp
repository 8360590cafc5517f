// The project's record-file plug-in, loaded by the engine with "-outwriter":
// OpenRecordFileHandleA/W and the operations of the handle tables of
// host/recfile_abi.h. Every handle stays safe to present after the file is
// closed, so closes that come later are harmless: a handle holds no address
// of the plug-in's, only numbers. Each file has a serial, counted from 1 and
// never given twice; a file's handle holds it in word 0, the handles of its
// nodes, records, channels and attributes in word kFileWord. The other
// words name places in the file's own lists, counted from 1 (0 is the
// null of an unopened handle): a node's handle its node number + 1, a
// record's handle the record's index + 1, a channel's handle the channel's
// place in its record + 1, an attributes' handle its node's or channel's.
// A call looks the serial up among the open files and each place up in its
// list, its range checked, before anything of them is read; a handle of a
// closed file, or of a place out of range, is refused. A channel's owner
// and its domain are of the channel's own file.
//
// The curves go to the file as the run goes (format: recfile_format.hpp):
// each channel gathers its values, and the domain times they belong to, in
// blocks of at most kBlockValues values, written out when full, when the
// channel or its record is closed, and when the file is closed. A record's
// close also writes the descriptions of its channels (owner, domain,
// attributes), and the channels leave memory: a closed record takes no
// more channels and is not opened again, and a channel's domain is a
// channel of its own record. What stays of a closed record is its number
// and place in the file; the node tree stays until the file is closed,
// when it goes to the file's end block. So the memory held grows neither
// with the length of the run nor with the number of records times their
// channels: two blocks at most per channel of an open record, the output
// buffer (kFileBuffer), the node tree and a few words per record. The
// file's close gives all of that back, the file's own state with it:
// nothing of a closed file stays, and the plug-in holds only its open
// files and the next serial. A serial below the next one that is not an
// open file's is a closed file's.
//
// A channel's handle (and the handle of its attributes) carries its record
// beside the channel, in word kRecordWord: the record outlives its channels,
// so a handle of a closed record's channel is known as such without
// looking for the channel, and refused (its close and IsAttached answer as
// for any channel no longer in the record).
//
// The file is written as "<name>.part" beside its name and takes the name
// only once all of it is written and flushed to the disk. A file that
// cannot be written completely (a full disk, a file size limit, a disk
// fault) leaves no part of itself behind, an earlier file of that name
// stays as it was, and the close reports the failure with the system's
// reason (host/recfile_abi.h); a write that fails during the run ends the
// writing, and the failure is reported by the close. When only the flush
// of the folder fails after the rename, the new file is whole, its data on
// the disk, and keeps its name (the earlier file is gone), but the folder's
// entry for it may not be on the disk yet; the close tells that apart
// (host/recfile_abi.h).
//
// Setting KALVO_RECFILE_LOG to a file name makes the plug-in append one line
// per call to that file (for tests of the calling sequence). It is read when
// a file is opened, not on every call: the values written are the most
// frequent calls by far, and looking the variable up on each of them made a
// write take about 25 ns where it takes about 15 ns without.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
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
namespace fmt = kalvo::recfile;

// The most values (or times) of a channel held before they are written.
constexpr std::size_t kBlockValues = 512;
// The bytes gathered before they go to the file in one write.
constexpr std::size_t kFileBuffer = 64 * 1024;
// The word of every handle (node, record, channel, attributes) that holds
// its file's serial.
constexpr int kFileWord = 1;
// The word of a channel's handle, and of its attributes' handle, that holds
// the channel's record's index + 1 (null in the attributes' handle of a
// node).
constexpr int kRecordWord = 2;
// True when `word` is none of the operations of the handles that have it.
constexpr bool free_word(int word, bool node_and_record) {
  const int data_ops[] = {KALVO_REC_DATA_OPEN_ATTRIBUTES, KALVO_REC_DATA_SET_DOMAIN, KALVO_REC_DATA_IS_ATTACHED,
                          KALVO_REC_DATA_WRITE, KALVO_REC_DATA_CLOSE, KALVO_REC_ATTR_GET, KALVO_REC_ATTR_SET,
                          KALVO_REC_ATTR_COMMIT};
  const int node_record_ops[] = {KALVO_REC_NODE_OPEN_ATTRIBUTES, KALVO_REC_NODE_CHILD_COUNT,
                                 KALVO_REC_NODE_GET_CHILD,       KALVO_REC_NODE_OPEN_CHILD,
                                 KALVO_REC_NODE_CREATE_CHILD,    KALVO_REC_NODE_CREATE_DATA,
                                 KALVO_REC_NODE_CLOSE,           KALVO_REC_RECORD_OPEN_CHANNEL,
                                 KALVO_REC_RECORD_CREATE_CHANNEL, KALVO_REC_RECORD_CLOSE};
  if (word <= 0 || word >= KALVO_REC_RECORD_WORDS) return false;
  for (int op : data_ops) {
    if (op == word) return false;
  }
  if (node_and_record) {
    for (int op : node_record_ops) {
      if (op == word) return false;
    }
  }
  return true;
}
static_assert(free_word(kFileWord, true) && free_word(kRecordWord, false) && kFileWord != kRecordWord,
              "the file's and the record's words are no operation's");

// The id of every file's root.
constexpr std::int32_t kRootId = 0;

struct File;
struct Node;
struct Record;

// Attribute lists are addressed through the attribute handles.
using Attributes = std::vector<Attribute>;

struct Channel {
  std::uint32_t number = 0;  // in the file, from 0 in the order made
  std::size_t place = 0;     // in its record's channels, from 0
  Node* owner = nullptr;  // a node of the same file
  Channel* domain = nullptr;  // a channel of the same record
  Record* record = nullptr;
  Attributes attributes;
  std::vector<double> values;   // values not yet in the file
  std::vector<double> times;    // their domain times, as far as known
  std::uint64_t count = 0;      // values written
  std::uint64_t last_mark = 0;  // the domain's value count at the previous value
  std::uint64_t untimed = 0;    // values written before it had a domain
  std::uint64_t waiting = 0;    // values waiting for the domain's next value
  // As the domain of other channels: its last value, and the channels
  // whose values wait for its next one.
  double last = 0.0;
  std::vector<Channel*> waiters;
};

struct Node {
  int kind = 1;  // 0 root, 1 node, 2 data node
  std::int32_t id = 0;
  std::uint32_t number = 0;  // in the file, from 0 (the root) in the order made
  File* file = nullptr;
  Attributes attributes;
  std::vector<std::unique_ptr<Node>> children;
};

struct Record {
  std::int32_t number = 0;
  std::uint32_t index = 0;  // the record's place in the file, from 0
  File* file = nullptr;
  bool open = true;  // closed: its channels are in the file and out of memory
  std::vector<std::unique_ptr<Channel>> channels;
};

struct File {
  std::string path;
  std::string part;  // the file being written, renamed to path when complete
  int fd = -1;                         // the part, open for writing
  std::vector<unsigned char> pending;  // bytes not yet written to it
  bool failed = false;                 // a write failed: nothing more is written
  int error = 0;                       // the system's error number of that failure (0: none)
  std::uint64_t serial = 0;            // from 1, never given to another file
  Node root;
  std::vector<Node*> nodes;    // by number: the root and every node made
  std::vector<std::unique_ptr<Record>> records;  // in the order opened; each stays where it is
  std::int32_t highest_record = 0;  // the highest record number opened
  std::uint32_t next_node = 1;
  std::uint32_t next_channel = 0;
};

// The open files, in the order of their serials, and the next serial; the
// call log's file as KALVO_RECFILE_LOG named it when the last file was
// opened (empty: no log).
struct Files {
  std::vector<std::unique_ptr<File>> open;
  std::uint64_t next_serial = 1;
  std::string log;
};

// Made when the plug-in is loaded, with no code run: the calls reach it
// without first testing whether it was made.
constinit Files all_files;

// ---- the handles' words ----

static_assert(sizeof(std::uintptr_t) >= sizeof(std::uint64_t), "a serial fits a handle's word");

void* as_word(std::uint64_t n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }
std::uint64_t number_in(const void* word) { return reinterpret_cast<std::uintptr_t>(word); }

// Where the file of `serial` is in the open files, or would be.
std::vector<std::unique_ptr<File>>::iterator place_of(std::uint64_t serial) {
  std::vector<std::unique_ptr<File>>& open = all_files.open;
  return std::lower_bound(open.begin(), open.end(), serial,
                          [](const std::unique_ptr<File>& f, std::uint64_t s) { return f->serial < s; });
}

// The open file of the serial in `word`; null for any other serial. The
// file opened last is the one a run writes to.
File* find_open_file(const void* word) {
  const std::uint64_t serial = number_in(word);
  std::vector<std::unique_ptr<File>>& open = all_files.open;
  if (!open.empty() && open.back()->serial == serial) return open.back().get();
  const auto at = place_of(serial);
  return at != open.end() && (*at)->serial == serial ? at->get() : nullptr;
}

// True when the serial in `word` is a file's that was closed.
bool closed_file(const void* word) {
  const std::uint64_t serial = number_in(word);
  return serial > 0 && serial < all_files.next_serial && find_open_file(word) == nullptr;
}

// The index from 0 of the place from 1 in `word`, in a list of n; false for
// a place out of the list.
bool index_of(const void* word, std::size_t n, std::size_t& index) {
  const std::uint64_t place = number_in(word);
  if (place == 0 || place > n) return false;
  index = static_cast<std::size_t>(place - 1);
  return true;
}

Node* node_in(File& f, const void* word) {
  std::size_t i = 0;
  return index_of(word, f.nodes.size(), i) ? f.nodes[i] : nullptr;
}

Record* record_in(File& f, const void* word) {
  std::size_t i = 0;
  return index_of(word, f.records.size(), i) ? f.records[i].get() : nullptr;
}

// A channel of an open record; none of a closed one.
Channel* channel_in(Record& r, const void* word) {
  std::size_t i = 0;
  return r.open && index_of(word, r.channels.size(), i) ? r.channels[i].get() : nullptr;
}

void log_line(const char* format, ...) {
  if (all_files.log.empty()) return;
  std::FILE* f = std::fopen(all_files.log.c_str(), "a");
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

// The open file of a file's handle.
File* file_of(void** api) { return api && api[0] ? find_open_file(api[0]) : nullptr; }

// The open file of an open handle of a node, record, channel or attributes;
// null for a handle of a closed file (then nothing else of the handle is
// read).
File* file_if_open(void** h) { return h && h[0] ? find_open_file(h[kFileWord]) : nullptr; }

Node* node_of(void** h) {
  File* f = file_if_open(h);
  return f ? node_in(*f, h[0]) : nullptr;
}

Record* record_of(void** h) {
  File* f = file_if_open(h);
  return f ? record_in(*f, h[0]) : nullptr;
}

// The record named in word kRecordWord of an open handle of a channel or of
// its attributes, while its file is open.
Record* owning_record(void** h) {
  File* f = file_if_open(h);
  return f ? record_in(*f, h[kRecordWord]) : nullptr;
}

// The channel of a handle; null for a handle that is not open, of a closed
// file, or whose channel's record is closed (the channel is gone).
Channel* channel_of(void** h) {
  Record* r = owning_record(h);
  return r ? channel_in(*r, h[0]) : nullptr;
}

// True when a handle of a channel (or of its attributes) names a channel
// that is gone: its file or its record was closed.
bool channel_gone(void** h) {
  if (closed_file(h[kFileWord])) return true;
  const Record* r = owning_record(h);
  return r != nullptr && !r->open;
}

// The attributes of a node (word kRecordWord null) or of a channel.
Attributes* attributes_of(void** h) {
  File* f = file_if_open(h);
  if (!f) return nullptr;
  if (!h[kRecordWord]) {
    Node* node = node_in(*f, h[0]);
    return node ? &node->attributes : nullptr;
  }
  Record* r = record_in(*f, h[kRecordWord]);
  Channel* c = r ? channel_in(*r, h[0]) : nullptr;
  return c ? &c->attributes : nullptr;
}

// ---- attribute handles ----

std::int32_t attr_get(void** h, const char* name, char* buffer, std::int32_t size,
                      std::int32_t type) {
  Attributes* list = attributes_of(h);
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
  Attributes* list = attributes_of(h);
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
  Attributes* list = attributes_of(h);
  if (!list) return -1;
  log_line("CommitAttributes");
  return 0;
}

// The attributes of the node or channel at `place` (from 1) in its list:
// a node's when `record` is null, else a channel's of that record.
void fill_attributes(void** out, std::uint64_t place, const File& file, const Record* record) {
  for (int i = 0; i < KALVO_REC_ATTR_WORDS; ++i) out[i] = nullptr;
  out[0] = as_word(place);
  out[kFileWord] = as_word(file.serial);
  out[kRecordWord] = record ? as_word(std::uint64_t{record->index} + 1) : nullptr;
  out[KALVO_REC_ATTR_GET] = reinterpret_cast<void*>(&attr_get);
  out[KALVO_REC_ATTR_SET] = reinterpret_cast<void*>(&attr_set);
  out[KALVO_REC_ATTR_COMMIT] = reinterpret_cast<void*>(&attr_commit);
}

// ---- nodes ----

void fill_node(void** out, Node* node);

std::int32_t node_open_attributes(void** h, void** out) {
  Node* node = node_of(h);
  if (!node || !out) return -1;
  fill_attributes(out, std::uint64_t{node->number} + 1, *node->file, nullptr);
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
  child->file = node->file;
  child->number = node->file->next_node++;
  node->file->nodes.push_back(child.get());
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
    made->file = node->file;
    made->number = node->file->next_node++;
    node->file->nodes.push_back(made.get());
    child = made.get();
    node->children.push_back(std::move(made));
  }
  fill_node(out, child);
  log_line("CreateDataNode %d %d", node->id, id);
  return 0;
}

// A node of a closed file is closed already: its close is harmless.
std::int32_t node_close(void** h, std::int32_t, void*, std::int32_t) {
  if (!h || !h[0]) return -1;
  if (const Node* node = node_of(h)) {
    log_line("CloseNode %d", node->id);
    return 0;
  }
  if (!closed_file(h[kFileWord])) return -1;  // no node of ours
  // The file's nodes are gone; only its root, node number 0 and always of
  // id 0, is still named.
  if (number_in(h[0]) == 1) {
    log_line("CloseNode %d", kRootId);
  } else {
    log_line("CloseNode after CloseFile");
  }
  return 0;
}

void fill_node(void** out, Node* node) {
  for (int i = 0; i < KALVO_REC_NODE_WORDS; ++i) out[i] = nullptr;
  out[0] = as_word(std::uint64_t{node->number} + 1);
  out[kFileWord] = as_word(node->file->serial);
  out[KALVO_REC_NODE_OPEN_ATTRIBUTES] = reinterpret_cast<void*>(&node_open_attributes);
  out[KALVO_REC_NODE_CHILD_COUNT] = reinterpret_cast<void*>(&node_child_count);
  out[KALVO_REC_NODE_GET_CHILD] = reinterpret_cast<void*>(&node_get_child);
  out[KALVO_REC_NODE_OPEN_CHILD] = reinterpret_cast<void*>(&node_open_child);
  out[KALVO_REC_NODE_CREATE_CHILD] = reinterpret_cast<void*>(&node_create_child);
  out[KALVO_REC_NODE_CREATE_DATA] = reinterpret_cast<void*>(&node_create_data);
  out[KALVO_REC_NODE_CLOSE] = reinterpret_cast<void*>(&node_close);
}

// ---- writing to the file ----

// The file cannot be written completely; `error` is the system's error
// number of the failure, 0 when it has none. The first failure is the one
// told.
void fail(File& f, int error) {
  if (!f.failed) f.error = error;
  f.failed = true;
}

// Writes out the bytes gathered.
void drain(File& f) {
  const unsigned char* p = f.pending.data();
  std::size_t left = f.pending.size();
  while (left > 0 && !f.failed) {
    const ssize_t n = ::write(f.fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      fail(f, n < 0 ? errno : 0);
    }
  }
  f.pending.clear();
}

// The bytes go to the file unless a write failed before.
void put(File& f, const void* data, std::size_t size) {
  if (f.failed || size == 0) return;
  const auto* p = static_cast<const unsigned char*>(data);
  f.pending.insert(f.pending.end(), p, p + size);
  if (f.pending.size() >= kFileBuffer) drain(f);
}

void put_head(File& f, fmt::BlockKind kind, std::uint32_t a, std::uint32_t b) {
  unsigned char head[fmt::kBlockHead];
  head[0] = kind;
  for (int i = 0; i < 4; ++i) {
    head[1 + i] = static_cast<unsigned char>(a >> (8 * i));
    head[5 + i] = static_cast<unsigned char>(b >> (8 * i));
  }
  put(f, head, sizeof head);
}

void put_block(File& f, fmt::BlockKind kind, std::uint32_t a, const std::vector<unsigned char>& body) {
  if (body.size() > std::numeric_limits<std::uint32_t>::max()) {
    fail(f, 0);  // more than a block can hold: no system failure to tell
    return;
  }
  put_head(f, kind, a, static_cast<std::uint32_t>(body.size()));
  put(f, body.data(), body.size());
}

// A block of values or times of a channel, taken out of memory.
void put_reals(File& f, fmt::BlockKind kind, std::uint32_t channel, std::vector<double>& reals) {
  if (reals.empty()) return;
  put_head(f, kind, channel, static_cast<std::uint32_t>(reals.size()));
  put(f, reals.data(), reals.size() * sizeof(double));
  reals.clear();
}

File& file_of(const Channel& c) { return *c.record->file; }

void push_time(Channel& c, double time) {
  c.times.push_back(time);
  if (c.times.size() == kBlockValues) put_reals(file_of(c), fmt::kTimes, c.number, c.times);
}

void push_times(Channel& c, double time, std::uint64_t n) {
  for (; n > 0; --n) push_time(c, time);
}

// Writes out what the channel holds and gives back its buffers.
void flush_channel(Channel& c) {
  File& f = file_of(c);
  put_reals(f, fmt::kValues, c.number, c.values);
  put_reals(f, fmt::kTimes, c.number, c.times);
  std::vector<double>().swap(c.values);
  std::vector<double>().swap(c.times);
}

// The channel's description goes to the file.
void describe(Channel& c) {
  fmt::Writer w;
  w.u32(c.record->index);
  w.u32(c.owner->number);
  w.u32(c.domain ? c.domain->number : fmt::kNone);
  w.attributes(c.attributes);
  put_block(file_of(c), fmt::kChannelBlock, c.number, w.data());
}

// ---- data channels ----

// The domain time of a value is the value its domain wrote last before it;
// when the domain wrote nothing new since the channel's previous value (or
// nothing at all yet), it is the domain's next value, none when the domain
// writes no more. Values written before the channel had a domain, and those
// still waiting when it gets another one, have none.

void set_domain(Channel& c, Channel* d) {
  push_times(c, std::numeric_limits<double>::quiet_NaN(), c.untimed + c.waiting);
  c.untimed = 0;
  c.waiting = 0;
  c.domain = d;
}

// A domain wrote `time`: the values waiting for it have their time.
void give_time(Channel& domain, double time) {
  for (Channel* w : domain.waiters) {
    if (w->domain != &domain || w->waiting == 0) continue;  // moved to another domain
    push_times(*w, time, w->waiting);
    w->waiting = 0;
  }
  domain.waiters.clear();
}

// The domain a handle names for a channel of record r: none for a handle
// that is not open; false when it names a channel of another record, or of
// a closed one.
bool domain_in(Record& r, void** handle, Channel*& domain) {
  domain = nullptr;
  if (!handle || !handle[0]) return true;
  domain = channel_of(handle);
  return domain != nullptr && domain->record == &r;
}

std::int32_t data_open_attributes(void** h, void** out) {
  Channel* c = channel_of(h);
  if (!c || !out) return -1;
  fill_attributes(out, std::uint64_t{c->place} + 1, *c->record->file, c->record);
  return 0;
}

std::int32_t data_set_domain(void** h, void** domain) {
  Channel* c = channel_of(h);
  if (!c) return -1;
  log_line("SetDomain %d", c->owner ? c->owner->id : -1);
  // A domain handle that is not open leaves the channel's domain as it was.
  Channel* d = nullptr;
  if (!domain_in(*c->record, domain, d)) return -1;
  if (!d || d == c->domain) return 0;
  set_domain(*c, d);
  return 0;
}

std::int32_t data_is_attached(void** h, void** record, std::int32_t* flag) {
  if (!h || !h[0] || !flag) return -1;
  Channel* c = channel_of(h);
  *flag = c != nullptr && c->record == record_of(record) ? 1 : 0;
  return 0;
}

std::int32_t data_write(void** h, const void* value, std::int32_t length, std::int32_t type) {
  Channel* c = channel_of(h);
  if (!c || !value || length != 8 || type != KALVO_REC_TYPE_REAL) return -1;
  File& f = file_of(*c);
  double v = 0.0;
  std::memcpy(&v, value, 8);
  log_line("Write %d %.15g", c->owner ? c->owner->id : -1, v);
  if (f.failed) return 0;  // the close reports the failure
  c->values.push_back(v);
  if (c->values.size() == kBlockValues) put_reals(f, fmt::kValues, c->number, c->values);
  if (Channel* d = c->domain) {
    const std::uint64_t mark = d->count;
    if (mark > 0 && (c->count == 0 || c->last_mark < mark)) {
      push_time(*c, d->last);
    } else if (c->waiting++ == 0) {
      d->waiters.push_back(c);
    }
    c->last_mark = mark;
  } else {
    ++c->untimed;
    c->last_mark = 0;
  }
  ++c->count;
  c->last = v;
  if (!c->waiters.empty()) give_time(*c, v);
  return 0;
}

// A channel of a closed record is closed already: its close is harmless.
std::int32_t data_close(void** h) {
  if (!h || !h[0]) return -1;
  Channel* c = channel_of(h);
  if (!c && !channel_gone(h)) return -1;  // no channel of ours
  log_line("CloseChannel %d", c && c->owner ? c->owner->id : -1);
  if (c) flush_channel(*c);
  return 0;
}

void fill_data(void** out, Channel* c) {
  for (int i = 0; i < KALVO_REC_DATA_WORDS; ++i) out[i] = nullptr;
  out[0] = as_word(std::uint64_t{c->place} + 1);
  out[kFileWord] = as_word(c->record->file->serial);
  out[kRecordWord] = as_word(std::uint64_t{c->record->index} + 1);
  out[KALVO_REC_DATA_OPEN_ATTRIBUTES] = reinterpret_cast<void*>(&data_open_attributes);
  out[KALVO_REC_DATA_SET_DOMAIN] = reinterpret_cast<void*>(&data_set_domain);
  out[KALVO_REC_DATA_IS_ATTACHED] = reinterpret_cast<void*>(&data_is_attached);
  out[KALVO_REC_DATA_WRITE] = reinterpret_cast<void*>(&data_write);
  out[KALVO_REC_DATA_CLOSE] = reinterpret_cast<void*>(&data_close);
}

// ---- records ----

// The record of a handle while it is open.
Record* open_record(void** h) {
  Record* r = record_of(h);
  return r && r->open ? r : nullptr;
}

Channel* new_channel(Record& r, Node* owner, Channel* domain) {
  File& f = *r.file;
  if (f.next_channel == fmt::kNone) return nullptr;  // no number left
  auto c = std::make_unique<Channel>();
  c->number = f.next_channel++;
  c->place = r.channels.size();
  c->owner = owner;
  c->record = &r;
  c->domain = domain;
  r.channels.push_back(std::move(c));
  return r.channels.back().get();
}

// A channel's owner is a node of its record's file.
Node* owner_in(const Record& r, void** node) {
  Node* owner = node_of(node);
  return owner && owner->file == r.file ? owner : nullptr;
}

std::int32_t record_open_channel(void** h, void** data_node, void** out) {
  Record* r = open_record(h);
  Node* owner = r ? owner_in(*r, data_node) : nullptr;
  if (!r || !owner || !out) return -1;
  for (auto& c : r->channels) {
    if (c->owner == owner) {
      fill_data(out, c.get());
      log_line("OpenChannel %d", owner->id);
      return 0;
    }
  }
  Channel* c = new_channel(*r, owner, nullptr);
  if (!c) return -1;
  fill_data(out, c);
  log_line("OpenChannel %d new", owner->id);
  return 0;
}

std::int32_t record_create_channel(void** h, void** owner_node, std::int32_t type,
                                   void** domain, void** out) {
  Record* r = open_record(h);
  Node* owner = r ? owner_in(*r, owner_node) : nullptr;
  Channel* d = nullptr;
  if (!r || !owner || !out || type != KALVO_REC_TYPE_REAL || !domain_in(*r, domain, d)) return -1;
  Channel* c = new_channel(*r, owner, d);
  if (!c) return -1;
  fill_data(out, c);
  log_line("CreateChannel %d in record %d", owner->id, r->number);
  return 0;
}

// A record's channels go to the file with their descriptions and leave
// memory. Values still waiting for a time get none: their domain, of the
// same record, writes no more.
void close_record(Record& r) {
  if (!r.open) return;
  for (auto& c : r.channels) {
    push_times(*c, std::numeric_limits<double>::quiet_NaN(), c->waiting);
    c->waiting = 0;
    flush_channel(*c);
    describe(*c);
  }
  r.open = false;
  std::vector<std::unique_ptr<Channel>>().swap(r.channels);
}

// A record of a closed file is closed already: its close is harmless.
std::int32_t record_close(void** h) {
  if (!h || !h[0]) return -1;
  Record* r = record_of(h);
  if (!r) {
    if (!closed_file(h[kFileWord])) return -1;  // no record of ours
    log_line("CloseRecord after CloseFile");
    return 0;
  }
  log_line("CloseRecord %d", r->number);
  close_record(*r);
  return 0;
}

// ---- the file ----

void write_node(fmt::Writer& w, const Node& node) {
  w.u8(static_cast<std::uint8_t>(node.kind));
  w.i32(node.id);
  w.u32(node.number);
  w.attributes(node.attributes);
  w.u32(static_cast<std::uint32_t>(node.children.size()));
  for (const auto& c : node.children) write_node(w, *c);
}

// The status of a file not written completely: the negated error number of
// the failure, -1 when it has none that can be told so.
std::int32_t not_written(int error) { return error > 1 && error <= KALVO_REC_MAX_ERRNO ? -error : -1; }

// Writes what is still held and the end block, then gives the file its
// name; the status of CloseFile (host/recfile_abi.h): 0 when the file is
// written; when it could not be written completely, the negated error
// number of the failure (-1 when it has none); the system's error number
// when only its folder could not be flushed after the rename (the file is
// then whole under its name).
std::int32_t write_file(File& f) {
  for (auto& r : f.records) close_record(*r);
  fmt::Writer w;
  w.u32(f.next_node);
  write_node(w, f.root);
  w.u32(static_cast<std::uint32_t>(f.records.size()));
  w.u32(f.next_channel);
  put_block(f, fmt::kEnd, 0, w.data());
  drain(f);
  std::vector<unsigned char>().swap(f.pending);
  if (::close(f.fd) != 0) fail(f, errno);
  f.fd = -1;
  if (f.failed) {
    std::remove(f.part.c_str());
    return not_written(f.error);
  }
  const kalvo::ReplaceResult r = kalvo::replace_file(f.part, f.path);
  if (r.step == kalvo::ReplaceStep::FlushFolder) return r.error > 0 ? r.error : EIO;
  return r.ok() ? 0 : not_written(r.error);
}

void fill_record(void** out, Record* r) {
  for (int i = 0; i < KALVO_REC_RECORD_WORDS; ++i) out[i] = nullptr;
  out[0] = as_word(std::uint64_t{r->index} + 1);
  out[kFileWord] = as_word(r->file->serial);
  out[KALVO_REC_RECORD_OPEN_CHANNEL] = reinterpret_cast<void*>(&record_open_channel);
  out[KALVO_REC_RECORD_CREATE_CHANNEL] = reinterpret_cast<void*>(&record_create_channel);
  out[KALVO_REC_RECORD_CLOSE] = reinterpret_cast<void*>(&record_close);
}

// A record still open is opened again as it is; a closed one is refused,
// its channels being in the file already.
std::int32_t api_open_record(void** api, std::int32_t number, void** out) {
  File* f = file_of(api);
  if (!f || !out || number < 1) return -1;
  if (number <= f->highest_record) {
    for (const auto& held : f->records) {
      Record& r = *held;
      if (r.number != number) continue;
      if (!r.open) {
        log_line("OpenRecord %d refused", number);
        return -1;
      }
      fill_record(out, &r);
      log_line("OpenRecord %d", number);
      return 0;
    }
  }
  Record& r = *f->records.emplace_back(std::make_unique<Record>());
  r.number = number;
  r.index = static_cast<std::uint32_t>(f->records.size() - 1);
  r.file = f;
  f->highest_record = std::max(f->highest_record, number);
  put_head(*f, fmt::kRecordBlock, static_cast<std::uint32_t>(number), 0);
  fill_record(out, &r);
  log_line("OpenRecord %d", number);
  return 0;
}

std::int32_t api_open_root(void** api, void** out) {
  File* f = file_of(api);
  if (!f || !out) return -1;
  fill_node(out, &f->root);
  log_line("OpenRoot");
  return 0;
}

// The file leaves the open files, and memory, whether it could be written
// or not; a file closed already is closed again harmlessly.
std::int32_t api_close_file(void** api) {
  if (!api || !api[0]) return -1;
  const std::uint64_t serial = number_in(api[0]);
  const auto at = place_of(serial);
  if (at == all_files.open.end() || (*at)->serial != serial) return closed_file(api[0]) ? 0 : -1;
  const std::unique_ptr<File> f = std::move(*at);
  all_files.open.erase(at);
  const std::int32_t status = write_file(*f);
  log_line("CloseFile %s", status == 0 ? "written" : status < 0 ? "failed" : "whole, its folder not flushed");
  return status;
}

// Opens a new file to be written at `path` (its part beside it) and fills
// the file's handle: 0, or 1 when the name is refused or the part cannot be
// made.
std::int32_t open_new_file(const std::string& path, void** api) {
  const char* log = std::getenv("KALVO_RECFILE_LOG");
  all_files.log = log ? log : "";
  log_line("OpenRecordFileHandleA %s", path.c_str());
  // A name taken by something that is not a file that may be written is
  // refused, as an open of the name itself would be.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0))
    return 1;
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  auto f = std::make_unique<File>();
  f->path = path;
  f->part = part;
  f->fd = fd;
  f->pending.reserve(kFileBuffer + 8 * kBlockValues + fmt::kBlockHead);
  f->root.kind = 0;
  f->root.id = kRootId;
  f->root.file = f.get();
  f->nodes.push_back(&f->root);
  put(*f, fmt::kMagic, 8);
  const std::uint32_t version = fmt::kVersion;
  put(*f, &version, 4);
  f->serial = all_files.next_serial++;
  for (int i = 0; i < KALVO_REC_API_WORDS; ++i) api[i] = nullptr;
  api[0] = as_word(f->serial);
  api[KALVO_REC_API_OPEN_RECORD] = reinterpret_cast<void*>(&api_open_record);
  api[KALVO_REC_API_OPEN_ROOT] = reinterpret_cast<void*>(&api_open_root);
  api[KALVO_REC_API_CLOSE_FILE] = reinterpret_cast<void*>(&api_close_file);
  all_files.open.push_back(std::move(f));  // the highest serial: the list stays in order
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t OpenRecordFileHandleA(
    const char* path, std::int32_t mode, const std::int32_t* options, void** api) {
  if (path == nullptr || api == nullptr || mode != 3 || options == nullptr) return 2;
  return open_new_file(path, api);
}

extern "C" __attribute__((visibility("default"))) std::int32_t OpenRecordFileHandleW(
    const wchar_t* path, std::int32_t mode, const std::int32_t* options, void** api) {
  if (path == nullptr || api == nullptr || mode != 3 || options == nullptr) return 2;
  std::string narrow;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p > 0x7f) return 2;  // plain names only
    narrow += static_cast<char>(*p);
  }
  return open_new_file(narrow, api);
}
