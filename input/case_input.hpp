#pragma once
// Case data input: the whole case of a run started from the case files.

namespace kalvo {

// Reads the map file named by STARTFNAME, its sections and every page file.
// Every error is fatal.
void READDATA();

}  // namespace kalvo
