// Module "Main" of the example case, one instance inside "Station".
#include "base/nint.hpp"
#include "example.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"

namespace kalvo {

namespace {

constexpr ModuleLayout kMain{"Main", 0, 4, 2, 0, 2, 2};

// Wrapper of the first user routine: the module's arguments as they are.
void USERFUNC1_W(std::int32_t& IN, std::int32_t& OUT, std::int32_t& COUNTER) {
  USERFUNC1(IN, OUT, COUNTER);
}

// Wrapper of the second user routine: adds the model-storage pointer and
// array, after checking the word the routine takes.
void USERFUNC2_W(std::int32_t& IN, std::int32_t& OUT) {
  stor_slice<StorFamily::STORI>(1);
  USERFUNC2(IN, OUT, NSTORI, STORI);
}

}  // namespace

void Main_DSDYN() {
  const ModuleSlices s = DYN_ENTER(kMain);
  std::int32_t i1 = STOI(s.stoi + 1);
  std::int32_t i2 = STOI(s.stoi + 2);
  std::int32_t i3 = STOI(s.stoi + 3);
  std::int32_t i4 = STOI(s.stoi + 4);
  double r1 = STOF(s.stof + 1);
  double r2 = STOF(s.stof + 2);

  r1 = TIME;
  i2 = nint(TIME);
  {
    // The first user routine's state word, kept by the generated code.
    std::int32_t* word = stor_slice<StorFamily::STORI>(1);
    std::int32_t c = *word;
    USERFUNC1_W(i2, i1, c);
    *word = c;
    NSTORI += 1;
  }
  OGB(s.ogb + 1) = i1;
  r2 = TIME;
  i4 = nint(TIME);
  USERFUNC2_W(i4, i3);
  OGB(s.ogb + 2) = i3;

  STOI(s.stoi + 1) = i1;
  STOI(s.stoi + 2) = i2;
  STOI(s.stoi + 3) = i3;
  STOI(s.stoi + 4) = i4;
  STOF(s.stof + 1) = r1;
  STOF(s.stof + 2) = r2;
  DYN_LEAVE(kMain);
}

void Main_DSOUT() {
  OUT_ENTER(kMain);
  OUT_LEAVE(kMain);
}

void Main_BEGIN1() { BEGIN_ENTER(kMain); }
void Main_BEGIN2() { BEGIN_ENTER(kMain); }

namespace {
const CaseModule kMainModule{"Main", &Main_DSDYN, &Main_DSOUT, &Main_BEGIN1, &Main_BEGIN2};
const CaseModuleRegistration kMainRegistration(kMainModule);
}  // namespace

}  // namespace kalvo
