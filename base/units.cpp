#include "base/units.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace kalvo {

namespace {

constexpr std::size_t kChunk = 65536;

// The last write, flush or close that lost data: its file and the system's
// reason.
IoFailure g_last_failure;

// One open unit: a file of ours or a stream attached by a caller.
class Unit {
 public:
  virtual ~Unit() = default;
  virtual IoStatus read_line(std::string& line) = 0;
  virtual IoStatus write_line(std::string_view text) = 0;
  virtual IoStatus rewind() = 0;
  virtual IoStatus backspace() = 0;
  virtual IoStatus flush() = 0;
  // Flushes and releases the file; Error when data written was lost.
  virtual IoStatus close() = 0;
  virtual bool is_file() const { return false; }
  // The byte offset of the next line read or written; -1 on a stream.
  virtual long long position() const { return -1; }
  virtual bool writable() const = 0;
  virtual bool same_file(const struct stat&) const { return false; }

  // Notes a write, flush or close that lost data, with the system's reason.
  void note_failure(int e) {
    if (error == 0) error = e;
    g_last_failure.file = name;
    g_last_failure.error = e;
  }

  // Notes a read that failed, with the system's reason.
  void note_read_failure(int e) { read_error = e; }

  std::string name;
  long long line_no = 0;
  int error = 0;       // the reason of the first failure that lost data, 0 for none
  int read_error = 0;  // the reason of the last read that failed, 0 for none
};

void strip_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A file opened by open_unit, read and written through our own buffers at
// an explicit position, so that reading, writing, rewinding and stepping
// back can be mixed as on a sequential record file.
class FileUnit final : public Unit {
 public:
  FileUnit(int fd, bool readable, bool writable, bool seekable, off_t start, dev_t dev, ino_t ino,
           bool cut_first)
      : fd_(fd),
        readable_(readable),
        writable_(writable),
        seekable_(seekable),
        pos_(start),
        rbase_(start),
        dev_(dev),
        ino_(ino),
        cut_done_(!cut_first) {}
  ~FileUnit() override { close(); }

  bool is_file() const override { return true; }
  long long position() const override { return seekable_ ? static_cast<long long>(pos_) : -1; }
  bool writable() const override { return writable_; }
  bool same_file(const struct stat& st) const override {
    return st.st_dev == dev_ && st.st_ino == ino_;
  }

  IoStatus read_line(std::string& line) override {
    line.clear();
    if (!readable_) {
      note_read_failure(EBADF);
      return IoStatus::Error;
    }
    if (flush_writes() != IoStatus::Ok) {
      note_read_failure(error);
      return IoStatus::Error;
    }
    if (at_end_) return IoStatus::EndOfFile;
    std::size_t i = window_index();
    for (;;) {
      const std::size_t nl = rbuf_.find('\n', i);
      if (nl != std::string::npos) {
        line.assign(rbuf_, i, nl - i);
        advance_to(nl + 1);
        break;
      }
      const long got = fill();
      if (got < 0) return IoStatus::Error;
      i = window_index();
      if (got == 0) {
        if (i == rbuf_.size()) {
          at_end_ = true;
          return IoStatus::EndOfFile;
        }
        line.assign(rbuf_, i, std::string::npos);  // a last line without line feed
        advance_to(rbuf_.size());
        break;
      }
    }
    strip_cr(line);
    ++line_no;
    return IoStatus::Ok;
  }

  IoStatus write_line(std::string_view text) override {
    if (!writable_ || fd_ < 0) return IoStatus::Error;
    if (failed_) return IoStatus::Error;
    rbuf_.clear();
    rbase_ = pos_;
    at_end_ = false;
    if (!cut_done_) {
      // Writing here makes this line the last one of the file.
      if (seekable_ && ::ftruncate(fd_, pos_) != 0) {
        failed_ = true;
        note_failure(errno);
        return IoStatus::Error;
      }
      cut_done_ = true;
    }
    // The buffer takes a whole chunk and a line at once, so that writing
    // record after record (output files during a run) allocates nothing.
    if (wbuf_.capacity() < kChunk + text.size() + 1) wbuf_.reserve(2 * kChunk + text.size() + 1);
    wbuf_.append(text);
    wbuf_.push_back('\n');
    pos_ += static_cast<off_t>(text.size() + 1);
    rbase_ = pos_;
    ++line_no;
    if (wbuf_.size() >= kChunk) return flush_writes();
    return IoStatus::Ok;
  }

  IoStatus rewind() override {
    if (flush_writes() != IoStatus::Ok) return IoStatus::Error;
    if (!seekable_) return IoStatus::Error;
    reposition(0);
    line_no = 0;
    return IoStatus::Ok;
  }

  IoStatus backspace() override {
    if (flush_writes() != IoStatus::Ok) return IoStatus::Error;
    if (!seekable_) return IoStatus::Error;
    if (at_end_) {
      at_end_ = false;
      cut_done_ = false;
      return IoStatus::Ok;
    }
    if (pos_ == 0) return IoStatus::Ok;
    // The line before pos_ ends with a line feed at pos_ - 1, unless it was
    // a last line without one; its start follows the line feed before that.
    // A line read from the read window is found in it.
    if (pos_ > rbase_ && pos_ <= rbase_ + static_cast<off_t>(rbuf_.size())) {
      const std::size_t i = static_cast<std::size_t>(pos_ - rbase_);
      const std::size_t end = rbuf_[i - 1] == '\n' ? i - 1 : i;
      const std::size_t k = end == 0 ? std::string::npos : rbuf_.rfind('\n', end - 1);
      if (k != std::string::npos || rbase_ == 0) {
        reposition(k != std::string::npos ? rbase_ + static_cast<off_t>(k + 1) : 0);
        if (line_no > 0) --line_no;
        return IoStatus::Ok;
      }
    }
    char last = 0;
    if (pread_full(&last, 1, pos_ - 1) != 1) return IoStatus::Error;
    off_t end = last == '\n' ? pos_ - 1 : pos_;
    off_t start = 0;
    char buf[4096];
    while (end > 0) {
      const off_t from = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
      const long n = pread_full(buf, static_cast<std::size_t>(end - from), from);
      if (n != end - from) return IoStatus::Error;
      long k = n - 1;
      while (k >= 0 && buf[k] != '\n') --k;
      if (k >= 0) {
        start = from + k + 1;
        break;
      }
      end = from;
    }
    reposition(start);
    if (line_no > 0) --line_no;
    return IoStatus::Ok;
  }

  IoStatus flush() override { return flush_writes(); }

  IoStatus close() override {
    if (fd_ < 0) return failed_ ? IoStatus::Error : IoStatus::Ok;
    IoStatus s = flush_writes();
    if (::close(fd_) != 0 && writable_) {
      note_failure(errno);
      s = IoStatus::Error;
    }
    fd_ = -1;
    if (failed_) s = IoStatus::Error;
    return s;
  }

 private:
  // Index of pos_ in the read window; the window restarts at pos_ when pos_
  // lies outside it.
  std::size_t window_index() {
    if (pos_ < rbase_ || pos_ > rbase_ + static_cast<off_t>(rbuf_.size())) {
      rbuf_.clear();
      rbase_ = pos_;
    }
    return static_cast<std::size_t>(pos_ - rbase_);
  }

  void advance_to(std::size_t index) { pos_ = rbase_ + static_cast<off_t>(index); }

  void reposition(off_t p) {
    pos_ = p;
    at_end_ = false;
    cut_done_ = false;
  }

  // Appends the next chunk of the file to the window (dropping the part
  // before pos_); the number of bytes read, 0 at the end, -1 on error (its
  // reason noted).
  long fill() {
    const std::size_t keep_from = window_index();
    rbuf_.erase(0, keep_from);
    rbase_ = pos_;
    const std::size_t old = rbuf_.size();
    rbuf_.resize(old + kChunk);
    long n;
    for (;;) {
      n = seekable_ ? ::pread(fd_, rbuf_.data() + old, kChunk, rbase_ + static_cast<off_t>(old))
                    : ::read(fd_, rbuf_.data() + old, kChunk);
      if (n >= 0 || errno != EINTR) break;
    }
    if (n < 0) note_read_failure(errno);
    rbuf_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    return n;
  }

  long pread_full(char* buf, std::size_t n, off_t at) {
    std::size_t done = 0;
    while (done < n) {
      const long r = ::pread(fd_, buf + done, n - done, at + static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
  }

  IoStatus flush_writes() {
    if (wbuf_.empty()) return failed_ ? IoStatus::Error : IoStatus::Ok;
    off_t at = pos_ - static_cast<off_t>(wbuf_.size());
    std::size_t done = 0;
    while (done < wbuf_.size()) {
      const char* p = wbuf_.data() + done;
      const std::size_t n = wbuf_.size() - done;
      const long r = seekable_ ? ::pwrite(fd_, p, n, at + static_cast<off_t>(done)) : ::write(fd_, p, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        // A file size limit or a full disk (EFBIG, ENOSPC): what did not
        // reach the file is lost.
        failed_ = true;
        note_failure(r < 0 ? errno : ENOSPC);
        wbuf_.clear();
        return IoStatus::Error;
      }
      done += static_cast<std::size_t>(r);
    }
    wbuf_.clear();
    return failed_ ? IoStatus::Error : IoStatus::Ok;
  }

  int fd_;
  bool readable_;
  bool writable_;
  bool seekable_;
  off_t pos_;               // where the next line is read or written
  std::string rbuf_;        // bytes of the file from rbase_ on, read ahead
  off_t rbase_;
  std::string wbuf_;        // lines written, not yet passed on; they end at pos_
  dev_t dev_;
  ino_t ino_;
  bool at_end_ = false;     // the last read met the end of the file
  bool cut_done_;           // the file was cut at the write place already
  bool failed_ = false;     // a write failed: data was lost
};

// A caller's stream (standard input and output, or a test's string stream).
// Only the last line read can be stepped back over.
class StreamUnit final : public Unit {
 public:
  StreamUnit(std::istream* in, std::ostream* out) : in_(in), out_(out) {}

  bool writable() const override { return out_ != nullptr; }

  IoStatus read_line(std::string& line) override {
    line.clear();
    if (in_ == nullptr) {
      note_read_failure(EBADF);
      return IoStatus::Error;
    }
    if (pushed_) {
      pushed_ = false;
      line = last_;
      ++line_no;
      return IoStatus::Ok;
    }
    if (!std::getline(*in_, line)) {
      if (in_->bad()) {
        note_read_failure(EIO);
        return IoStatus::Error;
      }
      at_end_ = true;
      has_last_ = false;
      return IoStatus::EndOfFile;
    }
    strip_cr(line);
    last_ = line;
    has_last_ = true;
    ++line_no;
    return IoStatus::Ok;
  }

  IoStatus write_line(std::string_view text) override {
    if (out_ == nullptr) return IoStatus::Error;
    out_->write(text.data(), static_cast<std::streamsize>(text.size()));
    out_->put('\n');
    ++line_no;
    if (*out_) return IoStatus::Ok;
    note_failure(EIO);
    return IoStatus::Error;
  }

  IoStatus rewind() override {
    if (in_ == nullptr) return IoStatus::Error;
    in_->clear();
    in_->seekg(0);
    pushed_ = has_last_ = at_end_ = false;
    line_no = 0;
    return in_->fail() ? IoStatus::Error : IoStatus::Ok;
  }

  IoStatus backspace() override {
    if (at_end_) {
      at_end_ = false;
      return IoStatus::Ok;
    }
    if (!has_last_ || pushed_) return in_ == nullptr ? IoStatus::Error : IoStatus::Ok;
    pushed_ = true;
    if (line_no > 0) --line_no;
    return IoStatus::Ok;
  }

  IoStatus flush() override {
    if (out_ == nullptr) return IoStatus::Ok;
    out_->flush();
    return *out_ ? IoStatus::Ok : IoStatus::Error;
  }

  IoStatus close() override { return flush(); }

 private:
  std::istream* in_;
  std::ostream* out_;
  std::string last_;
  bool has_last_ = false;
  bool pushed_ = false;
  bool at_end_ = false;
};

// The table. Its destructor, run at normal process exit, flushes and
// closes the files still open; attached streams are left alone because
// they may already be gone.
class UnitTable {
 public:
  ~UnitTable() {
    for (auto& [n, u] : units_) {
      if (u->is_file()) u->close();
    }
  }

  Unit* find(int unit) {
    auto it = units_.find(unit);
    if (it != units_.end()) return it->second.get();
    if (unit == kConsoleInputUnit || unit == kConsoleOutputUnit) {
      set_console(unit);
      return units_[unit].get();
    }
    return nullptr;
  }

  // True for units 5 and 6 while they are on the console or on a stream.
  bool replaceable(int unit) {
    if (unit != kConsoleInputUnit && unit != kConsoleOutputUnit) return false;
    Unit* u = find(unit);
    return u == nullptr || !u->is_file();
  }

  void set(int unit, std::unique_ptr<Unit> u) { units_[unit] = std::move(u); }

  void set_console(int unit) {
    if (unit == kConsoleInputUnit) {
      units_[unit] = std::make_unique<StreamUnit>(&std::cin, nullptr);
    } else {
      units_[unit] = std::make_unique<StreamUnit>(nullptr, &std::cout);
    }
  }

  // Closes the unit; console units go back to the console.
  IoStatus close(int unit) {
    auto it = units_.find(unit);
    if (it == units_.end()) {
      return unit == kConsoleInputUnit || unit == kConsoleOutputUnit ? IoStatus::Ok
                                                                   : IoStatus::NotOpen;
    }
    IoStatus s = it->second->close();
    units_.erase(it);
    if (unit == kConsoleInputUnit || unit == kConsoleOutputUnit) set_console(unit);
    return s;
  }

  bool close_all(std::vector<IoFailure>* failed) {
    bool ok = true;
    for (auto it = units_.begin(); it != units_.end();) {
      const int n = it->first;
      const bool console = n == kConsoleInputUnit || n == kConsoleOutputUnit;
      if (console && !it->second->is_file()) {
        ok = it->second->flush() == IoStatus::Ok && ok;
        ++it;
        continue;
      }
      if (it->second->close() != IoStatus::Ok) {
        ok = false;
        if (failed != nullptr) {
          failed->push_back(IoFailure{it->second->name, it->second->error});
        }
      }
      it = units_.erase(it);
      if (console) set_console(n);
    }
    return ok;
  }

  std::map<int, std::unique_ptr<Unit>>& all() { return units_; }

 private:
  std::map<int, std::unique_ptr<Unit>> units_;
};

UnitTable& table() {
  static UnitTable t;
  return t;
}

std::string_view trim_name(std::string_view path) { return trim_right(path); }

OpenStatus status_from_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return OpenStatus::NotFound;
    case EEXIST:
      return OpenStatus::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenStatus::NoAccess;
    case EISDIR:
      return OpenStatus::IsDirectory;
    default:
      return OpenStatus::Failed;
  }
}

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::New:
      return O_RDWR | O_CREAT | O_EXCL;
    case OpenMode::Replace:
      return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::Append:
    case OpenMode::Unknown:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

}  // namespace

OpenStatus open_unit(int unit, std::string_view path, OpenMode mode) {
  if (unit < 0) return OpenStatus::BadUnit;
  const std::string_view name = trim_name(path);
  if (name.empty() || name.find('\0') != std::string_view::npos) return OpenStatus::BadName;
  UnitTable& t = table();
  const bool replace_console = t.replaceable(unit);
  if (!replace_console && t.find(unit) != nullptr) return OpenStatus::UnitBusy;

  const std::string cname(name);
  const bool writes = mode != OpenMode::Read;
  // The same file on two units, one of them writing, would corrupt it.
  struct stat before {};
  if (::stat(cname.c_str(), &before) == 0) {
    for (auto& [n, u] : t.all()) {
      if (n != unit && u->same_file(before) && (writes || u->writable())) return OpenStatus::FileBusy;
    }
  }

  const int base_flags = open_flags(mode) | O_CLOEXEC;
  int fd = ::open(cname.c_str(), base_flags, 0666);
  if (fd < 0 && writes && (errno == EACCES || errno == EPERM)) {
    // A file that may be written but not read: write only.
    fd = ::open(cname.c_str(), (base_flags & ~O_RDWR) | O_WRONLY, 0666);
  }
  if (fd < 0) return status_from_errno(errno);
  const bool readable = (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY;

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return OpenStatus::Failed;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return OpenStatus::IsDirectory;
  }
  const bool seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  const off_t start = mode == OpenMode::Append && seekable ? st.st_size : 0;
  const bool cut_first = mode == OpenMode::Unknown && seekable;
  auto u = std::make_unique<FileUnit>(fd, readable, writes, seekable, start, st.st_dev, st.st_ino,
                                      cut_first);
  u->name = cname;
  if (replace_console) t.find(unit)->flush();
  t.set(unit, std::move(u));
  return OpenStatus::Ok;
}

const char* open_status_text(OpenStatus s) {
  switch (s) {
    case OpenStatus::Ok:
      return "ok";
    case OpenStatus::NotFound:
      return "file not found";
    case OpenStatus::Exists:
      return "file already exists";
    case OpenStatus::NoAccess:
      return "permission denied";
    case OpenStatus::IsDirectory:
      return "is a folder";
    case OpenStatus::UnitBusy:
      return "unit already open";
    case OpenStatus::FileBusy:
      return "file already open on another unit";
    case OpenStatus::BadUnit:
      return "invalid unit number";
    case OpenStatus::BadName:
      return "invalid file name";
    case OpenStatus::Failed:
      return "open failed";
  }
  return "open failed";
}

IoStatus close_unit(int unit) { return table().close(unit); }

IoStatus read_line(int unit, std::string& line) {
  Unit* u = table().find(unit);
  if (u == nullptr) {
    line.clear();
    return IoStatus::NotOpen;
  }
  return u->read_line(line);
}

IoStatus write_line(int unit, std::string_view text) {
  Unit* u = table().find(unit);
  return u == nullptr ? IoStatus::NotOpen : u->write_line(text);
}

IoStatus rewind_unit(int unit) {
  Unit* u = table().find(unit);
  return u == nullptr ? IoStatus::NotOpen : u->rewind();
}

IoStatus backspace_unit(int unit) {
  Unit* u = table().find(unit);
  return u == nullptr ? IoStatus::NotOpen : u->backspace();
}

IoStatus flush_unit(int unit) {
  Unit* u = table().find(unit);
  return u == nullptr ? IoStatus::NotOpen : u->flush();
}

bool unit_is_open(int unit) { return table().find(unit) != nullptr; }

std::string unit_file_name(int unit) {
  Unit* u = table().find(unit);
  return u == nullptr ? std::string() : u->name;
}

long long unit_line_number(int unit) {
  Unit* u = table().find(unit);
  return u == nullptr ? 0 : u->line_no;
}

long long unit_position(int unit) {
  Unit* u = table().find(unit);
  return u == nullptr ? -1 : u->position();
}

int unit_of_file(std::string_view path) {
  const std::string_view name = trim_name(path);
  if (name.empty()) return -1;
  for (auto& [n, u] : table().all()) {
    if (u->is_file() && u->name == name) return n;
  }
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return -1;
  for (auto& [n, u] : table().all()) {
    if (u->same_file(st)) return n;
  }
  return -1;
}

bool close_all_units() { return table().close_all(nullptr); }

bool close_all_units(std::vector<IoFailure>& failed) { return table().close_all(&failed); }

std::string io_failure_text(const IoFailure& f) {
  if (f.error == 0) return "write failed";
  if (f.error == EFBIG) return "file size limit exceeded";
  if (f.error == ENOSPC) return "no space left on the disk";
  if (f.error == EDQUOT) return "disk quota exceeded";
  return std::strerror(f.error);
}

std::string io_failure_text() { return io_failure_text(g_last_failure); }

std::string read_failure_text(int unit) {
  Unit* u = table().find(unit);
  if (u == nullptr) return "nothing open to read";
  if (u->read_error == 0) return "read failed";
  return std::strerror(u->read_error);
}

void attach_input(int unit, std::istream& in, std::string_view name) {
  UnitTable& t = table();
  t.close(unit);
  auto u = std::make_unique<StreamUnit>(&in, nullptr);
  u->name = std::string(name);
  t.set(unit, std::move(u));
}

void attach_output(int unit, std::ostream& out, std::string_view name) {
  UnitTable& t = table();
  t.close(unit);
  auto u = std::make_unique<StreamUnit>(nullptr, &out);
  u->name = std::string(name);
  t.set(unit, std::move(u));
}

void restore_console() {
  UnitTable& t = table();
  t.close(kConsoleInputUnit);
  t.close(kConsoleOutputUnit);
}

ConsoleRedirect::ConsoleRedirect(std::istream* in, std::ostream* out) {
  if (in != nullptr) attach_input(kConsoleInputUnit, *in);
  if (out != nullptr) attach_output(kConsoleOutputUnit, *out);
}

ConsoleRedirect::~ConsoleRedirect() { restore_console(); }

}  // namespace kalvo
