#pragma once
// The fatal-stop service and the end-of-run request.

#include <cstdint>
#include <string_view>

namespace kalvo {

// NAME: the routine name (12 characters, blank-padded); ICODE: the context
// code 0..3 (1 last data line and data file, 2 last data line and map or
// snapshot file, 3 both file names). Prints the banner, then:
// connected, tells the front end that the run was aborted and raises the
// fatal message of the message table; unconnected, releases all storage.
// Does not return: throws FatalStop(2000) to the launcher.
[[noreturn]] void ABORTRUN(std::string_view NAME, int ICODE);

// Stop requested by a user-written routine.
[[noreturn]] void KALVO_STOP();

// Request to end the current run (MODE 0) or the simulation (MODE 1) after
// the next step. Clears the message tags first.
void ENDRUNREQ(std::int32_t MODE);
// ENDRUNREQ without clearing the message tags.
void ENDRUNREQ_KEEP(std::int32_t MODE);

// Releases all storage in the order FREESTORAGE, FREEMETERS, FREEMATRICES.
void RELEASE_ALL_STORAGE();
// Observer of that release, for tests: called with each routine's name just
// before the routine runs. Null in normal runs.
inline void (*RELEASE_TRACE)(std::string_view name) = nullptr;

}  // namespace kalvo
