#pragma once
// A file written aside under a temporary name takes the place of its target
// so that a power loss leaves under the target's name either the old file or
// the whole new one, never a name that points to data the disk did not get:
//
// 1. the temporary file's data is flushed to the disk (fsync);
// 2. it is renamed to the target;
// 3. the folder holding the target is flushed, so that the new name is on
//    the disk as well.
//
// A failure leaves nothing that looks complete and is not: the temporary
// file is removed. When only the folder could not be flushed, the new file
// is whole and its data on the disk; it keeps its name (a power loss may
// still bring back the folder as it was before the rename, with the old
// file or none, but never a name on data the disk did not get).
//
// Header only: the record-file plug-in, built apart from the engine, shares
// it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kalvo {

// The step of replace_file that failed.
enum class ReplaceStep {
  Done,         // nothing failed
  Flush,        // the temporary file could not be opened or flushed
  Rename,       // the rename
  FlushFolder,  // the folder could not be opened or flushed after the rename
};

struct ReplaceResult {
  ReplaceStep step = ReplaceStep::Done;
  int error = 0;  // the system's error number of the failed step
  bool ok() const { return step == ReplaceStep::Done; }
};

namespace durable_detail {

// Flushes the file or folder open on fd to the disk; 0 or the error number.
inline int flush_fd(int fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

// Opens `path` with `flags` and flushes it; 0 or the error number.
inline int flush_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  // A file that may be written but not read.
  if (fd < 0 && errno == EACCES && (flags & O_DIRECTORY) == 0) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = flush_fd(fd);
  // A close that reports a failure after a good fsync lost nothing the fsync
  // did not already put on the disk.
  ::close(fd);
  return e;
}

// The folder that holds `path`: "." for a name without a folder.
inline std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace durable_detail

// Puts `part` (written whole and closed) in the place of `target`, as told
// at the top of this file.
inline ReplaceResult replace_file(const std::string& part, const std::string& target) {
  ReplaceResult r;
  int e = durable_detail::flush_path(part, O_RDONLY);
  if (e != 0) {
    std::remove(part.c_str());
    r.step = ReplaceStep::Flush;
    r.error = e;
    return r;
  }
  if (std::rename(part.c_str(), target.c_str()) != 0) {
    r.error = errno;
    std::remove(part.c_str());
    r.step = ReplaceStep::Rename;
    return r;
  }
  e = durable_detail::flush_path(durable_detail::folder_of(target), O_RDONLY | O_DIRECTORY);
  if (e != 0) {
    r.step = ReplaceStep::FlushFolder;
    r.error = e;
  }
  return r;
}

}  // namespace kalvo
