// Ideal elements of the extended nodal matrix: numbering from the "MANA:"
// rows, a voltage-controlled source and an ideal source solved with the
// network, and the check for loops of ideal voltage elements.

#include <cmath>

#include "net_test_util.hpp"
#include "network/ideal_elements.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;

class IdealElement : public NetworkTest {};

// One "MANA:" row of subsystem s with the given node pairs.
void mana_row(std::int32_t s, std::initializer_list<std::int32_t> nodes) {
  ManaRow& row = MANAROW(++MANACOUNT);
  row.word(1) = s;
  std::int32_t k = 3;
  for (std::int32_t n : nodes) row.word(k++) = n;
  row.word(14) = static_cast<std::int32_t>(nodes.size() / 2);
}

TEST_F(IdealElement, VoltageControlledSourceMatchesTheHandSolution) {
  // 10 V behind 1 ohm into 1 ohm at node 1 (5 V); a source of gain 3
  // controlled by node 1 drives node 2, loaded with 5 ohm: 15 V, 3 A.
  for (bool held : {false, true}) {
  SCOPED_TRACE(held);
  reset_network_state();
  // HELD: the subsystem is solved by the sparse solver from the start, its
  // matrices held on their pattern.
  begin_case({.nodes = 2, .branches = 3, .mana = 2, .sparse = held}, kDelt);
  USE_MANA = true;
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 10.0});
  add_branch(1, {.from = 1, .to = 0, .r = 1.0});
  const std::int32_t load = add_branch(1, {.from = 2, .to = 0, .r = 5.0});
  mana_row(1, {1, 0, 2, 0});
  end_case();
  EXPECT_EQ(MNACOUNT(1), 1);
  EXPECT_EQ(MNASIZE(1), 3);
  EXPECT_EQ(MANAROW(1).word(13), 1);
  EXPECT_TRUE(IDEALSS(1));
  start_run();
  EXPECT_TRUE(USEKLU(1));
  const Models m{nullptr, [] {
                   if (ISINITSTEP) MNA_SETVCVS(3.0, 0.0, 1);
                 }};
  for (int k = 0; k < 3; ++k) {
    step(m, 3);
    EXPECT_NEAR(VNODE(1, 1), 5.0, 1e-12);
    EXPECT_NEAR(VNODE(2, 1), 15.0, 1e-12);
    EXPECT_NEAR(CBR(load, 1), 3.0, 1e-12);
    double x = 0.0;
    MNA_GETCUR(1, x);
    EXPECT_NEAR(x, -3.0, 1e-12);  // the element's current out of node 2
    EXPECT_NEAR(MNA_NODECUR(2, 1), 3.0, 1e-12);
  }
  }
}

TEST_F(IdealElement, IdealSourceWithSeriesResistance) {
  // Kind 0: V(1) - 0 - 2 x = 12 with 4 ohm to ground: x = -2 A, V(1) = 8 V.
  begin_case({.nodes = 1, .branches = 1, .mana = 1}, kDelt);
  USE_MANA = true;
  add_branch(1, {.from = 1, .to = 0, .r = 4.0});
  mana_row(1, {1, 0});
  end_case();
  start_run();
  const Models m{nullptr, [] {
                   if (ISINITSTEP) MNA_SETSRC(12.0, 2.0, 0, 0, 1);
                 }};
  for (int k = 0; k < 2; ++k) step(m, 2);
  EXPECT_NEAR(VNODE(1, 1), 8.0, 1e-12);
  EXPECT_NEAR(MNAELEM(1).solved, -2.0, 1e-12);
  EXPECT_EQ(MNAELEM(1).ideal, 0);
}

TEST_F(IdealElement, NumberedBySubsystemThenRowOrder) {
  begin_case({.nodes = 2, .subsystems = 2, .branches = 1, .mana = 4}, kDelt);
  USE_MANA = true;
  mana_row(2, {1, 0});
  mana_row(1, {2, 0});
  mana_row(2, {2, 1});
  mana_row(3, {1, 0});  // outside the subsystems: no element
  end_case();
  EXPECT_EQ(MANAROW(2).word(13), 1);
  EXPECT_EQ(MANAROW(1).word(13), 2);
  EXPECT_EQ(MANAROW(3).word(13), 3);
  EXPECT_EQ(MANAROW(4).word(13), 0);
  EXPECT_EQ(MNAFIRST(2), 2);
  EXPECT_EQ(MNALAST(2), 3);
  EXPECT_EQ(MNASIZE(1), 3);
  EXPECT_EQ(MNASIZE(2), 4);
  EXPECT_EQ(MNAELEM(3).nodes[0], 2);
  EXPECT_EQ(MNAELEM(3).nodes[1], 1);
}

TEST_F(IdealElement, LoopsOfIdealVoltageElementsAreDisabled) {
  // Two sources between 1 and ground, then a second group 3-4, 4-5, 5-3.
  const std::int32_t edges[] = {1, 1, 3, 4, 5, 0, 0, 4, 5, 3};
  std::int32_t status[5] = {};
  const Stop r = capture_stop([&] { MNA_PARALL(status, 1, edges, 5); });
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(status[0], 1);
  EXPECT_EQ(status[1], -1);
  EXPECT_EQ(status[2], 1);
  EXPECT_EQ(status[3], -1);  // from node 3 both 4 and 5 are reached first
  EXPECT_EQ(status[4], 1);
  EXPECT_TRUE(r.has("parallel ideal branch between nodes  1 ,0 in subsystem 1 disabled ")) << r.out;
  EXPECT_TRUE(r.has("parallel ideal branch between nodes  4 ,5 in subsystem 1 disabled ")) << r.out;
}

}  // namespace
}  // namespace kalvo::nettest
