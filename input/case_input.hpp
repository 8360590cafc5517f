#pragma once
// Case data input: the whole case of a run started from the case files.

namespace kalvo {

// Reads the map file named by STARTFNAME, its sections and every page file.
// Every error is fatal.
void READDATA();

namespace input {
// The case-file reader's presets of the run parameters before the case is
// read: TITLE, SECTIONKEY, DELT, PRINT, FINTIM, the plot limits, the counts
// of the map, the message tags, and MAPSNAPFNAME and DATAFNAME from
// STARTFNAME.
void case_file_presets();
}  // namespace input

}  // namespace kalvo
