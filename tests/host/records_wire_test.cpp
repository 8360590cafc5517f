// Front-end records: typed addresses, the values they name, and the report
// records the engine builds, read by a front end of either byte order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branches.hpp"
#include "host/link.hpp"
#include "host/records.hpp"
#include "host/rt_commands.hpp"
#include "kvostor.hpp"
#include "s0.hpp"
#include "s1.hpp"
#include "tests/host/records_peer.hpp"
#include "tests/run/run_test_util.hpp"

namespace kalvo {
namespace {

namespace ak = address_kind;
using test::Msg;

// Decode splits the 32-bit word into fields: kind is bits 24 to 30 with bit 31 dropped, index is
// the low 24 bits, item the low 16 bits and subsystem bits 16 to 23. For example, 0x09020011 gives
// kind 9, index 0x020011, item 0x11 and subsystem 2.
TEST(TypedAddress, FieldsOfTheWord) {
  struct Case {
    std::int32_t raw;
    std::int32_t kind, index, item, subsystem;
  };
  const Case cases[] = {
      {0x00000000, 0, 0, 0, 0},
      {0x03000005, 3, 5, 5, 0},
      {static_cast<std::int32_t>(0x83000005u), 3, 5, 5, 0},  // bit 31 ignored
      {0x06FFFFFF, 6, 0xFFFFFF, 0xFFFF, 0xFF},
      {0x09020011, 9, 0x020011, 0x11, 2},
      {0x0B7F0100, 11, 0x7F0100, 0x100, 0x7F},
      {0x7F000001, 127, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const TypedAddress a = TypedAddress::Decode(c.raw);
    EXPECT_EQ(a.kind, c.kind) << std::hex << c.raw;
    EXPECT_EQ(a.index, c.index) << std::hex << c.raw;
    EXPECT_EQ(a.item, c.item) << std::hex << c.raw;
    EXPECT_EQ(a.subsystem, c.subsystem) << std::hex << c.raw;
  }
  EXPECT_EQ(TypedAddress::Encode(3, 5), 0x03000005);
  // EncodeNetwork puts the kind in the top byte, the subsystem in the next byte and the item in
  // the low 16 bits, so kind 10, item 17, subsystem 2 gives 0x0A, 0x02, 0x0011.
  EXPECT_EQ(TypedAddress::EncodeNetwork(10, 17, 2), 0x0A020011);
  // Wire types: logical and integer entries go as integers, complex as two
  // reals, everything else (kinds 12 and above too) as one real.
  const WireType wire[13] = {WireType::kReal, WireType::kInt,  WireType::kInt,  WireType::kReal,
                             WireType::kComplex, WireType::kReal, WireType::kReal, WireType::kReal,
                             WireType::kReal, WireType::kReal, WireType::kReal, WireType::kReal,
                             WireType::kReal};
  // Each kind from 0 to 12 is encoded with index 1 and decoded again, so the wire table is checked
  // through a full round trip.
  for (int k = 0; k <= 12; ++k)
    EXPECT_EQ(TypedAddress::Decode(TypedAddress::Encode(k, 1)).wire(), wire[k]) << k;
}

// A small case: every array that typed addresses reach, with known values.
class RecordsTest : public test::RunTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Every test runs once per byte order. The arrays are sized so each bound the tests probe is
  // known: STOF holds 0.5, 1.0 up to 2.5; subsystem 1 has 3 nodes and 2 branches; subsystem 2 has
  // 2 nodes and 1 branch.
  void SetUp() override {
    test::RunTest::SetUp();
    RESET_RT_STATE();
    // The peer is built after RESET_RT_STATE and finishes its handshake in its constructor, so the
    // two assertions below check that the engine has taken the peer's byte order before any record
    // is sent.
    peer_ = std::make_unique<test::FrontEndPeer>(GetParam());
    ASSERT_TRUE(peer_->exchange().handshake_done());
    ASSERT_EQ(peer_->exchange().swap(), GetParam()) << "a big-endian peer has every value reversed";
    CONNECTED = true;
    STOL.allocate(3);
    STOL(2) = true;
    STOI.allocate(4);
    STOI(3) = -7;
    STOI(4) = 8;
    STOF.allocate(5);
    for (int k = 1; k <= 5; ++k) STOF(k) = 0.5 * k;
    STOC.allocate(2);
    STOC(1) = Complex(1.0, -2.0);
    OGB.allocate(10);
    OGB(2) = 9.5;
    VAR.allocate(1);
    VAR(1) = 3.25;
    CON.allocate(1);
    CON(1) = -4.0;
    NSUBSYS = 2;
    NBUS.allocate(2);
    NBUS(1) = 3;
    NBUS(2) = 2;
    NBRANCH.allocate(2);
    NBRANCH(1) = 2;
    NBRANCH(2) = 1;
    // VNODE has 4 rows, one more than any subsystem's node count, so a node past NBUS can still
    // lie inside the array.
    VNODE.allocate(4, 2);
    VNODE(2, 1) = 11.0;
    VNODE(3, 1) = 12.0;
    VNODE(2, 2) = 21.0;
    CBR.allocate(3, 2);
    CBR(1, 1) = 0.5;
    CBR(1, 2) = -1.5;
  }
  void TearDown() override {
    // The peer is destroyed first, which removes the front-end link before the run-time state is
    // reset.
    peer_.reset();
    RESET_RT_STATE();
    test::RunTest::TearDown();
  }
  std::unique_ptr<test::FrontEndPeer> peer_;
};

// Each Send routine writes one framed record whose first integer is its record number (0, 2, 3, 4,
// 7 to 13, 17, 18, 20 and 21 here). The peer reads them in sending order, and the final Quiet
// checks that no further message arrives within 100 ms.
TEST_P(RecordsTest, ReportRecordsInThePeersByteOrder) {
  const double tx[3] = {1.5, -2.0, 0.25};
  SendEndOfRun(1, 3, tx);
  // The host name goes out with its trailing blanks cut, while SendRealParam below keeps its
  // text's blanks as given.
  SendRunStart(12, 333, 4, 2, 7, "host-a      ");
  SendProgress(42);
  SendStepTime(1000, 0.05);
  SendWatchAdded(0x03000002);
  SendWatchRemoved(0x03000002);
  SendVarSet(17);
  SendAborted();
  SendRealParam(-1, 5, 2.5, "gain  ");
  SendIntParam(3, 6, -9, "count");
  // SendTextParam sends the value as text formatted with "%.4g", so 3.14159265 arrives as "3.142",
  // followed by the name.
  SendTextParam(-1, 7, 3.14159265, "angle");
  SendSnapshotTime(0.25);
  SendReaderNotice();
  // A plot step of 0.001 s arrives as 1000, because the record carries the step in microseconds.
  SendPlotStep(0.001);
  SendRunsDone();

  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 0);
  EXPECT_EQ(m.I(), 1);
  EXPECT_EQ(m.I(), 3);
  EXPECT_EQ(m.R(), 1.5);
  EXPECT_EQ(m.R(), -2.0);
  EXPECT_EQ(m.R(), 0.25);
  EXPECT_TRUE(m.AtEnd());

  m = peer_->Next();
  EXPECT_EQ(m.I(), 2);
  EXPECT_EQ(m.I(), 12);
  EXPECT_EQ(m.I(), 333);
  EXPECT_EQ(m.I(), 4);
  EXPECT_EQ(m.I(), 2);
  EXPECT_EQ(m.I(), 7);
  EXPECT_EQ(m.S(), "host-a");  // trailing blanks removed
  EXPECT_TRUE(m.AtEnd());

  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{3, 42}));
  m = peer_->Next();
  EXPECT_EQ(m.I(), 4);
  EXPECT_EQ(m.I(), 1000);
  EXPECT_EQ(m.R(), 0.05);
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{7, 0x03000002}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{8, 0x03000002}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{9, 17}));
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{10}));

  m = peer_->Next();
  EXPECT_EQ(m.I(), 11);
  EXPECT_EQ(m.I(), -1);
  EXPECT_EQ(m.I(), 5);
  EXPECT_EQ(m.R(), 2.5);
  EXPECT_EQ(m.S(), "gain  ");  // the text at its given length
  EXPECT_TRUE(m.AtEnd());
  m = peer_->Next();
  EXPECT_EQ(m.I(), 12);
  EXPECT_EQ(m.I(), 3);
  EXPECT_EQ(m.I(), 6);
  EXPECT_EQ(m.I(), -9);
  EXPECT_EQ(m.S(), "count");
  EXPECT_TRUE(m.AtEnd());
  m = peer_->Next();
  EXPECT_EQ(m.I(), 13);
  EXPECT_EQ(m.I(), -1);
  EXPECT_EQ(m.I(), 7);
  EXPECT_EQ(m.S(), "3.142");  // "%.4g"
  EXPECT_EQ(m.S(), "angle");
  EXPECT_TRUE(m.AtEnd());

  m = peer_->Next();
  EXPECT_EQ(m.I(), 17);
  EXPECT_EQ(m.R(), 0.25);
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{18}));
  m = peer_->Next();
  EXPECT_EQ(m.I(), 20);
  EXPECT_DOUBLE_EQ(m.R(), 1000.0);  // microseconds
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{21}));
  EXPECT_TRUE(peer_->Quiet());
}

TEST_P(RecordsTest, EveryKindIsSentWithItsWireType) {
  // A snapshot start at step 4 with re-labelled time: the front end's time
  // counts from the snapshot.
  STARTMODE = "SNAP";
  RELABELTIME = true;
  SNAP_IIISNP = 4;
  CURSTEP = 10;
  DELT = 1e-3;
  // The list covers each kind with its wire type: logical and integer entries read back with I,
  // complex entries with two R, and all others with one R. Kind 12 names no quantity and is sent
  // as 0.0, and bit 31 is ignored when the kind is decoded.
  const std::int32_t list[] = {
      TypedAddress::Encode(ak::kTime, 0),
      TypedAddress::Encode(ak::kStol, 2),
      TypedAddress::Encode(ak::kStol, 1),
      TypedAddress::Encode(ak::kStoi, 3),
      TypedAddress::Encode(ak::kStof, 4),
      TypedAddress::Encode(ak::kStoc, 1),
      TypedAddress::Encode(ak::kStof2, 4),
      TypedAddress::Encode(ak::kOgb, 2),
      TypedAddress::Encode(ak::kVar, 1),
      TypedAddress::Encode(ak::kCon, 1),
      TypedAddress::EncodeNetwork(ak::kNodeVoltage, 2, 2),
      TypedAddress::EncodeNetwork(ak::kBranchCurrent, 1, 1),
      TypedAddress::EncodeNetwork(ak::kBranchCurrentNeg, 1, 2),
      TypedAddress::Encode(12, 3),
      static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(
                                                  TypedAddress::Encode(ak::kStof, 4))),
  };
  // The reply is record 1, then the time, then one value per address in list order. With
  // re-labelling the time is (CURSTEP - SNAP_IIISNP) * DELT = (10 - 4) * 0.001 = 0.006.
  SendWatchValues(list, static_cast<std::int32_t>(std::size(list)));
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 1);
  EXPECT_DOUBLE_EQ(m.R(), 0.006);  // (10 - 4) steps of 1 ms
  EXPECT_EQ(m.I(), 1);             // STOL(2) true
  EXPECT_EQ(m.I(), 0);             // STOL(1) false
  EXPECT_EQ(m.I(), -7);
  EXPECT_EQ(m.R(), 2.0);
  EXPECT_EQ(m.R(), 1.0);  // complex: real part, then imaginary part
  EXPECT_EQ(m.R(), -2.0);
  EXPECT_EQ(m.R(), 2.0);  // kind 5 reads STOF as kind 3 does
  EXPECT_EQ(m.R(), 9.5);
  EXPECT_EQ(m.R(), 3.25);
  EXPECT_EQ(m.R(), -4.0);
  EXPECT_EQ(m.R(), 21.0);
  EXPECT_EQ(m.R(), 0.5);
  EXPECT_EQ(m.R(), 1.5);  // minus CBR(1, 2)
  EXPECT_EQ(m.R(), 0.0);  // no quantity
  EXPECT_EQ(m.R(), 2.0);  // bit 31 set: the same value
  EXPECT_TRUE(m.AtEnd());

  // Without re-labelling the time counts from the start of the case.
  RELABELTIME = false;
  // A count of 1 sends only the time entry, which is now 10 steps of 1 ms.
  SendWatchValues(list, 1);
  m = peer_->Next();
  EXPECT_EQ(m.I(), 1);
  EXPECT_DOUBLE_EQ(m.R(), 0.010);
  // An empty list is the record number alone.
  SendWatchValues(list, 0);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{1}));
}

// TypedAddressProblem returns an empty string when an address names a value, and otherwise a
// message giving the valid range. Network kinds check the subsystem against NSUBSYS, and the node
// against NBUS or the branch against NBRANCH of that subsystem.
TEST_P(RecordsTest, AddressesThatNameNoValue) {
  struct Case {
    std::int32_t address;
    const char* problem;  // empty: the value exists
  };
  const Case cases[] = {
      {TypedAddress::Encode(ak::kStof, 5), ""},
      {TypedAddress::Encode(ak::kStof, 6), "STOF entry 6 is not one of 1 to 5"},
      {TypedAddress::Encode(ak::kStoi, 0), "STOI entry 0 is not one of 1 to 4"},
      {TypedAddress::Encode(ak::kOgb, 11), "OGB entry 11 is not one of 1 to 10"},
      {TypedAddress::EncodeNetwork(ak::kNodeVoltage, 3, 1), ""},
      {TypedAddress::EncodeNetwork(ak::kNodeVoltage, 3, 2),
       "node 3 of subsystem 2 is not one of 1 to 2"},
      {TypedAddress::EncodeNetwork(ak::kNodeVoltage, 0, 1),
       "node 0 of subsystem 1 is not one of 1 to 3"},
      {TypedAddress::EncodeNetwork(ak::kBranchCurrent, 1, 3),
       "electrical subsystem 3 is not one of 1 to 2"},
      {TypedAddress::EncodeNetwork(ak::kBranchCurrentNeg, 2, 2),
       "branch 2 of subsystem 2 is not one of 1 to 1"},
      {TypedAddress::Encode(ak::kTime, 999), ""},
      {TypedAddress::Encode(40, 999), ""},
  };
  // Kind 0 and kind 40 report no problem even at index 999.
  for (const Case& c : cases)
    EXPECT_EQ(TypedAddressProblem(TypedAddress::Decode(c.address)), c.problem)
        << std::hex << c.address;

  // A value that does not exist goes out as 0 of its type; nothing outside
  // the arrays is read.
  const std::int32_t list[] = {TypedAddress::Encode(ak::kStoi, 99),
                               TypedAddress::Encode(ak::kStoc, 3),
                               TypedAddress::EncodeNetwork(ak::kNodeVoltage, 4, 2)};
  // STOI 99 goes out as one integer 0, and STOC 3 as two reals 0. Node 4 of subsystem 2 goes out
  // as one real 0 even though VNODE has a fourth row, because NBUS(2) is 2.
  SendWatchValues(list, 3);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 1);
  EXPECT_EQ(m.I(), 0);
  EXPECT_EQ(m.R(), 0.0);
  EXPECT_EQ(m.R(), 0.0);
  EXPECT_EQ(m.R(), 0.0);
  EXPECT_TRUE(m.AtEnd());
}

// SendReadReply sends record 6, the address, the count, then count consecutive values from the
// addressed entry. STOF 2 with count 3 gives STOF(2) to STOF(4): 1.0, 1.5 and 2.0.
TEST_P(RecordsTest, BlockReads) {
  CURSTEP = 20;
  DELT = 1e-3;
  const std::int32_t stof2 = TypedAddress::Encode(ak::kStof, 2);
  SendReadReply(stof2, 3);
  Msg m = peer_->Next();
  EXPECT_EQ(m.I(), 6);
  EXPECT_EQ(m.I(), stof2);
  EXPECT_EQ(m.I(), 3);
  EXPECT_EQ(m.R(), 1.0);
  EXPECT_EQ(m.R(), 1.5);
  EXPECT_EQ(m.R(), 2.0);
  EXPECT_TRUE(m.AtEnd());

  // Kind 0: the time, count times.
  SendReadReply(0, 3);
  // Kind 0 has no array behind it, so each of the count values is the same time: 20 steps of 1 ms.
  m = peer_->Next();
  EXPECT_EQ(m.I(), 6);
  EXPECT_EQ(m.I(), 0);
  EXPECT_EQ(m.I(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(m.R(), 0.020);
  EXPECT_TRUE(m.AtEnd());

  // Count 0 or less: the address and the count, no values.
  SendReadReply(stof2, -2);
  EXPECT_EQ(peer_->Next().Ints(), (std::vector<std::int32_t>{6, stof2, -2}));

  // Node voltages: consecutive nodes of the one subsystem.
  const std::int32_t node2 = TypedAddress::EncodeNetwork(ak::kNodeVoltage, 2, 1);
  // Node 2 of subsystem 1 with count 2 reads VNODE(2,1) and then VNODE(3,1), down that subsystem's
  // column.
  SendReadReply(node2, 2);
  m = peer_->Next();
  EXPECT_EQ(m.I(), 6);
  EXPECT_EQ(m.I(), node2);
  EXPECT_EQ(m.I(), 2);
  EXPECT_EQ(m.R(), 11.0);
  EXPECT_EQ(m.R(), 12.0);
  EXPECT_TRUE(m.AtEnd());

  // How many values a reply may carry.
  struct Case {
    std::int32_t address, count, sent;
  };
  const Case cases[] = {
      {stof2, 3, 3},     {stof2, 4, 4},      {stof2, 5, 4},       {stof2, 0, 0},
      {stof2, -1, -1},   {TypedAddress::Encode(ak::kStof, 9), 2, 0},
      {0, 70000, MAXREAD}, {TypedAddress::Encode(20, 1), 5, 5},  {node2, 5, 2},
      {TypedAddress::EncodeNetwork(ak::kBranchCurrent, 1, 1), 2147483647, 2},
  };
  // ReadReplyCount cuts the count to what exists from the index on. STOF 2 with 5 gives 4 (entries
  // 2 to 5), STOF 9 gives 0, and node 2 with 5 gives 2 since subsystem 1 has 3 nodes. Branch 1
  // gives 2 even for the largest int, kind 0 is capped at MAXREAD, kind 20 passes the count
  // unchanged, and counts of 0 or less come back as they are.
  for (const Case& c : cases)
    EXPECT_EQ(ReadReplyCount(c.address, c.count), c.sent)
        << std::hex << c.address << std::dec << " count " << c.count;
}

TEST_P(RecordsTest, ReceivedMessageHoldsItsCounts) {
  // The body is 4 + 4 + 8 + 8 = 24 bytes, so after FE_RECV and two integer reads 16 bytes remain.
  peer_->Send(peer_->body().I(9).I(2).R(1.0).R(2.0));
  ASSERT_TRUE(FE_RECV(0, 1));
  std::int32_t v = 0;
  FE_GET_INT(0, v);
  FE_GET_INT(0, v);
  EXPECT_EQ(FrontEndRemaining(), 16);
  // Reals(n) and Ints(n) are true when n values of 8 or 4 bytes fit in what remains. Two reals or
  // four integers take 16 bytes and fit, while three reals take 24 and do not. The largest int
  // count is refused, and a negative count is accepted.
  EXPECT_TRUE(RecordFields().Reals(2, "two reals"));
  EXPECT_FALSE(RecordFields().Reals(3, "three reals"));
  EXPECT_TRUE(RecordFields().Ints(4, "four integers"));
  EXPECT_FALSE(RecordFields().Reals(2147483647, "a count beyond the message"));
  EXPECT_TRUE(RecordFields().Reals(-5, "a negative count"));
}

// The parameter is the peer's byte order: false sends least significant byte first, true most
// significant first. It also names each instance.
INSTANTIATE_TEST_SUITE_P(ByteOrder, RecordsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

}  // namespace
}  // namespace kalvo
