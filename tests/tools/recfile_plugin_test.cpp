// The project's record-file plug-in called through its handle tables, as
// the engine calls it: a closed record's channels leave its memory, their
// handles are refused without being read, and the file holds what was
// written.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace kalvo
