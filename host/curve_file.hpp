#pragma once
// The output-curve file ("-outtype bin"): the run's output channels written as
// curves through the record-file library named with "-outwriter".
//
// The engine builds a tree of nodes (modules, output channels, graphics) from
// the case's "DATAStruct:" map lines, opens one run record per run and writes
// 8-byte values into data channels: one per curve (trace) and one per time
// axis (domain). The library owns the file's byte format; the engine sees it
// only through the handle tables of host/recfile_abi.h.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/hash_table.hpp"
#include "host/recfile_abi.h"

namespace kalvo {

// A handle table filled by the library: word 0 is the library's handle.
template <int Words>
struct RecordHandle {
  void* w[Words] = {};
  bool open() const { return w[0] != nullptr; }
  void** table() { return w; }
  void clear() {
    for (auto& word : w) word = nullptr;
  }
};

using RecordFileApi = RecordHandle<KALVO_REC_API_WORDS>;
using RecordNode = RecordHandle<KALVO_REC_NODE_WORDS>;
using AttributeWriter = RecordHandle<KALVO_REC_ATTR_WORDS>;
using RunRecord = RecordHandle<KALVO_REC_RECORD_WORDS>;
using DataWriter = RecordHandle<KALVO_REC_DATA_WORDS>;

// A time axis.
struct DomainNode {
  RecordNode node;
  DataWriter writer;
  double last_time = -1.0;
  std::int32_t id = 0;
  std::string name;
  std::string unit = "s";
};

// A curve.
struct TraceNode {
  RecordNode node;
  DataWriter writer;
  double last_value = 0.0;
  double last_time = -1.0;
  DomainNode* domain = nullptr;
  std::int32_t id = 0;
  std::string component;
  std::string data_name;
  std::string group;
  std::string unit;
  std::string description;
  double minimum = 0.0;
  double maximum = 0.0;
};

// Loads the record-file library (once per process: the first answer holds
// for every later call). True when both open entries were found.
bool LoadRecordLibrary(const std::string& path);
bool RecordLibraryAvailable();
// Why the library is not available (empty when it is).
const std::string& RecordLibraryFault();
// OpenRecordFileHandleA through the loaded library; 65535 when it is missing.
std::int32_t RecordFileOpenA(const char* path, std::int32_t mode, const std::int32_t* options,
                             void** api);

// How the output-curve file ended when it was closed (the status of the
// library's CloseFile).
struct CurveFileEnd {
  enum class State {
    Written,
    NotWritten,        // not written completely: nothing of it has its name
    FolderNotFlushed,  // whole under its name; the folder's entry may not be on the disk yet
  };
  State state = State::Written;
  // The system's error number: of the failure that kept the file from being
  // written (NotWritten; 0 when the library told none), or of the folder's
  // flush (FolderNotFlushed).
  int error = 0;

  static CurveFileEnd FromStatus(std::int32_t status);
};

class OutputFile {
 public:
  // `path` names the file in messages.
  explicit OutputFile(const RecordFileApi& api, std::string path = {});
  virtual ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open();
  // One "DATAStruct:" line; false for kind 0.
  bool AddMapLine(std::string_view line);
  // False only when the library refused a value it was given (a write
  // failure of the file); a trace that is not attached writes nothing.
  bool WriteValue(std::int32_t number, double value, double time);
  void WriteParameter(std::int32_t module_key, std::int32_t node_id, double value, double time,
                      std::string_view text);
  void NewRecord();
  // Closes every handle and then the file, telling how the library ended
  // it. Closing again does nothing and tells Written.
  CurveFileEnd Close();

  std::int32_t record_number() const { return record_number_; }
  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }

 private:
  bool AddModule(std::int32_t key, std::int32_t parent, std::int32_t id, const std::string& name,
                 const std::string& description);
  bool AddOutputChannel(std::int32_t number, std::int32_t trace_id, std::int32_t module_key,
                        std::int32_t node_id, const std::string& name, const std::string& group,
                        const std::string& unit, double maximum, double minimum);
  bool AddGraphics(std::int32_t module_key, std::int32_t node_id, const std::string& graphics,
                   const std::string& element);
  RecordNode* ModuleNode(std::int32_t key);
  bool OpenNamedChild(RecordNode& parent, std::int32_t id, RecordNode& child,
                      const std::string& name, const std::string& description,
                      const std::string& source);
  bool AttachDomain(DomainNode& domain, RecordNode& under);
  bool AttachTrace(TraceNode& trace, RecordNode& under);
  bool AttachDomainToRecord(DomainNode& domain);
  bool AttachTraceToRecord(TraceNode& trace);
  bool WriteTime(DomainNode& domain, double time);
  bool WriteTraceValue(TraceNode& trace, double value, double time);
  void CloseTrace(TraceNode& trace);
  void CloseDomain(DomainNode& domain);

  RecordFileApi api_;
  std::string path_;
  bool closed_ = false;
  RecordNode root_;
  RunRecord record_;
  DomainNode root_domain_;
  std::int32_t next_domain_id_ = 0x100000;
  std::int32_t next_trace_id_ = 0x200000;
  std::int32_t record_number_ = 0;
  HashTable modules_{0.75};
  PointerArray traces_;
  PointerArray graphics_traces_;
  PointerArray graphics_domains_;
  bool open_ = false;
  bool record_opened_ = false;

  std::vector<std::unique_ptr<RecordNode>> module_nodes_;
  std::vector<std::unique_ptr<TraceNode>> owned_traces_;
  std::vector<std::unique_ptr<DomainNode>> owned_domains_;
};

// The single writer of the process, null until the first map line of a run
// with output type 1.
extern std::unique_ptr<OutputFile> gOutputFile;

// Creates gOutputFile from the 34-character output name (base.ovout, then
// base_1.ovout ... base_100.ovout). Warns once when no file could be opened.
void OpenOutputFile(std::string_view name);
// Destroys the writer (closing the file) and forgets the warnings given; the
// library stays loaded.
void DestroyOutputFile();
// The same, telling how the file ended, with its name in `path`.
CurveFileEnd CloseOutputFile(std::string& path);

}  // namespace kalvo
