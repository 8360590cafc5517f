// The record formats of snapshot files, read back.
#include "snapshot/snap_reader.hpp"

#include <string>

#include "base/freeformat.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo::snap {

namespace {

// Only the space character counts as a blank; an empty or all-blank view gives an empty view. For
// example "  ab " gives a = 2, b = 3 and substr(2, 2) = "ab".
std::string_view trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

}  // namespace

// End of file stops through end_of_file() before any other status is checked, and any other status
// that is not Ok stops through bad(). Both never return, so LASTLINE is assigned only for a record
// that was read. The returned reference is line_ itself, which the next call overwrites.
const std::string& RecordReader::next() {
  const IoStatus st = read_line(unit_, line_);
  if (st == IoStatus::EndOfFile) end_of_file();
  if (st != IoStatus::Ok) bad();
  LASTLINE.assign(line_);
  return line_;
}

void RecordReader::blank() {
  if (!trim(next()).empty()) bad();
}

void RecordReader::label(std::string_view text) {
  if (trim(next()) != trim(text)) bad();
}

// The record must start with the trimmed text and then hold exactly one integer equal to n and
// nothing more. For example "PAGE" and " PAGE 3 " give got "PAGE 3", rest " 3" and token "3". No
// blank is needed between label and number, so "PAGE3" passes too.
void RecordReader::label(std::string_view text, std::int32_t n) {
  const std::string_view want = trim(text);
  const std::string_view got = trim(next());
  if (got.substr(0, want.size()) != want) bad();
  std::string rest(got.substr(want.size()));
  std::size_t at = 0;
  if (integer(token(rest, at)) != n) bad();
  if (rest.find_first_not_of(' ', at) != std::string::npos) bad();
}

// The value is the first blank-separated word; what follows it, trimmed, must equal the trimmed
// tag text.
void RecordReader::tag(std::int32_t& value, std::string_view text) {
  const std::string& r = next();
  std::size_t at = 0;
  value = integer(token(r, at));
  if (trim(std::string_view(r).substr(at)) != trim(text)) bad();
}

void RecordReader::tag(Logical& value, std::string_view text) {
  const std::string& r = next();
  std::size_t at = 0;
  value = logical(token(r, at));
  if (trim(std::string_view(r).substr(at)) != trim(text)) bad();
}

void RecordReader::item(std::int32_t& value) {
  const std::string& r = next();
  std::size_t at = 0;
  value = integer(token(r, at));
  if (r.find_first_not_of(' ', at) != std::string::npos) bad();
}

// Blanks from at are skipped, the word runs to the next blank or the record's end, and at moves
// past it. For example r = " 12 7" and at = 0 give "12" and at = 3.
std::string_view RecordReader::token(const std::string& r, std::size_t& at) const {
  const std::size_t a = r.find_first_not_of(' ', at);
  if (a == std::string::npos) bad();
  std::size_t b = r.find(' ', a);
  if (b == std::string::npos) b = r.size();
  at = b;
  return std::string_view(r).substr(a, b - a);
}

// A word holding a comma, slash or asterisk stops the run, as does a failed read.
double RecordReader::real(std::string_view v) const {
  double x = 0.0;
  if (v.find_first_of(",/*") != std::string_view::npos || !read_values(v, x).ok()) bad();
  return x;
}

std::int32_t RecordReader::integer(std::string_view v) const {
  std::int32_t i = 0;
  if (v.find_first_of(",/*") != std::string_view::npos || !read_values(v, i).ok()) bad();
  return i;
}

// Only the exact words T and F are taken.
Logical RecordReader::logical(std::string_view v) const {
  if (v == "T") return true;
  if (v == "F") return false;
  bad();
}

// The trimmed text must be at least 5 characters, as in "(1,2)". The real part lies between '('
// and the first comma, the imaginary part between that comma and ')'. For example "(1.5,-2)" has
// size 8 and comma 4, giving "1.5" and "-2".
std::complex<double> RecordReader::complex(std::string_view r) const {
  const std::string_view t = trim(r);
  const std::size_t comma = t.find(',');
  if (t.size() < 5 || t.front() != '(' || t.back() != ')' || comma == std::string_view::npos) bad();
  return {real(trim(t.substr(1, comma - 1))), real(trim(t.substr(comma + 1, t.size() - comma - 2)))};
}

// Exactly 48 characters are required: two 24-column fields, each trimmed and read as a real.
std::complex<double> RecordReader::pair(std::string_view r) const {
  if (r.size() != 48) bad();
  return {real(trim(r.substr(0, 24))), real(trim(r.substr(24, 24)))};
}

// end_of_file() and bad() post their text and then abort under routine_ passed through
// FixedText<12>.
void RecordReader::end_of_file() const {
  POSTMSG(0, 0, 2, 1, "Unexpected End_Of_File");
  ABORTRUN(FixedText<12>(routine_).view(), 1);
}

void RecordReader::bad() const {
  POSTMSG(0, 0, 2, 1, bad_text_);
  ABORTRUN(FixedText<12>(routine_).view(), 1);
}

// The text is kOutsideDimensions, the name, a blank and the value; "nodes" and 900 give
// "…dimensions: nodes 900". The abort is always under "READSNP     ", whatever routine_ holds.
void RecordReader::outside(std::string_view name, std::int64_t value) const {
  std::string text(kOutsideDimensions);
  text.append(name);
  text.push_back(' ');
  text.append(std::to_string(value));
  POSTMSG(0, 0, 2, 1, text);
  ABORTRUN("READSNP     ", 1);
}

}  // namespace kalvo::snap
