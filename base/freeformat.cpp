#include "base/freeformat.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "base/units.hpp"

namespace kalvo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_plain_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

// ---- Conversion of one value text ----

bool parse_int(std::string_view t, std::int32_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (!is_digit(t[k])) return false;
  }
  std::int64_t v = 0;
  for (std::size_t k = i; k < t.size(); ++k) {
    v = v * 10 + (t[k] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// Checks the real forms of the case files and rewrites them in the form
// std::from_chars takes: [-]digits[.digits][e[-]digits].
bool parse_real(std::string_view t, double& out) {
  std::string n;
  n.reserve(t.size() + 2);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') n.push_back('-');
    ++i;
  }
  int int_digits = 0, frac_digits = 0;
  int first_nonzero = -1;  // position among all mantissa digits
  int mantissa_pos = 0;
  for (; i < t.size() && is_digit(t[i]); ++i, ++int_digits, ++mantissa_pos) {
    if (first_nonzero < 0 && t[i] != '0') first_nonzero = mantissa_pos;
    n.push_back(t[i]);
  }
  if (i < t.size() && t[i] == '.') {
    n.push_back('.');
    ++i;
    for (; i < t.size() && is_digit(t[i]); ++i, ++frac_digits, ++mantissa_pos) {
      if (first_nonzero < 0 && t[i] != '0') first_nonzero = mantissa_pos;
      n.push_back(t[i]);
    }
  }
  if (int_digits + frac_digits == 0) return false;
  long long exponent = 0;
  if (i < t.size()) {
    const char c = t[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    n.push_back('e');
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      eneg = t[i] == '-';
      if (eneg) n.push_back('-');
      ++i;
    }
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
      if (!is_digit(t[i])) return false;
      n.push_back(t[i]);
      if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (eneg) exponent = -exponent;
  }
  double v = 0.0;
  const auto res = std::from_chars(n.data(), n.data() + n.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large is a bad value; too small to be represented is zero.
    if (first_nonzero < 0) return false;
    const long long lead = (int_digits - first_nonzero - 1) + exponent;
    if (lead >= 0) return false;
    out = n[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  if (res.ec != std::errc() || res.ptr != n.data() + n.size()) return false;
  out = v;
  return true;
}

bool parse_logical(std::string_view t, Logical& out) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '.') ++i;
  if (i == t.size()) return false;
  const char c = t[i];
  if (c == 'T' || c == 't') {
    out = LTRUE;
  } else if (c == 'F' || c == 'f') {
    out = LFALSE;
  } else {
    return false;
  }
  return true;
}

void assign_text(char* buf, std::size_t len, std::string_view v) {
  const std::size_t n = v.size() < len ? v.size() : len;
  if (n > 0) std::memcpy(buf, v.data(), n);
  std::memset(buf + n, ' ', len - n);
}

// ---- One value of the list ----

struct Token {
  enum class Type { Null, Plain, Quoted, Complex } type = Type::Null;
  std::string text;      // plain or quoted value
  std::string re, im;    // parts of a complex value
  long long repeat = 1;  // copies still to hand out
};

// Stores a token's value in one element; false when it does not fit.
bool store(const Token& tok, const ListItem& item, std::size_t index) {
  using Kind = ListItem::Kind;
  using Type = Token::Type;
  void* p = item.element(index);
  switch (tok.type) {
    case Type::Null:
      return true;
    case Type::Complex: {
      if (item.kind() != Kind::Complex) return false;
      double re = 0.0, im = 0.0;
      if (!parse_real(tok.re, re) || !parse_real(tok.im, im)) return false;
      *static_cast<std::complex<double>*>(p) = {re, im};
      return true;
    }
    case Type::Quoted:
    case Type::Plain:
      break;
  }
  switch (item.kind()) {
    case Kind::Text:
      assign_text(static_cast<char*>(p), item.text_length(), tok.text);
      return true;
    case Kind::String:
      *static_cast<std::string*>(p) = tok.text;
      return true;
    case Kind::Int:
      return tok.type == Type::Plain && parse_int(tok.text, *static_cast<std::int32_t*>(p));
    case Kind::Real:
      return tok.type == Type::Plain && parse_real(tok.text, *static_cast<double*>(p));
    case Kind::Logical:
      return tok.type == Type::Plain && parse_logical(tok.text, *static_cast<Logical*>(p));
    case Kind::Complex:
      return false;
  }
  return false;
}

// Walks the characters of the list: one record (text mode) or the lines of
// a unit, where the end of a line acts as a blank.
class ListReader {
 public:
  explicit ListReader(std::string_view record) : rec_(record), unit_(-1), have_record_(true) {}
  explicit ListReader(int unit) : unit_(unit), have_record_(false) {}

  ReadResult read(std::span<const ListItem> items);

 private:
  bool at_eor() const { return pos_ >= rec_.size(); }
  char cur() const { return rec_[pos_]; }

  // Takes the next line of the unit as the record.
  ReadStatus next_record() {
    if (unit_ < 0) return ReadStatus::EndOfFile;
    const IoStatus s = read_line(unit_, line_);
    if (s == IoStatus::EndOfFile) return ReadStatus::EndOfFile;
    if (s != IoStatus::Ok) return ReadStatus::ReadError;
    rec_ = line_;
    pos_ = 0;
    have_record_ = true;
    return ReadStatus::Ok;
  }

  void skip_blanks_in_record() {
    while (!at_eor() && is_blank(cur())) ++pos_;
  }

  // Skips blanks and line ends up to the next character of the list.
  ReadStatus skip_blanks() {
    for (;;) {
      if (have_record_) {
        skip_blanks_in_record();
        if (!at_eor()) return ReadStatus::Ok;
      }
      const ReadStatus s = next_record();
      if (s != ReadStatus::Ok) return s;
    }
  }

  ReadStatus read_token(ListItem::Kind kind, Token& tok);
  ReadStatus read_quoted(Token& tok);
  ReadStatus read_complex(Token& tok);
  std::string_view take_until(bool (*stop)(char)) {
    const std::size_t b = pos_;
    while (!at_eor() && !stop(cur())) ++pos_;
    return rec_.substr(b, pos_ - b);
  }

  std::string_view rec_;
  std::string line_;
  std::size_t pos_ = 0;
  int unit_;
  bool have_record_;
};

// Reads one value (with its repeat count) starting at the current
// character, which is not a blank, a comma or a slash.
ReadStatus ListReader::read_token(ListItem::Kind kind, Token& tok) {
  tok = Token();
  // A repeat count: digits directly followed by "*".
  std::size_t k = pos_;
  while (k < rec_.size() && is_digit(rec_[k])) ++k;
  if (k > pos_ && k < rec_.size() && rec_[k] == '*') {
    long long r = 0;
    for (std::size_t i = pos_; i < k; ++i) {
      r = r * 10 + (rec_[i] - '0');
      if (r > 1000000000LL) return ReadStatus::BadValue;
    }
    if (r < 1) return ReadStatus::BadValue;
    tok.repeat = r;
    pos_ = k + 1;
    if (at_eor() || ends_plain_value(cur())) return ReadStatus::Ok;  // r empty values
  }
  const char c = cur();
  if (c == '\'' || c == '"') return read_quoted(tok);
  if (c == '(' && kind != ListItem::Kind::Text && kind != ListItem::Kind::String) {
    return read_complex(tok);
  }
  tok.type = Token::Type::Plain;
  tok.text = take_until(ends_plain_value);
  return ReadStatus::Ok;
}

// A quoted text; a doubled quote stands for one. In a unit the text may go
// on over the next line.
ReadStatus ListReader::read_quoted(Token& tok) {
  const char q = cur();
  ++pos_;
  tok.type = Token::Type::Quoted;
  for (;;) {
    if (at_eor()) {
      const ReadStatus s = next_record();
      if (s != ReadStatus::Ok) return s;
      continue;
    }
    const char c = cur();
    ++pos_;
    if (c != q) {
      tok.text.push_back(c);
      continue;
    }
    if (!at_eor() && cur() == q) {
      tok.text.push_back(q);
      ++pos_;
      continue;
    }
    break;
  }
  if (!at_eor() && !ends_plain_value(cur())) return ReadStatus::BadValue;
  return ReadStatus::Ok;
}

// "(re, im)": blanks (and in a unit, line ends) may stand around the parts.
ReadStatus ListReader::read_complex(Token& tok) {
  tok.type = Token::Type::Complex;
  ++pos_;  // "("
  auto part_end = [](char c) { return is_blank(c) || c == ',' || c == ')' || c == '/'; };
  ReadStatus s = skip_blanks();
  if (s != ReadStatus::Ok) return s;
  tok.re = take_until(part_end);
  if ((s = skip_blanks()) != ReadStatus::Ok) return s;
  if (cur() != ',') return ReadStatus::BadValue;
  ++pos_;
  if ((s = skip_blanks()) != ReadStatus::Ok) return s;
  tok.im = take_until(part_end);
  if ((s = skip_blanks()) != ReadStatus::Ok) return s;
  if (cur() != ')') return ReadStatus::BadValue;
  ++pos_;
  if (tok.re.empty() || tok.im.empty()) return ReadStatus::BadValue;
  if (!at_eor() && !ends_plain_value(cur())) return ReadStatus::BadValue;
  return ReadStatus::Ok;
}

ReadResult ListReader::read(std::span<const ListItem> items) {
  std::size_t total = 0;
  for (const ListItem& it : items) total += it.count();
  if (total == 0) {
    // An empty list still takes one line of a unit.
    if (unit_ >= 0) {
      const ReadStatus s = next_record();
      if (s != ReadStatus::Ok) return {s, 1};
    }
    return {};
  }

  // How the last value ended: nothing read yet, blanks (or a line end), or
  // a comma. A comma after a comma, or first of all, is an empty value.
  enum class Sep { Start, Blank, Comma } prev = Sep::Start;
  Token tok;
  long long left = 0;  // copies of tok still to hand out
  int number = 0;
  for (const ListItem& item : items) {
    for (std::size_t e = 0; e < item.count(); ++e) {
      ++number;
      while (left == 0) {
        const ReadStatus s = skip_blanks();
        if (s != ReadStatus::Ok) return {s, number};
        const char c = cur();
        if (c == '/') return {};  // the rest keeps its values
        if (c == ',') {
          ++pos_;
          if (prev == Sep::Blank) {
            prev = Sep::Comma;  // blanks and one comma make one separator
            continue;
          }
          prev = Sep::Comma;
          tok = Token();
          left = 1;
          break;
        }
        const ReadStatus t = read_token(item.kind(), tok);
        if (t != ReadStatus::Ok) return {t, number};
        left = tok.repeat;
        // The separator after the value, within its line.
        skip_blanks_in_record();
        if (!at_eor() && cur() == ',') {
          ++pos_;
          prev = Sep::Comma;
        } else {
          prev = Sep::Blank;
        }
      }
      if (!store(tok, item, e)) return {ReadStatus::BadValue, number};
      --left;
    }
  }
  return {};
}

}  // namespace

void* ListItem::element(std::size_t i) const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<std::int32_t*>(ptr_) + i;
    case Kind::Real:
      return static_cast<double*>(ptr_) + i;
    case Kind::Logical:
      return static_cast<Logical*>(ptr_) + i;
    case Kind::Complex:
      return static_cast<std::complex<double>*>(ptr_) + i;
    case Kind::String:
      return static_cast<std::string*>(ptr_) + i;
    case Kind::Text:
      return static_cast<char*>(ptr_) + i * stride_;
  }
  return ptr_;
}

const char* read_status_text(ReadStatus s) {
  switch (s) {
    case ReadStatus::Ok:
      return "ok";
    case ReadStatus::EndOfFile:
      return "end of file";
    case ReadStatus::BadValue:
      return "bad value";
    case ReadStatus::ReadError:
      return "read error";
  }
  return "read error";
}

ReadResult read_list(std::string_view record, std::span<const ListItem> items) {
  return ListReader(record).read(items);
}
ReadResult read_list(std::string_view record, std::initializer_list<ListItem> items) {
  return read_list(record, std::span<const ListItem>(items.begin(), items.size()));
}
ReadResult read_list_unit(int unit, std::span<const ListItem> items) {
  return ListReader(unit).read(items);
}
ReadResult read_list_unit(int unit, std::initializer_list<ListItem> items) {
  return read_list_unit(unit, std::span<const ListItem>(items.begin(), items.size()));
}

}  // namespace kalvo
