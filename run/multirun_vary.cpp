// The multiple-run component's set-up and its parameter generators.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/nint.hpp"
#include "controls/random.hpp"
#include "nd.hpp"
#include "run/messages.hpp"
#include "run/multirun.hpp"
#include "run/multirun_state.hpp"
#include "s0.hpp"
#include "s2.hpp"

namespace kalvo {

namespace {

// Failure messages from the set-up name this routine.
constexpr std::string_view kVini = "MRUNVINI";
// Upper limit on the requested run count, checked on every enabled call of MRUNVINI.
constexpr std::int32_t kMaxRuns = 10000;

// Some engine process shares a line end with this one.
bool shares_line_ends() {
  if (!LINETAB.allocated()) return false;
  // Rows scanned are limited by both the allocated bound and the available line count, so neither
  // is read past.
  const long long rows = std::min<long long>(LINETAB.ubound(1), NDAVAIL(nd::TLINES_TOTAL));
  // A table with no fourth column holds no line-end entries, so nothing is shared.
  if (LINETAB.ubound(2) < 4) return false;
  for (long long r = 1; r <= rows; ++r)
    if (LINETAB(r, 4) != 0) return true;
  return false;
}

// The optimum study repeats its best run in the last run; a study of one
// run has no earlier run to repeat and is a plain study.
bool optimum(std::int32_t OPT) { return OPT == 1 && NRUNS > 1; }

// The random generators draw from the study's seed; without an active
// set-up that seed is still 0, and they draw from seed 1.
std::int32_t& study_seed() {
  // Seed 0 becomes 1; MRUNSEED0 is set to 1 only if it is also still 0.
  if (MRUNSEED == 0) {
    MRUNSEED = 1;
    if (MRUNSEED0 == 0) MRUNSEED0 = 1;
  }
  return MRUNSEED;
}

// A variable number outside 1..6 has no held value: warned once per run.
bool valid_variable(std::int32_t K) { return mrun::valid_number(K, kMrunMaxVars, "variable"); }

std::int32_t position(std::int32_t NSTEP, std::int32_t NEVERY) {
  const std::int32_t every = std::max<std::int32_t>(NEVERY, 1);
  const std::int32_t steps = std::max<std::int32_t>(NSTEP, 1);
  // Zero-based step index that advances once every NEVERY runs and wraps after NSTEP steps; values
  // below 1 count as 1. Example: NEVERY=2, NSTEP=3, CURRUN=5 gives (4/2)%3 = 2.
  return ((CURRUN - 1) / every) % steps;
}

}  // namespace

void MRUNVINI(const std::int32_t& NREQ, const std::int32_t& ENABLE, const std::int32_t& SEED) {
  // A disabled component neither validates nor marks the set-up.
  if (ENABLE != 1) return;
  if (NREQ > kMaxRuns)
    mrun::fail(kVini, {"Too Many Multiple Runs! ", "Only Up To 10000 Runs Allowed!"});
  if (NREQ < 1)
    mrun::fail(kVini, {"Too Few Multiple Runs! ", mrun::join({"At Least 1 Run Required! ", std::to_string(NREQ), " given."})});
  // The remaining checks and the seed and run-count set-up happen only on the first step of the
  // first run.
  if (ISFIRSTSTEP && ISFIRSTRUN) {
    if (MASTERSLAVE == 2)
      mrun::fail(kVini, {"Multiple run / Optimum run component ",
                         "cannot be used in a project configured as a slave."});
    // The flag is set after these checks, so a second enabled component reaching this point in the
    // same first step fails here.
    if (mrun::S.setup)
      mrun::fail(kVini, {"Only 1 Multiple run / Optimum run component allowed! ",
                         "Disable non-active Multiple Runs!"});
    if (NRUNS > 1 && NRUNS != NREQ)
      mrun::fail(kVini, {"Number of runs entered in case property ",
                         "does not match with the required number of runs ",
                         "required by the Multiple run / Optimum run component."});
    if (shares_line_ends())
      mrun::fail(kVini, {"Multiple run / Optimum run component is not ",
                         "compatible in a project that is connected to other ",
                         "projects through KNI transmission lines or cables. ",
                         "Use the # runs in project setting or configure the ",
                         "projects as slaves to a master project."});
    std::int32_t seed = SEED;
    if (SEED == 0) {
      // A zero seed is replaced by whatever RANDSEED writes into the local copy.
      RANDSEED(seed);
    } else if (SEED < 0) {
      POSTWARN(MSGID1, MSGID2, 2, "Only Non-negative seed values allowed!");
      POSTWARN(MSGID1, MSGID2, -1, " Absolute value is taken instead.");
      // The largest negative seed has no 32-bit absolute value: the nearest.
      seed = SEED == INT32_MIN ? INT32_MAX : -SEED;
    }
    MRUNSEED0 = seed;
    MRUNSEED = seed;
    NRUNS = NREQ;
  }
  mrun::S.setup = true;
  // ISMULTIRUN is set only for studies of more than one run.
  if (NRUNS > 1) ISMULTIRUN = true;
}

std::int32_t MRUNVSTEP(const std::int32_t& NSTEP, const std::int32_t& NEVERY) {
  // One-based form of the position; with the example numbers above, run 5 gives 3.
  return position(NSTEP, NEVERY) + 1;
}

void MRUNVR(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& NSTEP, const std::int32_t& NEVERY,
            const std::int32_t& MODE, const double& A, const double& B, const double& CLIP,
            double& VALUE, std::string_view NAME) {
  // An invalid variable number returns with VALUE untouched and nothing recorded.
  if (!valid_variable(K)) return;
  const auto k = static_cast<std::size_t>(K);
  // A value is drawn only on the first step and then held, so it stays the same for the whole run.
  if (ISFIRSTSTEP) {
    if (optimum(OPT) && CURRUN == NRUNS) {
      VALUE = OPTVALR[k];
    } else if (MODE == 0) {
      // Here B is a per-step increment, not an upper bound: A=1, B=0.5 and position 2 give 2.0.
      VALUE = A + B * position(NSTEP, NEVERY);
    } else if (MODE == 1) {
      const double u = RANDUNI(study_seed());
      VALUE = A + u * (B - A);
    } else if (MODE == 3) {
      (void)RANDUNI(study_seed());
      const double g = RANDGAUSS(MRUNSEED, CLIP);
      // g=-1 maps to A, g=0 to the midpoint, and g=1 to B.
      VALUE = A + (1.0 + g) / 2.0 * (B - A);
    }
    // Modes other than 0, 1 and 3 keep the caller's VALUE, and that value is held as well.
    mrun::S.held_r[k] = VALUE;
  } else {
    VALUE = mrun::S.held_r[k];
  }
  if (ISLASTSTEP) {
    // The real generator records with type code 2; the integer one uses 1.
    mrun::record_field(OPT, OPTOUT, OPTMAX, -K, 2, NVAR, NOUT, NDIV, false, 0, VALUE, {}, NAME);
  }
}

void MRUNVI(const std::int32_t& OPT, const std::int32_t& OPTOUT, const std::int32_t& OPTMAX,
            const std::int32_t& K, const std::int32_t& NVAR, const std::int32_t& NOUT,
            const std::int32_t& NDIV, const std::int32_t& NSTEP, const std::int32_t& NEVERY,
            const std::int32_t& MODE, const std::int32_t& A, const std::int32_t& B,
            const double& CLIP, std::int32_t& VALUE, std::string_view NAME) {
  if (!valid_variable(K)) return;
  const auto k = static_cast<std::size_t>(K);
  // Integer sums held to the 32-bit range (a wrap would give a value far
  // outside A..B).
  auto clamp32 = [](long long v) {
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  };
  // The span is computed in 64 bits so that B-A cannot overflow; for example, A=-2e9 and B=2e9
  // give 4e9.
  const long long span = static_cast<long long>(B) - A;
  if (ISFIRSTSTEP) {
    if (optimum(OPT) && CURRUN == NRUNS) {
      VALUE = OPTVALI[k];
    } else if (MODE == 0) {
      // The product is formed in 64 bits and then clamped, as in the real mode 0, where B is the
      // increment.
      VALUE = clamp32(A + static_cast<long long>(B) * position(NSTEP, NEVERY));
    } else if (MODE == 1) {
      const double u = RANDUNI(study_seed());
      // The scaled span is rounded to the nearest integer before A is added.
      VALUE = clamp32(A + nint64(u * static_cast<double>(span)));
    } else if (MODE == 3) {
      (void)RANDUNI(study_seed());
      const double g = RANDGAUSS(MRUNSEED, CLIP);
      // Same mapping as the real mode 3, rounded and clamped.
      VALUE = clamp32(A + nint64((1.0 + g) / 2.0 * static_cast<double>(span)));
    }
    mrun::S.held_i[k] = VALUE;
  } else {
    VALUE = mrun::S.held_i[k];
  }
  if (ISLASTSTEP) {
    mrun::record_field(OPT, OPTOUT, OPTMAX, -K, 1, NVAR, NOUT, NDIV, false, VALUE, 0.0, {}, NAME);
  }
}

}  // namespace kalvo
