#pragma once
// Sampled-data file sources: a text file of one header line and records of
// N values (N 1..11) played back as the run advances, linearly
// interpolated between records, read as time passes and never loaded whole.
//
// MODE 1: the records are 1/FS seconds apart. MODE 0: the first value of
// each record is its time (only the differences count; the first record is
// played at time 0); times may not fall, and two records at one time are a
// step, the second played from that time on. Other modes: the spacing of
// the first two records, kept, which must be above 0. ENDMODE after the
// last record: 0 hold it, 1 play the file again (interpolating from the
// last record back to the first over the last spacing), 2 extrapolate along
// the last two records (whose times must differ); any other value stops
// the run when the data end. FILEREAD_T adds a start time TSTART (in force
// when above 1e-4 DELT): before it the output is the first record (BEFORE
// non-zero) or 0; its first record must hold N values.
//
// Storage: STORI 3 words (unit, records read, open-again flag: 1 open again
// at the next call, -1 the data have ended and the last record is held),
// STORF 35 words (sampling period, time of the next record, the previous
// record, the next record, a saved copy of the next record; 11 values
// each). On the first step of a run from the case files the file is opened,
// read as far as its second record and closed; the next call opens it anew
// past those records and keeps it open until the last step. A run from a
// snapshot opens it on its first step and skips the header and as many
// records as the snapshot's record count.

#include <cstdint>
#include <string_view>

namespace kalvo {

inline constexpr std::int32_t kFileReadInts = 3;
inline constexpr std::int32_t kFileReadWords = 35;

void FILEREAD(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
              const std::int32_t& MODE, const std::int32_t& ENDMODE, const double& FS, double* Y);

void FILEREAD_T(std::string_view NAME, const std::int32_t& PATHFLAG, const std::int32_t& N,
                const std::int32_t& MODE, const std::int32_t& ENDMODE, const std::int32_t& BEFORE,
                const double& FS, const double& TSTART, double* Y);

}  // namespace kalvo
