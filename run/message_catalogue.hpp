#pragma once
// The table of numbered console messages printed by OUTMSG.

#include <span>

namespace kalvo {

// How a message ends after its own lines.
enum class CatalogueEnding {
  Plain,       // nothing; returns
  Continue,    // "**** EXECUTION CONTINUING ****"; returns
  Terminate,   // "**** EXECUTION TERMINATING  ****"; the run stops
  Offending,   // the offending data line, then terminating
  Dimensions,  // "DIMENSIONING EXCEEDED", the dimension table, then offending
};

struct CatalogueRow {
  int first;              // first message number of the row
  int last;               // last message number sharing the row
  CatalogueEnding ending;
  const char* layout;     // the message's own lines; null when it has none
};

std::span<const CatalogueRow> catalogue_rows();
// The row of a message number, null when the catalogue has none.
const CatalogueRow* find_catalogue_row(int msgno);

}  // namespace kalvo
