// The project's record-file plug-in called through its handle tables, as
// the engine calls it: a closed record's channels leave its memory, and a
// closed file all of itself; their handles are refused without being read,
// as are handles with words out of range; the file holds what was written,
// and a file that could not be written is told with the system's reason.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/recfile_abi.h"
#include "tests/common/case_run.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kalvo {
namespace {

namespace fs = std::filesystem;

template <int Words>
struct Handle {
  void* w[Words] = {};
  template <class Fn>
  Fn op(int word) const {
    return reinterpret_cast<Fn>(w[word]);
  }
};
using Api = Handle<KALVO_REC_API_WORDS>;
using Node = Handle<KALVO_REC_NODE_WORDS>;
using Attributes = Handle<KALVO_REC_ATTR_WORDS>;
using Record = Handle<KALVO_REC_RECORD_WORDS>;
using Channel = Handle<KALVO_REC_DATA_WORDS>;

// The plug-in, loaded once for the test program.
kalvo_rec_open_a_fn OpenFunction() {
  static void* library = ::dlopen(KALVO_RECFILE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<kalvo_rec_open_a_fn>(::dlsym(library, "OpenRecordFileHandleA"));
}

// The calls of the handle tables; each gives the operation's status.
struct Plugin {
  Api api;

  bool Open(const fs::path& path) {
    const kalvo_rec_open_a_fn open = OpenFunction();
    const std::int32_t options[3] = {1, 11, 13};
    return open != nullptr && open(path.c_str(), 3, options, api.w) == 0;
  }
  std::int32_t OpenRecord(std::int32_t number, Record& r) {
    return api.op<kalvo_rec_table_int_handle_fn>(KALVO_REC_API_OPEN_RECORD)(api.w, number, r.w);
  }
  std::int32_t CloseFile() { return api.op<kalvo_rec_table_fn>(KALVO_REC_API_CLOSE_FILE)(api.w); }
  std::int32_t OpenRoot(Node& out) {
    return api.op<kalvo_rec_table_handle_fn>(KALVO_REC_API_OPEN_ROOT)(api.w, out.w);
  }
  Node Root() {
    Node n;
    OpenRoot(n);
    return n;
  }
  static Node DataNode(Node& under, std::int32_t id) {
    Node n;
    under.op<kalvo_rec_table_int_handle_fn>(KALVO_REC_NODE_CREATE_DATA)(under.w, id, n.w);
    return n;
  }
  static std::int32_t CreateChild(Node& under, std::int32_t id, Node& out) {
    return under.op<kalvo_rec_table_int_handle_fn>(KALVO_REC_NODE_CREATE_CHILD)(under.w, id, out.w);
  }
  static std::int32_t CreateData(Node& under, std::int32_t id, Node& out) {
    return under.op<kalvo_rec_table_int_handle_fn>(KALVO_REC_NODE_CREATE_DATA)(under.w, id, out.w);
  }
  static std::int32_t OpenChild(Node& under, std::int32_t id, Node& out) {
    return under.op<kalvo_rec_table_int_handle_fn>(KALVO_REC_NODE_OPEN_CHILD)(under.w, id, out.w);
  }
  static std::int32_t GetChild(Node& under, std::int32_t index, Node& out) {
    return under.op<kalvo_rec_table_int_handle_fn>(KALVO_REC_NODE_GET_CHILD)(under.w, index, out.w);
  }
  static std::int32_t ChildCount(Node& n, std::int32_t& count) {
    count = -7;
    return n.op<kalvo_rec_table_intp_fn>(KALVO_REC_NODE_CHILD_COUNT)(n.w, &count);
  }
  static std::int32_t OpenAttributes(Node& n, Attributes& out) {
    return n.op<kalvo_rec_table_handle_fn>(KALVO_REC_NODE_OPEN_ATTRIBUTES)(n.w, out.w);
  }
  static std::int32_t CloseNode(Node& n) {
    return n.op<kalvo_rec_node_close_fn>(KALVO_REC_NODE_CLOSE)(n.w, 0, nullptr, 0);
  }
  static std::int32_t Create(Record& r, Node& owner, Channel* domain, Channel& out) {
    return r.op<kalvo_rec_create_channel_fn>(KALVO_REC_RECORD_CREATE_CHANNEL)(
        r.w, owner.w, KALVO_REC_TYPE_REAL, domain ? domain->w : nullptr, out.w);
  }
  static std::int32_t OpenChannel(Record& r, Node& owner, Channel& out) {
    return r.op<kalvo_rec_open_channel_fn>(KALVO_REC_RECORD_OPEN_CHANNEL)(r.w, owner.w, out.w);
  }
  static std::int32_t CloseRecord(Record& r) { return r.op<kalvo_rec_table_fn>(KALVO_REC_RECORD_CLOSE)(r.w); }
  static std::int32_t Write(Channel& c, double v) {
    return c.op<kalvo_rec_write_fn>(KALVO_REC_DATA_WRITE)(c.w, &v, 8, KALVO_REC_TYPE_REAL);
  }
  static std::int32_t Attached(Channel& c, Record& r, std::int32_t& flag) {
    flag = -7;
    return c.op<kalvo_rec_is_attached_fn>(KALVO_REC_DATA_IS_ATTACHED)(c.w, r.w, &flag);
  }
  static std::int32_t SetDomain(Channel& c, Channel& domain) {
    return c.op<kalvo_rec_table_handle_fn>(KALVO_REC_DATA_SET_DOMAIN)(c.w, domain.w);
  }
  static std::int32_t OpenAttributes(Channel& c, Attributes& out) {
    return c.op<kalvo_rec_table_handle_fn>(KALVO_REC_DATA_OPEN_ATTRIBUTES)(c.w, out.w);
  }
  static std::int32_t SetText(Attributes& a, const char* name, const std::string& value) {
    return a.op<kalvo_rec_attr_set_fn>(KALVO_REC_ATTR_SET)(a.w, name, value.c_str(),
                                                          static_cast<std::int32_t>(value.size()) + 1,
                                                          KALVO_REC_TYPE_TEXT);
  }
  static std::int32_t GetText(Attributes& a, const char* name, char* buffer, std::int32_t size) {
    return a.op<kalvo_rec_attr_get_fn>(KALVO_REC_ATTR_GET)(a.w, name, buffer, size, KALVO_REC_TYPE_TEXT);
  }
  static std::int32_t Commit(Attributes& a) { return a.op<kalvo_rec_table_fn>(KALVO_REC_ATTR_COMMIT)(a.w); }
  static std::int32_t CloseChannel(Channel& c) { return c.op<kalvo_rec_table_fn>(KALVO_REC_DATA_CLOSE)(c.w); }
};

std::string Dump(const fs::path& folder, const std::string& name) {
  const test::ConsoleRun r = test::RunWithArguments(KALVO_RECDUMP, {(folder / name).string()}, folder, "");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return r.out;
}

std::string Dump(const test::ScratchFolder& folder, const std::string& name) { return Dump(folder.path(), name); }

// A record's channels, once the record is closed, are gone from memory:
// every handle of them that is presented later is refused, read only for
// its record (in the sanitizer build a read of a channel that has left
// memory stops the test). Its close and IsAttached answer as for a channel
// no longer in the record; a closed record takes no channel and is not
// opened again; a channel's domain is one of its own record. The file holds
// what was written, each record's channels with their values and times.
TEST(RecfilePlugin, ClosedRecordsChannelsAreRefused) {
  test::ScratchFolder folder;
  Plugin p;
  ASSERT_TRUE(p.Open(folder.path() / "study.ovout"));
  Node root = p.Root();
  Node domain_node = Plugin::DataNode(root, 0x100001);
  Node trace_node = Plugin::DataNode(root, 7);

  Record first, second;
  Channel time1, trace1, time2, trace2;
  ASSERT_EQ(p.OpenRecord(1, first), 0);
  ASSERT_EQ(Plugin::Create(first, domain_node, nullptr, time1), 0);
  ASSERT_EQ(Plugin::Create(first, trace_node, &time1, trace1), 0);
  Attributes attributes1;
  ASSERT_EQ(Plugin::OpenAttributes(trace1, attributes1), 0);
  ASSERT_EQ(Plugin::SetText(attributes1, "Unit", "kA"), 0);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(Plugin::Write(time1, 0.1 * k), 0);
    ASSERT_EQ(Plugin::Write(trace1, 5.0 + k), 0);
  }
  ASSERT_EQ(Plugin::CloseRecord(first), 0);
  ASSERT_EQ(p.OpenRecord(2, second), 0);
  ASSERT_EQ(Plugin::Create(second, domain_node, nullptr, time2), 0);
  ASSERT_EQ(Plugin::Create(second, trace_node, &time2, trace2), 0);
  ASSERT_EQ(Plugin::Write(time2, 0.0), 0);
  ASSERT_EQ(Plugin::Write(trace2, 9.0), 0);

  std::int32_t flag = 0;
  for (Channel* stale : {&time1, &trace1}) {
    EXPECT_EQ(Plugin::Write(*stale, 1.0), -1);
    Attributes a;
    EXPECT_EQ(Plugin::OpenAttributes(*stale, a), -1);
    EXPECT_EQ(Plugin::SetDomain(*stale, time2), -1);
    for (Record* r : {&first, &second}) {
      EXPECT_EQ(Plugin::Attached(*stale, *r, flag), 0);
      EXPECT_EQ(flag, 0);
    }
  }
  EXPECT_EQ(Plugin::SetText(attributes1, "Unit", "MA"), -1);
  Channel made;
  EXPECT_EQ(Plugin::Create(first, trace_node, nullptr, made), -1);
  EXPECT_EQ(Plugin::OpenChannel(first, trace_node, made), -1);
  EXPECT_EQ(Plugin::CloseRecord(first), 0);
  Record again;
  EXPECT_EQ(p.OpenRecord(1, again), -1);
  // A record still open is the same record when opened again.
  ASSERT_EQ(p.OpenRecord(2, again), 0);
  EXPECT_EQ(again.w[0], second.w[0]);
  // Domains of a closed record, or of another record, are refused.
  EXPECT_EQ(Plugin::Create(second, trace_node, &time1, made), -1);
  Record third;
  Channel time3;
  ASSERT_EQ(p.OpenRecord(3, third), 0);
  ASSERT_EQ(Plugin::Create(third, domain_node, nullptr, time3), 0);
  EXPECT_EQ(Plugin::Create(second, trace_node, &time3, made), -1);
  EXPECT_EQ(Plugin::SetDomain(trace2, time3), -1);
  EXPECT_EQ(Plugin::Attached(trace2, second, flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Plugin::Write(time3, 0.5), 0);
  EXPECT_EQ(Plugin::CloseChannel(trace1), 0);
  EXPECT_EQ(Plugin::CloseChannel(time1), 0);

  ASSERT_EQ(p.CloseFile(), 0);
  // After the file's close every record is closed.
  EXPECT_EQ(Plugin::Write(trace2, 1.0), -1);
  EXPECT_EQ(Plugin::Attached(trace2, second, flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Plugin::CloseChannel(trace2), 0);
  EXPECT_EQ(Plugin::CloseRecord(second), 0);
  EXPECT_EQ(Dump(folder, "study.ovout"),
            "root 0\n"
            "  data 1048577\n"
            "  data 7\n"
            "record 1\n"
            "  channel 1048577\n"
            "    0\n"
            "    0.1\n"
            "  channel 7 domain channel 0 Unit=\"kA\"\n"
            "    (0, 5)\n"
            "    (0.1, 6)\n"
            "record 2\n"
            "  channel 1048577\n"
            "    0\n"
            "  channel 7 domain channel 0\n"
            "    (0, 9)\n"
            "record 3\n"
            "  channel 1048577\n"
            "    0.5\n");
}

// The bytes this test program holds on its heap.
long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}

// What the plug-in holds on its heap does not grow with the number of
// closed records times their channels: 300 channels in each of 400 records
// hold no more than in each of 10, beyond a few words per record.
TEST(RecfilePlugin, ClosedRecordsLeaveMemory) {
  test::ScratchFolder folder;
  Plugin p;
  ASSERT_TRUE(p.Open(folder.path() / "many.ovout"));
  Node root = p.Root();
  constexpr int kTraces = 299;
  Node domain_node = Plugin::DataNode(root, 0x100001);
  std::vector<Node> trace_nodes;
  for (int i = 0; i < kTraces; ++i) trace_nodes.push_back(Plugin::DataNode(root, 1000 + i));
  Channel time;
  std::vector<Channel> traces(kTraces);
  auto run = [&](std::int32_t number) {
    Record r;
    ASSERT_EQ(p.OpenRecord(number, r), 0);
    ASSERT_EQ(Plugin::Create(r, domain_node, nullptr, time), 0);
    for (int i = 0; i < kTraces; ++i) ASSERT_EQ(Plugin::Create(r, trace_nodes[i], &time, traces[i]), 0);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(Plugin::Write(time, k), 0);
      for (Channel& t : traces) ASSERT_EQ(Plugin::Write(t, number + k), 0);
    }
    ASSERT_EQ(Plugin::CloseRecord(r), 0);
  };
  std::int32_t number = 0;
  while (number < 10) run(++number);
  const long few = HeapInUse();
  while (number < 400) run(++number);
  const long many = HeapInUse();
  EXPECT_LT(many - few, 390 * 128) << few << " bytes after 10 records, " << many << " after 400";
  ASSERT_EQ(p.CloseFile(), 0);
}

// A file's node tree (its nodes and their attributes), its records and its
// own state leave memory when the file is closed: a program that opens and
// closes 40 files of 20 000 nodes each holds after the last file no more
// than after the first, beyond 8 KiB (freed blocks the allocator keeps for
// reuse), where a few hundred bytes kept per file would make some 35 KB. The
// handles of a closed file's nodes are refused without being read (in the
// sanitizer build a read of a node that has left memory stops the test);
// their closes are harmless.
TEST(RecfilePlugin, ClosedFilesLeaveMemory) {
  test::ScratchFolder folder;
  constexpr int kFiles = 40;
  constexpr int kModules = 200;
  constexpr int kDataPerModule = 99;  // 200 modules and their 19 800 data nodes: 20 000 nodes
  auto name = [](Node& n, const std::string& text) {
    Attributes a;
    ASSERT_EQ(Plugin::OpenAttributes(n, a), 0);
    ASSERT_EQ(Plugin::SetText(a, "Name", text), 0);
  };
  long after_first = 0;
  for (int file = 1; file <= kFiles; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    const fs::path path = folder.path() / "tree.ovout";
    Plugin p;
    ASSERT_TRUE(p.Open(path));
    Node root = p.Root();
    Node module, data, first_data;
    Attributes module_attributes;
    for (int m = 0; m < kModules; ++m) {
      ASSERT_EQ(Plugin::CreateChild(root, m + 1, module), 0);
      name(module, "Module " + std::to_string(m + 1));
      for (int d = 0; d < kDataPerModule; ++d) {
        data = Plugin::DataNode(module, 1000 * (m + 1) + d);
        name(data, "Trace " + std::to_string(m + 1) + "." + std::to_string(d));
        if (m == 0 && d == 0) first_data = data;
      }
    }
    ASSERT_EQ(Plugin::OpenAttributes(module, module_attributes), 0);
    Record record;
    Channel time, trace;
    ASSERT_EQ(p.OpenRecord(1, record), 0);
    ASSERT_EQ(Plugin::Create(record, first_data, nullptr, time), 0);
    ASSERT_EQ(Plugin::Create(record, data, &time, trace), 0);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(Plugin::Write(time, 0.5 * k), 0);
      ASSERT_EQ(Plugin::Write(trace, k), 0);
    }
    ASSERT_EQ(p.CloseFile(), 0);

    // The closed file's nodes are gone.
    std::int32_t count = 0;
    EXPECT_EQ(Plugin::ChildCount(module, count), -1);
    EXPECT_EQ(count, -7);  // nothing written through a closed file's handle
    EXPECT_EQ(Plugin::ChildCount(root, count), -1);
    EXPECT_EQ(count, -7);
    Node made;
    EXPECT_EQ(Plugin::CreateChild(module, 5, made), -1);
    Attributes a;
    EXPECT_EQ(Plugin::OpenAttributes(data, a), -1);
    EXPECT_EQ(Plugin::SetText(module_attributes, "Name", "renamed"), -1);
    Channel other;
    EXPECT_EQ(Plugin::OpenChannel(record, data, other), -1);
    for (Node* n : {&data, &module, &root}) EXPECT_EQ(Plugin::CloseNode(*n), 0);
    EXPECT_EQ(Plugin::CloseChannel(trace), 0);
    EXPECT_EQ(Plugin::CloseRecord(record), 0);
    if (file == 1) {
      // The whole tree is in the file, as written.
      const std::string dump = Dump(folder, "tree.ovout");
      for (const std::string& text : {std::string("  node 1 Name=\"Module 1\"\n    data 1000 Name=\"Trace 1.0\"\n"),
                                      std::string("  node 200 Name=\"Module 200\"\n"),
                                      std::string("    data 200098 Name=\"Trace 200.98\"\n")}) {
        EXPECT_NE(dump.find(text), std::string::npos) << text;
      }
    }
    fs::remove(path);
    if (file == 1) after_first = HeapInUse();
  }
  const long after_last = HeapInUse();
  EXPECT_LT(after_last - after_first, 8L << 10)
      << after_first << " bytes held after the first file, " << after_last << " after the last";
}

// A folder in memory (/dev/shm), where the flush of a file to the disk
// costs next to nothing; no path when there is none.
class MemoryFolder {
 public:
  MemoryFolder() {
    struct statfs st {};
    if (::statfs("/dev/shm", &st) != 0 || st.f_type != TMPFS_MAGIC) return;
    std::string pattern = "/dev/shm/kalvo_recfile_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MemoryFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Nothing of a closed file stays in memory: a program that opens and closes
// 100 000 files, each with its root opened and closed after the file (as
// the engine closes it), holds after the last no more than after the first,
// beyond 1 MiB (10 bytes a file), where a few hundred bytes kept per file
// would make tens of megabytes. The files are written in memory (/dev/shm):
// a flush to the disk for each would take minutes. Where there is no such
// folder, 1000 files are written to the disk, with the same 10 bytes a file.
TEST(RecfilePlugin, ClosedFilesLeaveNothing) {
  MemoryFolder in_memory;
  std::optional<test::ScratchFolder> on_disk;
  if (in_memory.path().empty()) on_disk.emplace();
  const fs::path folder = on_disk ? on_disk->path() : in_memory.path();
  const int files = on_disk ? 1000 : 100000;
  const fs::path path = folder / "empty.ovout";
  int failed = 0;
  long after_first = 0;
  for (int file = 1; file <= files; ++file) {
    Plugin p;
    Node root;
    if (!p.Open(path) || p.OpenRoot(root) != 0 || p.CloseFile() != 0 || Plugin::CloseNode(root) != 0) ++failed;
    if (file == 1) after_first = HeapInUse();
  }
  const long after_last = HeapInUse();
  EXPECT_EQ(failed, 0);
  EXPECT_LE(after_last - after_first, 10L * files)
      << after_first << " bytes held after the first of " << files << " files, " << after_last << " after the last";
  EXPECT_EQ(Dump(folder, "empty.ovout"), "root 0\n");
}

// A mark in every word of a handle given to a call, to see that a refused
// call writes nothing into it.
void* const kMark = reinterpret_cast<void*>(std::uintptr_t{0x5eed});

template <class H>
H Marked() {
  H h;
  std::fill(std::begin(h.w), std::end(h.w), kMark);
  return h;
}

template <class H>
bool Untouched(const H& h) {
  return std::all_of(std::begin(h.w), std::end(h.w), [](void* w) { return w == kMark; });
}

// The handles of one file: under the root a module node with a data node,
// and a domain's data node; a record with a domain channel and a trace
// channel, one value each; the attributes of the data node (its name) and
// of the trace (its unit).
struct Study {
  Plugin p;
  Node root, module, data, domain_node;
  Record record;
  Channel time, trace;
  Attributes data_attributes, trace_attributes;

  void Make(const fs::path& path, const std::string& name) {
    ASSERT_TRUE(p.Open(path));
    ASSERT_EQ(p.OpenRoot(root), 0);
    ASSERT_EQ(Plugin::CreateChild(root, 1, module), 0);
    ASSERT_EQ(Plugin::CreateData(module, 10, data), 0);
    ASSERT_EQ(Plugin::CreateData(root, 0x100001, domain_node), 0);
    ASSERT_EQ(Plugin::OpenAttributes(data, data_attributes), 0);
    ASSERT_EQ(Plugin::SetText(data_attributes, "Name", name), 0);
    ASSERT_EQ(p.OpenRecord(1, record), 0);
    ASSERT_EQ(Plugin::Create(record, domain_node, nullptr, time), 0);
    ASSERT_EQ(Plugin::Create(record, data, &time, trace), 0);
    ASSERT_EQ(Plugin::OpenAttributes(trace, trace_attributes), 0);
    ASSERT_EQ(Plugin::SetText(trace_attributes, "Unit", "kA"), 0);
    ASSERT_EQ(Plugin::Write(time, 0.0), 0);
    ASSERT_EQ(Plugin::Write(trace, 1.0), 0);
  }
};

// The plug-in's call log, kept in a file while an object of this class
// lives.
class CallLog {
 public:
  explicit CallLog(fs::path path) : path_(std::move(path)) { ::setenv("KALVO_RECFILE_LOG", path_.c_str(), 1); }
  ~CallLog() { ::unsetenv("KALVO_RECFILE_LOG"); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;
  // The lines logged since the last take.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    {
      std::ifstream in(path_);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    std::error_code ec;
    fs::remove(path_, ec);
    return lines;
  }

 private:
  fs::path path_;
};

// Every call through the handles of a closed file: the closes are harmless
// (0) and logged as closes after the file's; every other call is refused
// (-1, IsAttached telling "not attached") and writes nothing through its
// out-arguments, and logs nothing.
void ExpectRefused(Study& s, CallLog& log) {
  log.Take();
  std::int32_t count = 0;
  for (Node* n : {&s.root, &s.module, &s.data, &s.domain_node}) {
    EXPECT_EQ(Plugin::ChildCount(*n, count), -1);
    EXPECT_EQ(count, -7);
    Node out = Marked<Node>();
    EXPECT_EQ(Plugin::CreateChild(*n, 2, out), -1);
    EXPECT_EQ(Plugin::CreateData(*n, 20, out), -1);
    EXPECT_EQ(Plugin::OpenChild(*n, 1, out), -1);
    EXPECT_EQ(Plugin::GetChild(*n, 0, out), -1);
    EXPECT_TRUE(Untouched(out));
    Attributes attributes = Marked<Attributes>();
    EXPECT_EQ(Plugin::OpenAttributes(*n, attributes), -1);
    EXPECT_TRUE(Untouched(attributes));
  }
  Channel made = Marked<Channel>();
  EXPECT_EQ(Plugin::Create(s.record, s.data, nullptr, made), -1);
  EXPECT_EQ(Plugin::OpenChannel(s.record, s.data, made), -1);
  EXPECT_TRUE(Untouched(made));
  for (Channel* c : {&s.time, &s.trace}) {
    EXPECT_EQ(Plugin::Write(*c, 99.0), -1);
    EXPECT_EQ(Plugin::SetDomain(*c, s.time), -1);
    Attributes attributes = Marked<Attributes>();
    EXPECT_EQ(Plugin::OpenAttributes(*c, attributes), -1);
    EXPECT_TRUE(Untouched(attributes));
    std::int32_t flag = 0;
    EXPECT_EQ(Plugin::Attached(*c, s.record, flag), 0);
    EXPECT_EQ(flag, 0);
  }
  for (Attributes* a : {&s.data_attributes, &s.trace_attributes}) {
    char text[8] = "mark";
    EXPECT_EQ(Plugin::GetText(*a, "Name", text, sizeof text), -1);
    EXPECT_EQ(Plugin::GetText(*a, "Unit", text, sizeof text), -1);
    EXPECT_STREQ(text, "mark");
    EXPECT_EQ(Plugin::SetText(*a, "Unit", "MA"), -1);
    EXPECT_EQ(Plugin::Commit(*a), -1);
  }
  for (std::int32_t number : {1, 2}) {
    Record r = Marked<Record>();
    EXPECT_EQ(s.p.OpenRecord(number, r), -1);
    EXPECT_TRUE(Untouched(r));
  }
  Node root = Marked<Node>();
  EXPECT_EQ(s.p.OpenRoot(root), -1);
  EXPECT_TRUE(Untouched(root));
  EXPECT_EQ(s.p.CloseFile(), 0);

  EXPECT_EQ(Plugin::CloseChannel(s.trace), 0);
  EXPECT_EQ(Plugin::CloseChannel(s.time), 0);
  EXPECT_EQ(Plugin::CloseRecord(s.record), 0);
  for (Node* n : {&s.data, &s.domain_node, &s.module, &s.root}) EXPECT_EQ(Plugin::CloseNode(*n), 0);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"CloseChannel -1", "CloseChannel -1", "CloseRecord after CloseFile",
                                                  "CloseNode after CloseFile", "CloseNode after CloseFile",
                                                  "CloseNode after CloseFile", "CloseNode 0"}));
}

// The dump of a study's file: the name of its data node, the lines of the
// module's nodes made after it, the record's lines of its domain and of its
// trace.
std::string StudyDump(const std::string& name, const std::string& more_nodes, const std::string& times,
                      const std::string& pairs) {
  return "root 0\n"
         "  node 1\n"
         "    data 10 Name=\"" + name + "\"\n" + more_nodes +
         "  data 1048577\n"
         "record 1\n"
         "  channel 1048577\n" + times +
         "  channel 10 domain channel 0 Unit=\"kA\"\n" + pairs;
}

// The handles of a closed file are refused (ExpectRefused) while other
// files are open: one opened before it, still open and written on, and one
// opened after it, which has a node, record, channel and attributes at
// every place the closed file had (and may even have taken its memory):
// the closed file's handles do not reach it. A channel's owner and domain
// are of its own file. Each file holds what was written through its own
// handles.
TEST(RecfilePlugin, ClosedFilesHandlesAreRefused) {
  test::ScratchFolder folder;
  CallLog log(folder.path() / "calls.log");
  Study a, b, c;
  ASSERT_NO_FATAL_FAILURE(a.Make(folder.path() / "a.ovout", "A"));
  ASSERT_NO_FATAL_FAILURE(b.Make(folder.path() / "b.ovout", "B"));
  ASSERT_EQ(a.p.CloseFile(), 0);
  {
    SCOPED_TRACE("the first of two files closed");
    ExpectRefused(a, log);
  }
  // The second file goes on.
  ASSERT_EQ(Plugin::Write(b.time, 0.5), 0);
  ASSERT_EQ(Plugin::Write(b.trace, 2.0), 0);
  Node more;
  ASSERT_EQ(Plugin::CreateChild(b.module, 2, more), 0);

  ASSERT_NO_FATAL_FAILURE(c.Make(folder.path() / "c.ovout", "C"));
  {
    SCOPED_TRACE("a file opened after the closed one");
    ExpectRefused(a, log);
  }
  Channel foreign = Marked<Channel>();
  EXPECT_EQ(Plugin::Create(c.record, b.data, nullptr, foreign), -1);
  EXPECT_EQ(Plugin::OpenChannel(c.record, b.data, foreign), -1);
  EXPECT_EQ(Plugin::Create(c.record, c.data, &b.time, foreign), -1);
  EXPECT_TRUE(Untouched(foreign));
  ASSERT_EQ(Plugin::Write(c.time, 0.25), 0);
  ASSERT_EQ(Plugin::Write(c.trace, 3.0), 0);

  ASSERT_EQ(b.p.CloseFile(), 0);
  {
    SCOPED_TRACE("the second file closed, the third open");
    ExpectRefused(b, log);
    ExpectRefused(a, log);
  }
  ASSERT_EQ(c.p.CloseFile(), 0);
  EXPECT_EQ(Dump(folder, "a.ovout"), StudyDump("A", "", "    0\n", "    (0, 1)\n"));
  EXPECT_EQ(Dump(folder, "b.ovout"), StudyDump("B", "    node 2\n", "    0\n    0.5\n", "    (0, 1)\n    (0.5, 2)\n"));
  EXPECT_EQ(Dump(folder, "c.ovout"), StudyDump("C", "", "    0\n    0.25\n", "    (0, 1)\n    (0.25, 3)\n"));
}

// Moves `word` of a copy of `handle` far out of what it named.
template <class H>
H Moved(const H& handle, int word) {
  H copy = handle;
  copy.w[word] = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(copy.w[word]) + (std::uintptr_t{1} << 20));
  return copy;
}

// The words of a handle that hold no operation, and are not null.
template <class H>
std::vector<int> DataWords(const H& handle, std::initializer_list<int> operations) {
  std::vector<int> words;
  for (int w = 0; w < static_cast<int>(std::size(handle.w)); ++w) {
    if (handle.w[w] && std::find(operations.begin(), operations.end(), w) == operations.end()) words.push_back(w);
  }
  return words;
}

// A handle that names nothing of the plug-in's (a file never opened, a
// place beyond a file's nodes, records or a record's channels) is refused
// without being read, its closes too, and writes nothing: each word of a
// handle of an open file that holds no operation, moved far out in turn.
// The file is as if those calls had not been made.
TEST(RecfilePlugin, HandlesNamingNothingAreRefused) {
  test::ScratchFolder folder;
  Study s;
  ASSERT_NO_FATAL_FAILURE(s.Make(folder.path() / "s.ovout", "S"));
  for (int word : DataWords(s.data, {KALVO_REC_NODE_OPEN_ATTRIBUTES, KALVO_REC_NODE_CHILD_COUNT,
                                     KALVO_REC_NODE_GET_CHILD, KALVO_REC_NODE_OPEN_CHILD,
                                     KALVO_REC_NODE_CREATE_CHILD, KALVO_REC_NODE_CREATE_DATA,
                                     KALVO_REC_NODE_CLOSE})) {
    SCOPED_TRACE("node word " + std::to_string(word));
    Node n = Moved(s.data, word);
    std::int32_t count = 0;
    EXPECT_EQ(Plugin::ChildCount(n, count), -1);
    EXPECT_EQ(count, -7);
    Attributes a = Marked<Attributes>();
    EXPECT_EQ(Plugin::OpenAttributes(n, a), -1);
    EXPECT_TRUE(Untouched(a));
    Channel made = Marked<Channel>();
    EXPECT_EQ(Plugin::Create(s.record, n, nullptr, made), -1);
    EXPECT_TRUE(Untouched(made));
    EXPECT_EQ(Plugin::CloseNode(n), -1);
  }
  for (int word : DataWords(s.record, {KALVO_REC_RECORD_OPEN_CHANNEL, KALVO_REC_RECORD_CREATE_CHANNEL,
                                       KALVO_REC_RECORD_CLOSE})) {
    SCOPED_TRACE("record word " + std::to_string(word));
    Record r = Moved(s.record, word);
    Channel made = Marked<Channel>();
    EXPECT_EQ(Plugin::OpenChannel(r, s.data, made), -1);
    EXPECT_EQ(Plugin::Create(r, s.data, nullptr, made), -1);
    EXPECT_TRUE(Untouched(made));
    std::int32_t flag = 0;
    EXPECT_EQ(Plugin::Attached(s.trace, r, flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Plugin::CloseRecord(r), -1);
  }
  for (int word : DataWords(s.trace, {KALVO_REC_DATA_OPEN_ATTRIBUTES, KALVO_REC_DATA_SET_DOMAIN,
                                      KALVO_REC_DATA_IS_ATTACHED, KALVO_REC_DATA_WRITE, KALVO_REC_DATA_CLOSE})) {
    SCOPED_TRACE("channel word " + std::to_string(word));
    Channel c = Moved(s.trace, word);
    EXPECT_EQ(Plugin::Write(c, 99.0), -1);
    EXPECT_EQ(Plugin::SetDomain(c, s.time), -1);
    EXPECT_EQ(Plugin::SetDomain(s.trace, c), -1);
    Attributes a = Marked<Attributes>();
    EXPECT_EQ(Plugin::OpenAttributes(c, a), -1);
    EXPECT_TRUE(Untouched(a));
    std::int32_t flag = 0;
    EXPECT_EQ(Plugin::Attached(c, s.record, flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Plugin::CloseChannel(c), -1);
  }
  for (Attributes* attributes : {&s.data_attributes, &s.trace_attributes}) {
    for (int word : DataWords(*attributes, {KALVO_REC_ATTR_GET, KALVO_REC_ATTR_SET, KALVO_REC_ATTR_COMMIT})) {
      SCOPED_TRACE("attributes word " + std::to_string(word));
      Attributes a = Moved(*attributes, word);
      char text[8] = "mark";
      EXPECT_EQ(Plugin::GetText(a, "Name", text, sizeof text), -1);
      EXPECT_EQ(Plugin::GetText(a, "Unit", text, sizeof text), -1);
      EXPECT_STREQ(text, "mark");
      EXPECT_EQ(Plugin::SetText(a, "Unit", "MA"), -1);
      EXPECT_EQ(Plugin::Commit(a), -1);
    }
  }
  for (int word : DataWords(s.p.api, {KALVO_REC_API_OPEN_RECORD, KALVO_REC_API_OPEN_ROOT, KALVO_REC_API_CLOSE_FILE})) {
    SCOPED_TRACE("file word " + std::to_string(word));
    Plugin moved{Moved(s.p.api, word)};
    Record r = Marked<Record>();
    EXPECT_EQ(moved.OpenRecord(2, r), -1);
    EXPECT_TRUE(Untouched(r));
    Node root = Marked<Node>();
    EXPECT_EQ(moved.OpenRoot(root), -1);
    EXPECT_TRUE(Untouched(root));
    EXPECT_EQ(moved.CloseFile(), -1);
  }
  ASSERT_EQ(s.p.CloseFile(), 0);
  EXPECT_EQ(Dump(folder, "s.ovout"), StudyDump("S", "", "    0\n", "    (0, 1)\n"));
}

// The file size limit of this process and the signal of a write past it
// ignored, as the engine ignores it, while an object of this class lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &signal_);
    ::getrlimit(RLIMIT_FSIZE, &limit_);
    rlimit smaller = limit_;
    smaller.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &smaller) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &limit_);
    ::sigaction(SIGXFSZ, &signal_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit limit_{};
  struct sigaction signal_ {};
  bool set_ = false;
};

// A file that cannot be written completely: the close's status is the
// negated error number of the failure (host/recfile_abi.h), so the engine
// can tell why; nothing of the file is left, and an earlier file of its name
// stays as it was. The file outgrows a file size limit, or meets a full
// disk (its "<name>.part" a link to a full device), during the run.
TEST(RecfilePlugin, CloseTellsTheSystemsReason) {
  struct Case {
    const char* what;
    int error;
  };
  const Case cases[] = {{"file size limit", EFBIG}, {"full disk", ENOSPC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error == ENOSPC && !fs::exists("/dev/full")) continue;
    test::ScratchFolder folder;
    const fs::path path = folder.path() / "lost.ovout";
    const fs::path part = folder.path() / "lost.ovout.part";
    const std::string earlier = "an earlier file\n";
    folder.Write("lost.ovout", earlier);
    if (c.error == ENOSPC) fs::create_symlink("/dev/full", part);
    Plugin p;
    ASSERT_TRUE(p.Open(path));
    Node root = p.Root();
    Node domain_node = Plugin::DataNode(root, 0x100001);
    Record record;
    Channel time;
    ASSERT_EQ(p.OpenRecord(1, record), 0);
    ASSERT_EQ(Plugin::Create(record, domain_node, nullptr, time), 0);
    // 80 000 bytes of times: more than the limit, and than one buffer of
    // the file. Nothing is checked while the limit holds, which would keep
    // a report from reaching a file that takes this program's output.
    std::optional<FileSizeLimit> limit;
    if (c.error == EFBIG) limit.emplace(4096);
    bool taken = true;
    for (int k = 0; k < 10000; ++k) taken = Plugin::Write(time, 1e-3 * k) == 0 && taken;
    const std::int32_t status = p.CloseFile();
    const bool limited = limit && limit->set();
    limit.reset();
    EXPECT_EQ(limited, c.error == EFBIG);
    EXPECT_TRUE(taken);
    EXPECT_EQ(status, -c.error);
    EXPECT_EQ(test::ReadText(path), earlier);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
  }
}

}  // namespace
}  // namespace kalvo
