// Evaluation of a pole-residue model of a square complex matrix read from a
// text file: Y(S) = D + sum over the poles k of R(., ., k) / (S - pole k).
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "run/fatal_stop.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"
#include "storage/storage_internal.hpp"

namespace kalvo {

namespace {

// Reads the model file record by record. Each value stands first on a record
// of its own (free format: blank records are passed over, anything after the
// first value is ignored).
class ModelFile {
 public:
  explicit ModelFile(std::string name) : name_(std::move(name)), in_(name_) {
    // fail() does not return, so a file that cannot be opened ends the run here.
    if (!in_) fail("Cannot open pole-residue file: " + name_);
  }

  // Consumes one record whatever it holds, blank ones included, unlike next_token(), which passes
  // blank records over. End of file is fatal.
  void skip_record() {
    std::string line;
    if (!std::getline(in_, line)) fail("Unexpected end of pole-residue file: " + name_);
    ++line_no_;
  }

  double real_value() {
    const std::string tok = next_token();
    std::string t = tok;
    // Exponent letters D and d become E, so "1.5D-3" reads as 1.5E-3. The whole token must
    // convert, and an ERANGE result is rejected.
    for (char& c : t)
      if (c == 'D' || c == 'd') c = 'E';
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || errno == ERANGE) bad_value(tok);
    return v;
  }

  long long int_value() {
    const std::string tok = next_token();
    errno = 0;
    char* end = nullptr;
    // Decimal only; the whole token must be digits with an optional sign, and ERANGE is rejected.
    const long long v = std::strtoll(tok.c_str(), &end, 10);
    if (end == tok.c_str() || *end != '\0' || errno == ERANGE) bad_value(tok);
    return v;
  }

  [[noreturn]] void fail(const std::string& text) {
    storage::console_line("RATEVAL: " + text);
    ABORTRUN("RATEVAL", 0);
  }

 private:
  std::string next_token() {
    std::string line;
    for (;;) {
      if (!std::getline(in_, line)) fail("Unexpected end of pole-residue file: " + name_);
      ++line_no_;
      // A trailing carriage return is dropped, so files with CR LF endings read the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t b = line.find_first_not_of(" \t,");
      if (b == std::string::npos) continue;
      std::size_t e = line.find_first_of(" \t,/", b);
      // e equals b only when the first non-separator character is '/', so a record starting with
      // '/' counts as a bad value: ",  /x" reports "/".
      if (e == b) bad_value(line.substr(b, 1));
      return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    }
  }

  [[noreturn]] void bad_value(const std::string& tok) {
    fail("Bad value \"" + tok + "\" in line " + std::to_string(line_no_) + " of pole-residue file: " + name_);
  }

  std::string name_;
  std::ifstream in_;
  long long line_no_ = 0;
};

}  // namespace

void RATEVAL(const FixedText<36>& FNAME, Array<Complex, 2>& Y, const Complex& S, const std::int32_t& N) {
  // A negative N acts as 0: no column is read, p stays 0 and Y becomes 0 by 0 after the four
  // skipped records.
  const std::int64_t n = N < 0 ? 0 : N;
  ModelFile file(FNAME.str());
  for (int r = 0; r < 4; ++r) file.skip_record();

  std::int64_t p = 0;
  std::vector<double> d;
  std::vector<Complex> residues;  // R(i, j, k) at (i-1) + n*((j-1) + n*(k-1))
  std::vector<Complex> poles;
  try {
    // reserve_bytes and checked_bytes throw std::bad_alloc for D and for Y when memory or the
    // limit is short, as does assign; the catch reports and stops.
    storage::reserve_bytes(storage::checked_bytes({n, n}, sizeof(double) + sizeof(Complex)));
    d.assign(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t j = 1; j <= n; ++j) {
      const long long pj = file.int_value();
      // Column 1's pole count sizes the residues, and every later column must repeat it. Each
      // column lists its poles again, but only column 1's are kept.
      if (j == 1) {
        if (pj < 0) file.fail("Negative pole count in pole-residue file: " + FNAME.str());
        p = pj;
        const std::size_t bytes = storage::checked_bytes({n, n, p}, sizeof(Complex));
        storage::reserve_bytes(bytes);
        residues.assign(static_cast<std::size_t>(n * n * p), Complex{});
        poles.assign(static_cast<std::size_t>(p), Complex{});
      } else if (pj != p) {
        file.fail("Pole count of column " + std::to_string(j) + " differs from column 1 in pole-residue file: " +
                  FNAME.str());
      }
      for (std::int64_t k = 1; k <= p; ++k) {
        const double pre = file.real_value();
        const double pim = file.real_value();
        if (j == 1) poles[static_cast<std::size_t>(k - 1)] = Complex(pre, pim);
        for (std::int64_t i = 1; i <= n; ++i) {
          const double rre = file.real_value();
          const double rim = file.real_value();
          residues[static_cast<std::size_t>((i - 1) + n * ((j - 1) + n * (k - 1)))] = Complex(rre, rim);
        }
      }
    }
    // D is read row by row (j varies fastest) but stored column-major at (i-1) + n*(j-1).
    for (std::int64_t i = 1; i <= n; ++i)
      for (std::int64_t j = 1; j <= n; ++j) d[static_cast<std::size_t>((i - 1) + n * (j - 1))] = file.real_value();

    // Y is replaced only after the whole model is read and held.
    Y.release();
    Y.allocate(n, n);
  } catch (const std::bad_alloc&) {
    storage::out_of_memory("RATEVAL", "the pole-residue model");
  }

  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) Y(i, j) = Complex(d[static_cast<std::size_t>((i - 1) + n * (j - 1))], 0.0);
  // For residue 1 and S - pole = 2i: re = 0, im = -2, mag2 = 4, giving -0.5i, which is 1 / (2i).
  for (std::int64_t k = 1; k <= p; ++k) {
    const Complex den = S - poles[static_cast<std::size_t>(k - 1)];
    const double mag2 = den.real() * den.real() + den.imag() * den.imag();
    for (std::int64_t j = 1; j <= n; ++j) {
      for (std::int64_t i = 1; i <= n; ++i) {
        const Complex r = residues[static_cast<std::size_t>((i - 1) + n * ((j - 1) + n * (k - 1)))];
        // R times the conjugate of (S - pole), divided by its squared magnitude.
        const double re = r.real() * den.real() + r.imag() * den.imag();
        const double im = r.imag() * den.real() - r.real() * den.imag();
        Y(i, j) = Complex(Y(i, j).real() + re / mag2, Y(i, j).imag() + im / mag2);
      }
    }
  }
}

}  // namespace kalvo
