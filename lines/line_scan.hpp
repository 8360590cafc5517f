#pragma once
// The dimension pre-scan of the line sections, run by the "DIMENSIONS:"
// reader before anything is allocated.

namespace kalvo {

// Scans one "TLINES:" or "GLOBAL_TLINES:" section of the current input unit
// (entered with SECTIONKEY holding the key, the unit after the key line) and
// the line-constants files it names, counts the lines and their storage and
// writes the line entries of ND. Returns when the line reader has met
// another key: a section without entries leaves that key read; otherwise the
// unit is stepped back over the line that ended the section, so that the
// caller's next read meets it again. Divides travel times by DELT, which
// must be positive.
void SCTLINE();
// Sets the running line counters of the scan to 0 (before the case is
// scanned again on a later run).
void TLINE_CLR();

}  // namespace kalvo
