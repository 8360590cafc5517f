#pragma once
// Fixed-length blank-padded text, the form in which names, data lines and
// keys travel between engine routines. Trimmed and terminated only at the
// boundary to the host layer.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kalvo {

// Length of s without its trailing blanks.
inline std::size_t len_trim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return n;
}
inline std::string_view trim_right(std::string_view s) { return s.substr(0, len_trim(s)); }

template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t length = N;

  FixedText() { std::fill(buf_, buf_ + N, ' '); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit from text on purpose
  FixedText(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }

  // Copies s, cut at N characters or padded with blanks to N.
  void assign(std::string_view s) {
    std::size_t n = std::min(N, s.size());
    if (n > 0) std::memcpy(buf_, s.data(), n);  // an empty view may hold no pointer
    std::fill(buf_ + n, buf_ + N, ' ');
  }
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    assign(s ? std::string_view(s) : std::string_view());
    return *this;
  }
  void clear() { std::fill(buf_, buf_ + N, ' '); }

  char& operator[](std::size_t i) { return buf_[i]; }        // zero-based
  char operator[](std::size_t i) const { return buf_[i]; }   // zero-based
  char* data() { return buf_; }
  const char* data() const { return buf_; }
  constexpr std::size_t size() const { return N; }

  std::string_view view() const { return std::string_view(buf_, N); }
  std::string_view trimmed() const { return trim_right(view()); }
  std::string str() const { return std::string(trimmed()); }
  std::size_t len_trim() const { return kalvo::len_trim(view()); }
  bool blank() const { return len_trim() == 0; }

  // Blank-padded comparison, as between texts of different lengths.
  friend bool operator==(const FixedText& a, std::string_view b) {
    return a.trimmed() == trim_right(b);
  }
  friend bool operator==(const FixedText& a, const char* b) {
    return a.trimmed() == trim_right(b ? std::string_view(b) : std::string_view());
  }
  friend bool operator==(const FixedText& a, const std::string& b) {
    return a.trimmed() == trim_right(b);
  }
  friend bool operator==(const FixedText& a, const FixedText& b) {
    return a.trimmed() == b.trimmed();
  }

 private:
  char buf_[N];
};

}  // namespace kalvo
