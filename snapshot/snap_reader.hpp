#pragma once
// The reading side of the snapshot record formats (snapshot/snap_records.hpp):
// the reader takes back exactly the records the writer wrote, one record for
// each, in the same order, so that the block code of the writer serves the
// reader too. Every record must hold what its format puts there: a label
// its text, an array write its values (as many per record as the format
// takes, one blank record for an empty write). A file that ends early or
// holds anything else stops the run ("Unexpected End_Of_File" or the
// reader's read-error text) under the routine name given; a count or index
// that the engine's arrays cannot hold stops it with "Snapshot file holds a
// value outside the case's dimensions: " and the name and value.

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"
#include "snapshot/snap_records.hpp"

namespace kalvo::snap {

class RecordReader {
 public:
  static constexpr bool kReading = true;
  RecordReader(int unit, std::string_view routine,
               std::string_view bad_text = "Error while reading data from line:")
      : unit_(unit), routine_(routine), bad_text_(bad_text) {}

  int unit() const { return unit_; }
  bool ok() const { return true; }

  // The next record (the run stops at the end of the file).
  const std::string& next();
  // A record with nothing on it.
  void blank();
  // A label record: its text (leading and trailing blanks aside) and, in the
  // second form, a number after it.
  void label(std::string_view text);
  void label(std::string_view text, std::int32_t n);
  // A value-tag line: the value, the tag text after it.
  void tag(std::int32_t& value, std::string_view text);
  void tag(Logical& value, std::string_view text);
  // A free-form record of one integer.
  void item(std::int32_t& value);

  template <class Get>
  void reals(std::int64_t count, Get&& get) {
    rows(count, kRealsPerRecord, [&](std::int64_t k, std::string_view v) { get(k) = real(v); });
  }
  template <class Get>
  void wide_reals(std::int64_t count, Get&& get) {
    reals_in(count, kWideRealsPerRecord, get);
  }
  template <class Get>
  void ints(std::int64_t count, Get&& get) {
    rows(count, kIntsPerRecord, [&](std::int64_t k, std::string_view v) { get(k) = integer(v); });
  }
  template <class Get>
  void logicals(std::int64_t count, Get&& get) {
    rows(count, kLogicalsPerRecord, [&](std::int64_t k, std::string_view v) { get(k) = logical(v); });
  }
  // Values of one free-form record (integers, reals or logicals as get
  // gives them).
  template <class Get>
  void line_of(std::int64_t count, Get&& get) {
    rows(count, count > 0 ? count : 1, [&](std::int64_t k, std::string_view v) {
      auto& x = get(k);
      using T = std::remove_cvref_t<decltype(x)>;
      if constexpr (std::is_same_v<T, double>) {
        x = real(v);
      } else if constexpr (std::is_same_v<T, std::int32_t>) {
        x = integer(v);
      } else {
        x = logical(v);
      }
    });
  }
  template <class Get>
  void flags(std::int64_t count, Get&& get) {
    line_of(count, get);
  }
  // Digit rows: 255 single digits to a record.
  template <class Get>
  void digits(std::int64_t count, Get&& get) {
    if (count <= 0) {
      blank();
      return;
    }
    for (std::int64_t k = 1; k <= count;) {
      const std::string& r = next();
      const std::int64_t n = count - k + 1 < kDigitsPerRecord ? count - k + 1 : kDigitsPerRecord;
      if (static_cast<std::int64_t>(r.size()) != n) bad();
      for (std::int64_t i = 0; i < n; ++i, ++k) {
        const char c = r[static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') bad();
        get(k) = c - '0';
      }
    }
  }
  // One complex value to a record, " (re,im)".
  template <class Get>
  void complexes(std::int64_t count, Get&& get) {
    if (count <= 0) {
      blank();
      return;
    }
    for (std::int64_t k = 1; k <= count; ++k) get(k) = complex(next());
  }
  // One complex value to a record, two fields of 24 columns.
  template <class Get>
  void pairs(std::int64_t count, Get&& get) {
    if (count <= 0) {
      blank();
      return;
    }
    for (std::int64_t k = 1; k <= count; ++k) get(k) = pair(next());
  }
  // A name line: the whole record after its first column, trailing blanks
  // aside (a name may hold blanks, commas and slashes).
  template <std::size_t N>
  void name(FixedText<N>& text) {
    const std::string& r = next();
    if (r.empty() || r[0] != ' ') bad();
    text.assign(std::string_view(r).substr(1));
  }

  // The stops of the reader.
  [[noreturn]] void end_of_file() const;
  [[noreturn]] void bad() const;
  [[noreturn]] void outside(std::string_view name, std::int64_t value) const;

 private:
  // count values in records of at most per values; put(k, text) takes value k.
  template <class Put>
  void rows(std::int64_t count, std::int64_t per, Put&& put) {
    if (count <= 0) {
      blank();
      return;
    }
    for (std::int64_t k = 1; k <= count;) {
      const std::string& r = next();
      const std::int64_t n = count - k + 1 < per ? count - k + 1 : per;
      std::size_t at = 0;
      for (std::int64_t i = 0; i < n; ++i, ++k) put(k, token(r, at));
      if (r.find_first_not_of(' ', at) != std::string::npos) bad();
    }
  }
  template <class Get>
  void reals_in(std::int64_t count, std::int64_t per, Get& get) {
    rows(count, per, [&](std::int64_t k, std::string_view v) { get(k) = real(v); });
  }
  // The next blank-separated word of r from position at (the run stops when
  // there is none).
  std::string_view token(const std::string& r, std::size_t& at) const;
  double real(std::string_view v) const;
  std::int32_t integer(std::string_view v) const;
  Logical logical(std::string_view v) const;
  std::complex<double> complex(std::string_view r) const;
  std::complex<double> pair(std::string_view r) const;

  int unit_;
  std::string_view routine_;
  std::string_view bad_text_;
  std::string line_;
};

inline void label(RecordReader& rec, std::string_view text) { rec.label(text); }
inline void label(RecordReader& rec, std::string_view text, std::int32_t n) { rec.label(text, n); }

// The message of a value from the file that the case's arrays cannot hold.
inline constexpr std::string_view kOutsideDimensions =
    "Snapshot file holds a value outside the case's dimensions: ";

// Checks of the values read back that name positions in other arrays
// (snapshot/snap_read_checks.cpp). Each follows the routines that use the
// values later and stops the run through rec.outside() at the first value
// that would index outside an array or name something the case does not
// have.
//   check_map            the node map, page subsystems, radio links and
//                        channel lists (after the map information);
//   check_pages          the node map, block by block, by the pages of the
//                        case's map file (whose blocks fit the node map);
//   check_page_block     the block of the node map that one page of the
//                        case takes, entries first .. first + count - 1
//                        (by what the block tells of the page's kind when
//                        check_pages did not run: pages_checked(false));
//   check_element_sizes  the orders and records of the ideal elements (as
//                        they are read; elements and rows are the counts
//                        the file gave);
//   check_factor_lists   the factor pattern of subsystem ss, whose entries
//                        are columns 1..order;
//   check_branches       the branch ends, owners and the records they name,
//                        and the data of the switches of subsystem ss;
//   check_elements       the nodes and branches the ideal elements name
//                        (once every subsystem is read);
//   check_lines          the line table and the state of every line as
//                        the line solution walks them;
//   check_harmonics      the subsystems, branches and nodes of the
//                        harmonic-solution table.
void check_map(const RecordReader& rec);
// A page of the map file: the subsystem and the node count of its entry;
// for a page spread over subsystems (subsystem 0), the subsystem of each
// node.
struct Page {
  std::int32_t subsystem = 0;
  std::int32_t nodes = 0;
  std::vector<std::int32_t> node_subsystems;
};
void check_pages(const RecordReader& rec, std::span<const Page> pages);
// Whether the last read checked the node map by the pages of the map file.
void pages_checked(bool checked);
void check_page_block(const RecordReader& rec, std::int64_t first, std::int64_t count);
void check_element_sizes(const RecordReader& rec, std::int32_t elements, std::int32_t rows);
void check_factor_lists(const RecordReader& rec, std::int32_t ss, std::int32_t order);
void check_branches(const RecordReader& rec, std::int32_t ss);
void check_elements(const RecordReader& rec, std::int32_t elements);
void check_lines(const RecordReader& rec);
void check_harmonics(const RecordReader& rec);

}  // namespace kalvo::snap
