// The project's record-file plug-in called through its handle tables, as
// the engine calls it: a closed record's channels leave its memory, and a
// closed file's tree and records; their handles are refused without being
// read; the file holds what was written, and a file that could not be
// written is told with the system's reason.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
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
  Node Root() {
    Node n;
    api.op<kalvo_rec_table_handle_fn>(KALVO_REC_API_OPEN_ROOT)(api.w, n.w);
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
  static std::int32_t CloseChannel(Channel& c) { return c.op<kalvo_rec_table_fn>(KALVO_REC_DATA_CLOSE)(c.w); }
};

std::string Dump(const test::ScratchFolder& folder, const std::string& name) {
  const test::ConsoleRun r =
      test::RunWithArguments(KALVO_RECDUMP, {(folder.path() / name).string()}, folder.path(), "");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return r.out;
}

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

// A file's node tree (its nodes and their attributes) and its records leave
// memory when the file is closed: a program that opens and closes 40 files
// of 20 000 nodes each holds after the last file no more than after the
// first, beyond a few hundred bytes per file (its name and state). The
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
  EXPECT_LT(after_last - after_first, 2L << 20)
      << after_first << " bytes held after the first file, " << after_last << " after the last";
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
