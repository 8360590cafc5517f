// Transformers of any number N >= 2 of coupled windings: TF_NWDG from
// nameplate data, N_WDG_TF_CFG from a configuration file of pairwise
// leakages (type 1) or of the inductance matrix (type 2), optionally with
// winding resistances.
//
// Configuration file: comment lines (as the case files have them) may stand
// before block 1 and before the flag line. Block 1 holds one value per line
// (type 1: X12, X13, .., X1N, X23, ..; type 2: the lower triangle of L by
// rows); then an integer flag, and when it is not 0, N records of which
// record j holds j values (row j of a lower-triangular resistance matrix,
// possibly over several lines) and only the last, the diagonal, is used.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s4.hpp"
#include "input/data_lines.hpp"
#include "input/section_io.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/nameplate.hpp"

namespace kalvo {

namespace {

constexpr double kTiny = 1e-32;
constexpr std::string_view kCfg = "N_WDG_TF_CFG";

// Grow-once work storage: a model called at every step allocates nothing
// after its first call.
struct NWork {
  std::vector<double> gam, xp, r, a;
  void fit(std::int32_t n) {
    const auto un = static_cast<std::size_t>(n);
    if (gam.size() < un * un) {
      gam.assign(un * un, 0.0);
      a.assign(un * un, 0.0);
    }
    if (xp.size() < un * un) xp.assign(un * un, 0.0);
    if (r.size() < un) r.assign(un, 0.0);
  }
};
NWork g_work;

void check_winding_room(std::string_view routine, std::int32_t n) {
  if (n <= NDAVAIL(nd::WINDINGS)) return;
  std::string text(routine);
  text += ": ";
  text += std::to_string(n);
  text += " windings exceed the WINDINGS dimension ";
  text += std::to_string(NDAVAIL(nd::WINDINGS));
  text += '.';
  POSTMSG(MSGID1, MSGID2, 2, 1, text);
  ABORTRUN(routine, 0);
}

// True when a line is one that the case-data line reader passes over: "C"
// or "c" in column 1, no word, or a first word beginning with "!" or "/".
bool comment_line(const Line72& line) {
  if (line[0] == 'C' || line[0] == 'c') return true;
  const Line72 word = FIRSTWORD(line);
  const std::string_view w = word.trimmed();
  return w.empty() || w.front() == '!' || w.front() == '/';
}

// The configuration file being read, and what its reading replaced.
class ConfigFile {
 public:
  explicit ConfigFile(std::string_view file) {
    name_ = std::string(file.substr(0, std::min<std::size_t>(file.size(), 72)));
    while (!name_.empty() && name_.back() == ' ') name_.pop_back();
    saved_name_ = DATAFNAME;
    DATAFNAME = Line72(name_);
    OPENFILE();
    unit_ = CURUNIT;
    saved_key_ = SECTIONKEY;
  }

  // Passes over comment lines up to the next data line; the end of the
  // file or a control or key line there is a reading fault.
  void to_data_line() {
    const long long mark = input::unit_mark();
    Line72 line;
    for (;;) {
      const IoStatus st = read_line(unit_, line);
      if (st != IoStatus::Ok) fault();
      if (!comment_line(line)) break;
    }
    input::back_to_mark(mark);
    const Line72 word = FIRSTWORD(line);
    if (ISKEYLINE(word) || word == "ENDPAGE" || word == "ENDCASE" || word.view().substr(0, 7) == "ENDFILE" ||
        word == "INCLUDE")
      fault();
    RDCMNT();
  }

  template <class... T>
  void read(T&&... items) {
    const ReadResult r = read_values_unit(unit_, std::forward<T>(items)...);
    if (!r.ok()) fault();
  }

  // The unit closed, the data-file name and the section key restored.
  void close() {
    while (CURUNIT >= unit_) CLOSEUNIT();
    DATAFNAME = saved_name_;
    SECTIONKEY = saved_key_;
  }

  [[noreturn]] void fault() {
    close();
    POSTMSG(MSGID1, MSGID2, 2, 2, "Unexpected error in reading file ");
    POSTMSG(MSGID1, MSGID2, 2, -1, name_);
    ABORTRUN(kCfg, 0);
  }

 private:
  std::string name_;
  Line72 saved_name_;
  Line72 saved_key_;
  std::int32_t unit_ = 0;
};

}  // namespace

void TF_NWDG(const std::int32_t& ITF, const std::int32_t& N, const double& MVA, const double& F,
             const double* XP, const double* CU, const double* V, const double& /*IM*/) {
  const std::int32_t n = N;
  check_winding_room("TF_NWDG", n);
  transformers::check_model_transformer("TF_NWDG", ITF, n);
  bool failed = false;
  const auto fault = [&](bool bad, std::string_view text) {
    if (!bad) return;
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    failed = true;
  };
  fault(MVA < kTiny, "Unrealistic Transformer MVA Rating.");
  bool low_v = false;
  for (std::int32_t k = 0; k < n; ++k) low_v = low_v || V[k] < kTiny;
  fault(low_v, "Unrealistic Transformer Voltage Rating.");
  bool low_x = false;
  for (std::int32_t k = 0; k < n * (n - 1) / 2; ++k) low_x = low_x || XP[k] < kTiny;
  fault(low_x, "Unrealistic Transformer Leakage Value.");
  if (failed) ABORTRUN("TF_NWDG", 0);

  g_work.fit(n);
  double* R = g_work.r.data();
  for (std::int32_t k = 0; k < n; ++k) {
    const double I = MVA / V[k];
    R[k] = CU[k] > 0.0 ? MVA * CU[k] / (I * I) : 0.0;
  }
  double* gam = g_work.gam.data();
  TF_LEAKINV(N, F, MVA, XP, V, gam);
  for (std::int32_t k = 1; k <= n; ++k)
    for (std::int32_t r = 1; r <= 2 * n; ++r) {
      if (r % 2 == 1)
        TFPARM(r, k) = r == 2 * k - 1 ? R[k - 1] : 0.0;
      else
        TFPARM(r, k) = gam[static_cast<std::size_t>((k - 1) * n + (r / 2 - 1))];
    }
  TRANSFORMER(ITF, 1);
}

void N_WDG_TF_CFG(const std::int32_t& ITF1, const std::int32_t& ITF2, const std::int32_t& ITF3,
                  const std::int32_t& TYPE, const std::int32_t& N, const double& F, const double& MVA,
                  const double* V, std::string_view FILE) {
  const std::int32_t n = N;
  // 1. Checks.
  bool failed = false;
  const auto fault = [&](bool bad, std::string_view text) {
    if (!bad) return;
    POSTMSG(MSGID1, MSGID2, 2, 1, text);
    failed = true;
  };
  fault(TYPE != 1 && TYPE != 2, "Unexpected transformer type");
  fault(n < 2, "Number of windings should be more than 1");
  if (TYPE == 1) {
    fault(MVA < 1e-6, "Unrealistically low rated MVA specified");
    double vmin = n >= 1 ? V[0] : 0.0;
    for (std::int32_t k = 1; k < n; ++k) vmin = std::min(vmin, V[k]);
    fault(n >= 1 && vmin < 1e-6, "Unrealistically low rated voltage specified in the input vector");
    fault(F < 1e-6, "Unrealistically low rated frequency specified");
  }
  if (failed) ABORTRUN(kCfg, 0);
  check_winding_room(kCfg, n);
  transformers::check_model_transformer(kCfg, ITF1, n);
  if (ITF2 != 0) transformers::check_model_transformer(kCfg, ITF2, n);
  if (ITF3 != 0) transformers::check_model_transformer(kCfg, ITF3, n);

  g_work.fit(n);
  const auto un = static_cast<std::size_t>(n);
  double* A = g_work.a.data();
  const auto a = [&](std::int32_t i, std::int32_t j) -> double& {
    return A[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)];
  };
  double* XP = g_work.xp.data();
  double* R = g_work.r.data();
  for (std::size_t q = 0; q < un * un; ++q) A[q] = 0.0;

  // 2. - 5. The file.
  ConfigFile cfg(FILE);
  cfg.to_data_line();
  if (TYPE == 1) {
    for (std::int32_t i = 1; i <= n - 1; ++i)
      for (std::int32_t j = i + 1; j <= n; ++j) cfg.read(a(j, i));
    std::size_t p = 0;
    for (std::int32_t j = 2; j <= n; ++j)
      for (std::int32_t i = 1; i < j; ++i) XP[p++] = a(j, i);
  } else {
    for (std::int32_t i = 1; i <= n; ++i) {
      for (std::int32_t j = 1; j < i; ++j) {
        cfg.read(a(i, j));
        a(j, i) = a(i, j);
      }
      cfg.read(a(i, i));
    }
  }
  cfg.to_data_line();
  for (std::int32_t k = 0; k < n; ++k) R[k] = 0.0;
  std::int32_t flag = 0;
  cfg.read(flag);
  if (flag != 0) {
    std::vector<double> record(un, 0.0);
    for (std::int32_t j = 1; j <= n; ++j) {
      cfg.read(std::span<double>(record.data(), static_cast<std::size_t>(j)));
      R[j - 1] = record[static_cast<std::size_t>(j - 1)];
    }
  }
  cfg.close();

  // 6. - 7.
  TFPARM.fill(0.0);
  if (TYPE == 1) {
    double* gam = g_work.gam.data();
    TF_LEAKINV(N, F, MVA, XP, V, gam);
    for (std::int32_t k = 1; k <= n; ++k) {
      for (std::int32_t j = 1; j <= k; ++j)
        TFPARM(2 * j, k) = gam[static_cast<std::size_t>(k - 1) * un + static_cast<std::size_t>(j - 1)];
      TFPARM(2 * k - 1, k) = R[k - 1] * V[k - 1] * V[k - 1] / MVA;
    }
  } else {
    for (std::int32_t k = 1; k <= n; ++k) {
      for (std::int32_t j = 1; j <= k; ++j) TFPARM(2 * j, k) = a(j, k);
      TFPARM(2 * k - 1, k) = R[k - 1];
    }
  }
  // 8.
  TRANSFORMER(ITF1, TYPE);
  if (ITF2 != 0) TRANSFORMER(ITF2, TYPE);
  if (ITF3 != 0) TRANSFORMER(ITF3, TYPE);
}

}  // namespace kalvo
