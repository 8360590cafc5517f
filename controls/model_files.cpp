/*
 * Keeps the list g_units of input units opened for component models. open gives a built name to
 * OPENFIL1, and the unit it opens becomes CURUNIT. Units are closed one at a time by close, or all
 * at once at the end of a run, and each time CURUNIT is lowered past the closed units at the top.
 * The record readers share one static line buffer, so last_line returns whatever the latest of
 * read_record, skip_line or skip_comments read, and each of them overwrites it.
 */
#include "controls/model_files.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.hpp"
#include "base/units.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

// Units opened by models and not closed yet.
std::vector<std::int32_t> g_units;

// The line buffer of the record reads; it keeps its capacity.
std::string& line_buffer() {
  // Built once, on first use; reserving 512 characters up front lets ordinary data lines be read
  // without growing the buffer.
  static std::string line = [] {
    std::string s;
    s.reserve(512);
    return s;
  }();
  return line;
}

// CURUNIT down past the units at the top of the stack that are closed.
void lower_counter() {
  while (CURUNIT >= kFirstCaseUnit && !unit_is_open(CURUNIT)) --CURUNIT;
}

}  // namespace

void CLOSE_MODEL_FILES() {
  for (const std::int32_t u : g_units) close_unit(u);
  const bool any = !g_units.empty();
  g_units.clear();
  // Lowering only once, after every unit is closed, lets units opened out of stack order come down
  // together; with no model unit listed, CURUNIT is left alone.
  if (any) lower_counter();
}

namespace model_files {

std::string build_name(std::string_view NAME, std::int32_t pathflag, std::string_view routine, bool check) {
  const std::string_view name = trim_right(NAME);
  // 69 for a relative name leaves room for the three characters of "../" within 72; with CHECK
  // false, a 70-character name under flag 0 becomes 73 characters and loses its last character in
  // the cut below.
  const std::size_t limit = pathflag == 0 ? 69 : 72;
  if (name.size() > limit && check) {
    POSTMSG(MSGID1, MSGID2, 2, 1, "Name of the file is too long");
    ABORTRUN(routine, 0);
  }
  std::string built;
  if (pathflag == 0) built = "../";
  built += name;
  if (built.size() > 72) built.resize(72);
  return built;
}

std::int32_t open(const std::string& built) {
  // Set before OPENFIL1, which is passed only the mode.
  DATAFNAME = FIRSTWORD(Line72(built));
  const std::int32_t mode = 1;  // an existing file, for reading; another
                                // unit may be reading it too
  OPENFIL1(mode);
  // OPENFIL1 has moved CURUNIT to the unit it opened, so the unit is read from CURUNIT right after
  // the call.
  const std::int32_t unit = CURUNIT;
  // Removing the unit before appending it keeps each unit listed once, even when a unit still in
  // the list is handed out again.
  g_units.erase(std::remove(g_units.begin(), g_units.end(), unit), g_units.end());
  g_units.push_back(unit);
  return unit;
}

void close(std::int32_t unit) {
  const auto it = std::find(g_units.begin(), g_units.end(), unit);
  // Any unit not opened through open is left as it is, and CURUNIT is not lowered for it.
  if (it == g_units.end()) return;
  g_units.erase(it);
  close_unit(unit);
  lower_counter();
}

bool holds(std::int32_t unit) {
  // A unit still listed here but closed by other code counts as not held.
  return unit_is_open(unit) && std::find(g_units.begin(), g_units.end(), unit) != g_units.end();
}

int open_count() { return static_cast<int>(g_units.size()); }

Rec read_record(std::int32_t unit, double* values, std::int32_t count) {
  std::string& line = line_buffer();
  std::int32_t next = 0;
  for (;;) {
    const IoStatus io = read_line(unit, line);
    // Short means some values of this record were already stored on earlier lines; End means none
    // were.
    if (io == IoStatus::EndOfFile) return next == 0 ? Rec::End : Rec::Short;
    if (io != IoStatus::Ok) return Rec::ReadError;
    const ListItem items[] = {ListItem(std::span<double>(values + next, static_cast<std::size_t>(count - next)))};
    const ReadResult r = read_list(line, std::span<const ListItem>(items, 1));
    if (r.ok()) return Rec::Ok;
    if (r.status == ReadStatus::EndOfFile) {
      // The line ended first: the record goes on on the next line.
      next += r.item - 1;
      continue;
    }
    return r.status == ReadStatus::BadValue ? Rec::Bad : Rec::ReadError;
  }
}

Rec skip_line(std::int32_t unit) {
  const IoStatus io = read_line(unit, line_buffer());
  if (io == IoStatus::EndOfFile) return Rec::End;
  return io == IoStatus::Ok ? Rec::Ok : Rec::ReadError;
}

Rec skip_comments(std::int32_t unit) {
  std::string& line = line_buffer();
  for (;;) {
    const IoStatus io = read_line(unit, line);
    if (io == IoStatus::EndOfFile) return Rec::End;
    if (io != IoStatus::Ok) return Rec::ReadError;
    LASTLINE = Line72(line);
    const Line72 word = FIRSTWORD(LASTLINE);
    // A blank line gives an empty first word, which shows as a blank first column.
    if (word[0] == ' ' || word[0] == '!' || word[0] == '/') continue;
    // Stepping back lets the next read_record or skip_line read this line again; LASTLINE keeps
    // its 72-column copy.
    backspace_unit(unit);
    return Rec::Ok;
  }
}

const std::string& last_line() { return line_buffer(); }

}  // namespace model_files
}  // namespace kalvo
