// The "TRANSFORMERS:" section: one record per transformer (a header line,
// one line per winding and, for a modelled core, four core-data lines), or a
// repeat record "888" that copies the transformer read last onto new nodes.
//
// Header: winding count N (negative: inverse inductances), core code K
// (1: modelled core) and the flag X (not 0: the winding lines give only the
// nodes; the matrices get placeholders until a model routine sets them).
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "input/data_lines.hpp"
#include "input/input_internal.hpp"
#include "input/page_map.hpp"
#include "input/section_io.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/nameplate.hpp"
#include "transformers/transformers.hpp"

namespace kalvo {

namespace {

using transformers::Kind;

constexpr std::string_view kDsmint = "DSMINT      ";
constexpr std::string_view kSection = "TRANSFORMERS:";
constexpr std::int32_t kRepeat = 888;
constexpr std::int32_t kCurvePoints = 10;

// Catalogue messages of the section.
enum Msg : int {
  kEndOfFile = 4,
  kBadLine = 24,
  kTooManyWindings = 25,
  kBadWindingCount = 26,
  kTooManyTrafos = 27,
  kNodeAboveCount = 28,
  kBadNodes = 29,
};

// What one call of DSMINT carries from record to record.
struct SectionState {
  std::int32_t page = 0;
  std::int32_t ss = 0;  // the subsystem last determined in the section
};

[[noreturn]] void message(int number, std::int32_t i1, std::int32_t i2 = 0) {
  OUTMSG(number, i1, i2, 0, 0.0, 0.0, number == kEndOfFile ? std::string_view() : LASTDATALINE().view());
  ABORTRUN(kDsmint, 1);  // not reached: the catalogue stops the run
}

// The next line of the record: a data line of the section, else the
// abrupt-end stop.
void next_record_line() {
  RDCMNT();
  if (SECTIONKEY != kSection || !input::last_rdcmnt().at_data)
    input::stop_with(kDsmint, 1, " Abrupt end of data in trafo section ");
}

// The stop of a failed read of a record line.
void check_read(const ReadResult& r, const SectionState& st) {
  if (r.ok()) return;
  if (r.status == ReadStatus::EndOfFile) message(kEndOfFile, 0);
  message(kBadLine, st.ss);
}

template <class... T>
void read_line_values(const SectionState& st, T&&... items) {
  check_read(read_values_unit(CURUNIT, std::forward<T>(items)...), st);
}

bool positive(double x) { return std::isfinite(x) && x > 0.0; }

// The subsystem of a winding's nodes; the stops of nodes in two subsystems
// and of a winding without any subsystem.
std::int32_t winding_subsystem(const SectionState& st, std::int32_t la, std::int32_t lb) {
  const std::int32_t sa = la != 0 ? SSNUM(st.page, la) : 0;
  const std::int32_t sb = lb != 0 ? SSNUM(st.page, lb) : 0;
  if (sa != 0 && sb != 0 && sa != sb) input::stop_with(kDsmint, 1, "Xfmr Nodes are in different SS:", sa, ":", sb);
  if (sa == 0 && sb == 0) input::stop_with(kDsmint, 1, "SS for the Xfmr Nodes are not defined.");
  return sa > sb ? sa : sb;
}

// The nodes of winding w of transformer n, checked against subsystem ss.
void set_winding_nodes(const SectionState& st, std::int32_t n, std::int32_t w, std::int32_t ga, std::int32_t gb) {
  const std::int32_t nb = NBUS(st.ss);
  if (ga > nb || gb > nb) message(kNodeAboveCount, st.ss);
  if (ga < 0 || gb < 0 || ga == gb || ga + gb == 0) message(kBadNodes, st.ss);
  TFNODEF(w, n) = ga;
  TFNODET(w, n) = gb;
}

// File transformer n under subsystem ss.
void file_transformer(std::int32_t n, std::int32_t ss, std::int32_t nwdg, std::int32_t core, bool sign) {
  NTRAFO(ss) += 1;
  TFNWDG(n) = nwdg;
  TFSAT(n) = core;
  TFSUBSYS(n) = sign ? -ss : ss;
}

std::int32_t next_transformer() {
  const std::int32_t n = NTRAFOS + 1;
  NTRAFOS = n;
  if (n > NDAVAIL(nd::TRAFOS)) message(kTooManyTrafos, NDAVAIL(nd::TRAFOS));
  if (n == 1) {
    transformers::reset_singular_warnings(NDAVAIL(nd::TRAFOS));
    transformers::forget_model_inputs(NDAVAIL(nd::TRAFOS));
  }
  return n;
}

// ---- Core data of a modelled core --------------------------------------

void warn_no_curve(std::int32_t n) {
  POSTWARN(0, 0, 1, "Saturation disabled in one transformer due to lack of data");
  input::say("WARNING: Transformer BH curve has no data");
  input::say("Saturation has been disabled. Trafo#", n);
}

void warn_unrealistic(std::int32_t n) {
  POSTWARN(0, 0, 1, "Some T/F B-H data points ignored due to being unrealistic");
  input::say("WARNING:Transformer BH curve has unrealistic");
  input::say("data points. Trafo#", n);
  input::say("Some points were ignored.");
}

// Leading points without a positive H dropped; points that would bend the
// curve upwards removed.
void clean_curve(std::int32_t n) {
  const transformers::CurveCleaning c = transformers::clean_bh_curve(n);
  if (c.no_data) {
    TSINT5(n) = 0;
    warn_no_curve(n);
    return;
  }
  if (c.unrealistic) warn_unrealistic(n);
}

// The four core-data lines of transformer n, the curve cleaned, the core's
// data checked and its unsaturated inverse inductances in TFWMAT4.
void read_core(const SectionState& st, std::int32_t n) {
  TFSAT(n) = 1;
  next_record_line();
  read_line_values(st, TSREAL9(n), TSREAL8(n), TSREAL7(n), TSREAL6(n), TSREAL5(n), TSREAL4(n), TSREAL2(n));
  next_record_line();
  read_line_values(st, TSREAL3(n), TSINT5(n));
  next_record_line();
  std::array<double, 2 * kCurvePoints> points{};
  read_line_values(st, std::span<double>(points));
  for (std::int32_t k = 1; k <= kCurvePoints; ++k) {
    TSBH2(k, n) = points[static_cast<std::size_t>(2 * k - 2)];
    TSBH1(k, n) = points[static_cast<std::size_t>(2 * k - 1)];
  }
  next_record_line();
  read_line_values(st, TSINT4(n), TSINT3(n), TSINT2(n));

  if (TSINT5(n) == 1) clean_curve(n);
  // The core step reads the curve as rising segments.
  if (TSINT5(n) == 1)
    for (std::int32_t k = 2; k <= kCurvePoints && TSBH1(k, n) > 0.0; ++k)
      if (!(TSBH1(k, n) > TSBH1(k - 1, n)) || !(TSBH2(k, n) > TSBH2(k - 1, n))) message(kBadLine, st.ss);

  // The configuration fixes the windings and branches; the permeances
  // need positive dimensions, turns factors and permeability, and the
  // curve segments a positive slope.
  const std::int32_t nw = TFNWDG(n);
  const std::int32_t code = TSINT2(n);
  const CoreShape shape = core_shape(code);
  if (shape.windings == 0 || nw != shape.windings || TSINT3(n) != shape.branches) message(kBadLine, st.ss);
  bool good = positive(TSREAL9(n)) && positive(TSREAL8(n)) && positive(TSREAL7(n)) && positive(TSREAL6(n)) &&
              positive(TSREAL3(n));
  if (code == 2) good = good && positive(TSREAL5(n)) && positive(TSREAL4(n));
  for (std::int32_t w = 1; w <= nw; ++w) good = good && positive(TSWDG5(w, n));
  if (!good) message(kBadLine, st.ss);

  if (CORE_SETUP(n, TFWMAT4)) {
    input::say("The magnetic circuit of transformer ", n, " is singular: check its permeances.");
    message(kBadLine, st.ss);
  }
}

// ---- Records ------------------------------------------------------------

// The values of winding line w of a record of kind `kind`.
void read_winding(const SectionState& st, Kind kind, bool nodes_only, std::int32_t n, std::int32_t nwdg,
                  std::int32_t w, std::int32_t& la, std::int32_t& lb) {
  la = 0;
  lb = 0;
  switch (kind) {
    case Kind::Saturable:
      read_line_values(st, la, lb, TSWDG5(w, n), TSWDG4(w, n));
      return;
    case Kind::Inverse:
      if (nodes_only) {
        read_line_values(st, la, lb);
        for (std::int32_t j = 1; j <= w; ++j) TFWMAT4(j, w) = j < w ? -1.0 : static_cast<double>(nwdg);
      } else {
        read_line_values(st, la, lb, std::span<double>(&TFWMAT4(1, w), static_cast<std::size_t>(w)));
      }
      return;
    case Kind::Inductance:
    case Kind::InverseResistance:
      if (nodes_only) {
        read_line_values(st, la, lb);
        const double off = kind == Kind::Inductance ? 350.8 : -1.0;
        const double own = kind == Kind::Inductance ? 350.7 : static_cast<double>(nwdg);
        for (std::int32_t j = 1; j <= w; ++j) {
          TFWORK(2 * j - 1) = 0.0;
          TFWORK(2 * j) = j < w ? off : own;
        }
      } else {
        read_line_values(st, la, lb, std::span<double>(TFWORK.data(), static_cast<std::size_t>(2 * w)));
      }
      return;
  }
}

void transformer_record(SectionState& st, std::int32_t count, std::int32_t core, std::int32_t flag) {
  Kind kind = Kind::Inductance;
  if (count == 0) message(kBadWindingCount, st.ss);
  if (core == 1) {
    kind = Kind::Saturable;
  } else if (count > 0) {
    kind = Kind::Inductance;
  } else if (core == 0) {
    kind = Kind::Inverse;
  } else if (core == -1) {
    kind = Kind::InverseResistance;
  } else {
    message(kBadLine, st.ss);
  }
  const bool sign = kind != Kind::Inductance;
  const std::int32_t nwdg = std::abs(count);
  const std::int32_t n = next_transformer();
  transformers::start_record();

  for (std::int32_t w = 1; w <= nwdg; ++w) {
    next_record_line();
    std::int32_t la = 0, lb = 0;
    read_winding(st, kind, flag != 0, n, nwdg, w, la, lb);
    std::int32_t ga = 0, gb = 0;
    KALVO_NODE(st.page, la, ga);
    KALVO_NODE(st.page, lb, gb);
    const std::int32_t ss = winding_subsystem(st, la, lb);
    if (w > 1 && ss != st.ss)
      input::stop_with(kDsmint, 1, "Xfmr Nodes are in different SS:", st.ss, ":", ss);
    st.ss = ss;
    if (w == 1) {
      if (nwdg > NDAVAIL(nd::WINDINGS)) message(kTooManyWindings, NDAVAIL(nd::WINDINGS), ss);
      file_transformer(n, ss, nwdg, core, sign);
    }
    set_winding_nodes(st, n, w, ga, gb);
    if (kind != Kind::Saturable && !transformers::fill_row(kind, n, w, nwdg)) message(kBadLine, st.ss);
  }
  if (kind == Kind::Saturable) {
    read_core(st, n);
    transformers::fill_saturable(n, nwdg);
  }
  if (!transformers::finish_record(kind == Kind::Inductance, n, st.ss)) message(kBadLine, st.ss);
}

// A copy of the transformer read last on the nodes of the record's lines.
void repeat_record(SectionState& st) {
  if (NTRAFOS == 0) message(kBadLine, st.ss);
  const std::int32_t m = NTRAFOS;
  // A modelled core's data are not copied: such a copy would be a core
  // without a circuit.
  if (TFSAT(m) == 1) message(kBadLine, std::abs(TFSUBSYS(m)));
  const std::int32_t n = next_transformer();
  const std::int32_t ss = std::abs(TFSUBSYS(m));
  const bool sign = TFSUBSYS(m) < 0;
  const bool inductance = !sign;
  const std::int32_t nwdg = TFNWDG(m);
  st.ss = ss;
  file_transformer(n, ss, nwdg, TFSAT(m), sign);
  for (std::int32_t w = 1; w <= nwdg; ++w) {
    next_record_line();
    std::int32_t la = 0, lb = 0;
    read_line_values(st, la, lb);
    std::int32_t ga = 0, gb = 0;
    KALVO_NODE(st.page, la, ga);
    KALVO_NODE(st.page, lb, gb);
    if (winding_subsystem(st, la, lb) != ss) message(kBadLine, ss);
    set_winding_nodes(st, n, w, ga, gb);
    transformers::repeat_row(inductance, n, w);
  }
  if (!transformers::finish_record(inductance, n, ss)) message(kBadLine, ss);
}

}  // namespace

void DSMINT(const std::int32_t& IBASE) {
  SectionState st;
  st.page = IBASE;
  for (;;) {
    RDCMNT();
    if (SECTIONKEY != kSection || !input::last_rdcmnt().at_data) return;
    std::int32_t count = 0, core = 0, flag = 0;
    read_line_values(st, count, core, flag);
    if (count == kRepeat) {
      repeat_record(st);
    } else {
      transformer_record(st, count, core, flag);
    }
  }
}

}  // namespace kalvo
