#pragma once
// The fatal jump point: a fatal stop anywhere in the engine throws FatalStop,
// which carries the exit status to the launcher. Destructors run on the way
// out, so files are flushed and closed.

#include <exception>

namespace kalvo {

class FatalStop : public std::exception {
 public:
  // status: the status the launcher prints (2000 + message number when
  // connected, 2000 for the fatal-stop service); the process exit code
  // follows the launcher's rules.
  explicit FatalStop(int status) : status_(status) {}
  int status() const noexcept { return status_; }
  const char* what() const noexcept override { return "fatal stop"; }

 private:
  int status_;
};

}  // namespace kalvo
