/*
 * Reports messages in two ways. POSTMSG sends one line either into a record on the front-end link
 * or, when there is no link, to the console behind a severity prefix. OUTMSG looks up the
 * catalogue row of a message number and, for numbers 1 to 40, prints a data-file error heading
 * first. It then expands the row's layout template from its three integers, two reals and text.
 * Last it ends as the row says: it returns, or it prints the terminating banners and stops the run
 * through ABORTRUN.
 */
#include "run/messages.hpp"

#include <cmath>
#include <string>

#include "base/format.hpp"
#include "base/nint.hpp"
#include "fnames.hpp"
#include "host/link.hpp"
#include "nd.hpp"
#include "run/fatal_stop.hpp"
#include "run/console.hpp"
#include "run/message_catalogue.hpp"
#include "s0.hpp"

namespace kalvo {

// ---------------------------------------------------------------------------
// Reporters

namespace {

// Only text going out on the link is cut to this length; console lines keep their full text.
constexpr std::size_t kMaxRecordText = 511;

// Any severity other than 1 or 2, such as 0 or 3, prints as information.
std::string_view severity_prefix(int isev) {
  if (isev == 2) return "***ERROR** ";
  if (isev == 1) return "***WARN*** ";
  return "***INFO*** ";
}

}  // namespace

// When connected, only a message's first line (MODE 1 or more) puts the header integers 14, ID1,
// ID2, ISEV and MODE into the record. Every line adds its text. The record is sent on MODE 1 or a
// negative MODE, so a first line of MODE 2 or more and its MODE 0 continuation lines collect in
// one pending record.
void POSTMSG(int ID1, int ID2, int ISEV, int MODE, std::string_view TEXT) {
  if (CONNECTED) {
    if (MODE >= 1) {
      FE_PUT_INT(0, 14);
      FE_PUT_INT(0, ID1);
      FE_PUT_INT(0, ID2);
      FE_PUT_INT(0, ISEV);
      FE_PUT_INT(0, MODE);
    }
    FE_PUT_STR(0, TEXT.substr(0, kMaxRecordText));
    if (MODE == 1 || MODE < 0) FE_SEND(0);
    return;
  }
  FreeLine line;
  line << severity_prefix(ISEV) << TEXT;
  // The tag goes only on a first line with ID1 positive: ID1 3 and ID2 7 append "[3:7]".
  if (MODE >= 1 && ID1 >= 1) line << "[" << ID1 << ":" << ID2 << "]";
  console_write(line.str());
}

void POSTWARN(int ID1, int ID2, int MODE, std::string_view TEXT) {
  POSTMSG(ID1, ID2, 1, MODE, TEXT);
}

FixedText<72> LASTDATALINE() { return LASTLINE; }

// ---------------------------------------------------------------------------
// Catalogue printer

namespace {

// Padded to twelve characters, like the other routine names passed to ABORTRUN.
constexpr std::string_view kName = "OUTMSG      ";

// Holds the values of one OUTMSG call as the template fields read them: {i1}..{i3} read i[0..2],
// and {r1}, {r2} read r[0..1].
struct Args {
  int i[3];
  double r[2];
  FixedText<72> text;
};

// Nearest integer of a real for an integer field; asterisks when it has no
// integer value that fits.
std::string nint_field(double x, int w, int m) {
  // With width 6, an infinity or NaN prints "******". A finite value is rounded by nint64 and then
  // formatted by fmt_i.
  if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(w), '*');
  return fmt_i(nint64(x), w, m);
}

// Parses "w" or "0w" of an integer field: width and minimum digits.
void int_width(std::string_view s, int& w, int& m) {
  // "05" gives w 5 and m 5, so the value is zero-filled to five digits. "5" gives w 5 and m 1. A
  // lone "0" is not taken as a zero flag.
  const bool zeros = s.size() > 1 && s[0] == '0';
  w = std::stoi(std::string(s));
  m = zeros ? w : 1;
}

// Expands one field of a layout template.
std::string field(std::string_view f, const Args& a) {
  // A field is "name" or "name:width". Without a colon, the width text is empty.
  const std::size_t colon = f.find(':');
  const std::string_view name = f.substr(0, colon);
  const std::string_view width_text = colon == std::string_view::npos ? std::string_view() : f.substr(colon + 1);
  if (name == "text") {
    if (width_text.empty()) return std::string(a.text.view());
    const auto n = static_cast<std::size_t>(std::stoi(std::string(width_text)));
    return std::string(a.text.view().substr(0, n));
  }
  // The digit picks the argument: "i2:4" prints I2 in four columns.
  if (name.size() == 2 && name[0] == 'i') {
    int w = 0, m = 0;
    int_width(width_text, w, m);
    return fmt_i(a.i[name[1] - '1'], w, m);
  }
  // Prints R1 as a rounded integer field, for example "{r1n:6}".
  if (name == "r1n") {
    int w = 0, m = 0;
    int_width(width_text, w, m);
    return nint_field(a.r[0], w, m);
  }
  // A width such as "F10.3" gives kind F, width 10 and 3 decimals. Any kind letter other than F
  // uses fmt_g.
  if (name.size() == 2 && name[0] == 'r') {
    const double x = a.r[name[1] - '1'];
    const char kind = width_text[0];
    const std::size_t dot = width_text.find('.');
    const int w = std::stoi(std::string(width_text.substr(1, dot - 1)));
    const int d = std::stoi(std::string(width_text.substr(dot + 1)));
    return kind == 'F' ? fmt_f(x, w, d) : fmt_g(x, w, d);
  }
  // An unknown field name expands to nothing.
  return std::string();
}

// Prints the NDAVAIL value of each listed ND number. The labels of ND10 and ND27..30 are two
// characters shorter because their values are two columns wider, so the descriptions stay aligned.
// A blank line follows ND8 and ND30.
void dimension_table() {
  struct Dim {
    int nd;
    const char* label;
    int width;
    const char* text;
  };
  static constexpr Dim kDims[] = {
      {1, "    ND1     ", 4, "    # of Nodes Per Subsystem                "},
      {2, "    ND2     ", 4, "    # of Subsystems                         "},
      {3, "    ND3     ", 4, "    # of Windings Per Transformer           "},
      {4, "    ND4     ", 4, "    # of Transformers                       "},
      {5, "    ND5     ", 4, "    # of Phases or Modes Per T-line         "},
      {6, "    ND6     ", 4, "    # of T-lines and Cables                 "},
      {8, "    ND8     ", 4, "    # of Pole/Zeroes for tline Curve Fit    "},
      {10, "    ND10  ", 6, "    # of Stor Locations (STOR)              "},
      {13, "    ND13    ", 4, "    # of OGB Output Channels                "},
      {27, "    ND27  ", 6, "    # of Logical Stor Locations (STORL)     "},
      {28, "    ND28  ", 6, "    # of Integer Stor Locations (STORI)     "},
      {29, "    ND29  ", 6, "    # of Real    Stor Locations (STORF)     "},
      {30, "    ND30  ", 6, "    # of Complex Stor Locations (STORC)     "},
  };
  console_write("");
  console_write(" **** KALVO IS CURRENTLY DIMENSIONED AS FOLLOWS: ****");
  console_write("");
  console_write(" VARIABLE   CURRENT         DIMENSIONED                     ");
  console_write("   NAME      VALUE           QUANTITY                       ");
  console_write(std::string(62, ' '));
  for (const Dim& d : kDims) {
    std::string line = d.label;
    line += fmt_i(NDAVAIL(d.nd), d.width);
    line += d.text;
    console_write(line);
    if (d.nd == 8 || d.nd == 30) console_write("");
  }
  console_write(" IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN");
  console_write(" YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER ORVEN SCRIPT");
  console_write(" DIRECTIVES.");
}

// Writes the lines of a layout template.
void write_layout(std::string_view layout, const Args& a) {
  // Lines are split at '\n'. A last line without '\n' is still printed, and a layout ending in
  // '\n' prints a final empty line.
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = layout.find('\n', start);
    const std::string_view tl = layout.substr(start, nl == std::string_view::npos ? nl : nl - start);
    // A line made up only of "{DIMS}" is replaced by the whole dimension table.
    if (tl == "{DIMS}") {
      dimension_table();
    } else {
      std::string line;
      std::size_t p = 0;
      while (p < tl.size()) {
        const std::size_t open = tl.find('{', p);
        if (open == std::string_view::npos) {
          line.append(tl.substr(p));
          break;
        }
        line.append(tl.substr(p, open - p));
        // Fields are the plain text between braces; there is no nesting or escape.
        const std::size_t close = tl.find('}', open);
        line += field(tl.substr(open + 1, close - open - 1), a);
        p = close + 1;
      }
      console_write(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// ABORTRUN stops the run, so callers never continue past this call.
[[noreturn]] void terminating_end() {
  console_write("");
  console_write(" **** EXECUTION TERMINATING  ****");
  console_write("");
  ABORTRUN(kName, 0);
}

[[noreturn]] void offending_end(const Args& a) {
  console_write("");
  console_write(" **** THE OFFENDING LINE IN THE DATA FILE IS: ****");
  console_write(a.text.view());
  console_write("");
  console_write("");
  terminating_end();
}

}  // namespace

void OUTMSG(int MSGNO, int I1, int I2, int I3, double R1, double R2, std::string_view TEXT) {
  const Args a{{I1, I2, I3}, {R1, R2}, FixedText<72>(TEXT)};
  const CatalogueRow* row = find_catalogue_row(MSGNO);
  if (row == nullptr) {
    console_write(" **** MESSAGE NUMBER " + std::to_string(MSGNO) +
                       " IS NOT IN THE MESSAGE CATALOGUE ****");
    return;
  }
  // This heading comes before the row's own lines whatever ending the row has.
  if (MSGNO >= 1 && MSGNO <= 40) {
    console_write("");
    console_write(" **** ERROR IN READING OF DATA FILE!  ****");
  }
  if (row->layout != nullptr) write_layout(row->layout, a);
  // The Terminate, Offending and Dimensions cases need no break, because the functions they call
  // never return.
  switch (row->ending) {
    case CatalogueEnding::Plain:
      return;
    case CatalogueEnding::Continue:
      console_write("");
      console_write(" **** EXECUTION CONTINUING ****");
      console_write("");
      return;
    case CatalogueEnding::Terminate:
      terminating_end();
    case CatalogueEnding::Offending:
      offending_end(a);
    // Order of output: the banner, then the dimension table, then the offending line, then the
    // terminating banner.
    case CatalogueEnding::Dimensions:
      console_write("");
      console_write(" **** DIMENSIONING EXCEEDED! ****");
      console_write("");
      console_write("");
      dimension_table();
      offending_end(a);
  }
}

}  // namespace kalvo
