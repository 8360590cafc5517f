#pragma once
// The console start-up dialogue of a run without a front end (DIALOG is
// declared in run/startup.hpp): the questions, the count of bad answers and
// the map-file name check.
//
// Answers are read from the console input unit INPUTUNIT by the free-format
// rules; an empty line is passed over; the end of the input keeps the
// question's preset. Three bad answers are tolerated for the whole dialogue
// (the third restarts it with every default, after the "last chance"
// message); the fourth ends the run with message 402.

#include "base/logical.hpp"

namespace kalvo {

// Counts one bad answer and prints the complaint (101, then 102, or 402 and
// the fatal stop from the fourth on).
void BADANSWER();
// A STARTFNAME ending in ".dat" or ".dta" (the first such place among
// positions 1 to 31) is taken as the map file: those four characters become
// ".map", with the two lines that say so.
void CHKMAPNAME();

// The dialogue asked for one snapshot but gave no valid time for it: the
// snapshot is taken at the last step of the run (the time-step loop fixes
// TSNAPNEXT when the run's length is known).
inline Logical SNAPATEND = false;

}  // namespace kalvo
