// The record formats and number forms of snapshot files.
#include "snapshot/snap_records.hpp"

#include "base/format.hpp"
#include "base/units.hpp"

namespace kalvo::snap {

// All three forms are 24 columns with 16 digits. put_general and put_exponent differ only in g
// against e form, and put_header leaves off the last argument.
void put_general(std::string& out, double x) { put_g(out, x, 24, 16, 3); }
void put_exponent(std::string& out, double x) { put_e(out, x, 24, 16, 3); }
void put_header(std::string& out, double x) { put_g(out, x, 24, 16); }

// A failed write only clears ok_, and later writes still go ahead.
void RecordWriter::line(std::string_view text) {
  if (write_line(unit_, text) != IoStatus::Ok) ok_ = false;
}

// A record is a blank, the value, then the text as given. The text must start with a blank, or the
// reader's token() takes value and text as one word.
void RecordWriter::tag(std::int32_t value, std::string_view text) {
  buf_.assign(1, ' ');
  buf_.append(std::to_string(value));
  buf_.append(text);
  line(buf_);
}

void RecordWriter::tag(Logical value, std::string_view text) {
  buf_.assign(1, ' ');
  buf_.push_back(value ? 'T' : 'F');
  buf_.append(text);
  line(buf_);
}

// The text is cut or blank-padded to kNameLength after one leading blank, which the reader's
// name() skips.
void RecordWriter::name(std::string_view text) {
  buf_.assign(1, ' ');
  buf_.append(text.substr(0, kNameLength));
  buf_.resize(1 + kNameLength, ' ');
  line(buf_);
}

void RecordWriter::put_int11(std::int32_t v) { put_i(buf_, v, 11); }

// Appends " (re,im)" in general form, the shape the reader's complex() parses after trimming.
void RecordWriter::put_complex(std::complex<double> z) {
  buf_.append(" (");
  put_general(buf_, z.real());
  buf_.push_back(',');
  put_general(buf_, z.imag());
  buf_.push_back(')');
}

}  // namespace kalvo::snap
