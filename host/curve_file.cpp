// The output-curve file writer: the engine's side of the record-file library.
#include "host/curve_file.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "include/rtconfig.hpp"
#include "run/case_routines.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "host/output_files.hpp"
#include "host/outputs.hpp"

namespace kalvo {

// Null until the first map line opens a file, and again after CloseOutputFile.
std::unique_ptr<OutputFile> gOutputFile;

namespace {

// State of the library loaded with dlopen; LoadRecordLibrary fills it at most once for the whole
// process.
struct RecordLibrary {
  bool tried = false;
  void* handle = nullptr;
  kalvo_rec_open_a_fn open_a = nullptr;
  kalvo_rec_open_w_fn open_w = nullptr;
  std::string fault;
};

// A function-local static, built on first use and shared by every caller.
RecordLibrary& library() {
  static RecordLibrary lib;
  return lib;
}

// Limits warn_once to one warning until CloseOutputFile clears it.
bool g_warned = false;
// Set when no file could be opened: later map lines do not try again.
bool g_open_failed = false;

// Longest path handed to the library.
constexpr std::size_t kMaxPath = 260;
// Names tried after base.ovout: base_1.ovout up to this number.
constexpr int kMaxNameTries = 100;

void warn_once(const std::string& reason) {
  if (g_warned) return;
  g_warned = true;
  std::string text = "Output curve file not written: ";
  text += reason;
  POSTWARN(0, 0, 1, text);
}

// Reads a function pointer from slot word of a handle's table; a null slot means the library lacks
// that operation.
template <class F>
F entry(void* const* table, int word) {
  return reinterpret_cast<F>(table[word]);
}

// Operations of the handle tables; a missing operation fails.
template <int N>
std::int32_t call_plain(RecordHandle<N>& h, int word) {
  // -1 when the table lacks the entry; callers in this file treat any nonzero return as failure.
  auto f = entry<kalvo_rec_table_fn>(h.w, word);
  return f ? f(h.w) : -1;
}

template <int N, int M>
std::int32_t call_fill(RecordHandle<N>& h, int word, RecordHandle<M>& out) {
  auto f = entry<kalvo_rec_table_handle_fn>(h.w, word);
  return f ? f(h.w, out.w) : -1;
}

template <int N, int M>
std::int32_t call_int_fill(RecordHandle<N>& h, int word, std::int32_t value,
                           RecordHandle<M>& out) {
  auto f = entry<kalvo_rec_table_int_handle_fn>(h.w, word);
  return f ? f(h.w, value, out.w) : -1;
}

// Does nothing when not open; otherwise calls the table's close entry and then clears the handle,
// so a second close is harmless.
void close_node(RecordNode& node) {
  if (!node.open()) return;
  auto f = entry<kalvo_rec_node_close_fn>(node.w, KALVO_REC_NODE_CLOSE);
  if (f) f(node.w, 0, nullptr, 0);
  node.clear();
}

void close_writer(DataWriter& writer) {
  if (!writer.open()) return;
  call_plain(writer, KALVO_REC_DATA_CLOSE);
  writer.clear();
}

// extra is added to the length passed to the library: node attributes pass 1, taking in the
// terminating null, and channel attributes pass 8. Example: "Root" with extra 1 goes out as length
// 5.
bool set_text(AttributeWriter& attributes, const char* name, const std::string& value,
              std::int32_t extra) {
  auto f = entry<kalvo_rec_attr_set_fn>(attributes.w, KALVO_REC_ATTR_SET);
  if (!f) return false;
  return f(attributes.w, name, value.c_str(), static_cast<std::int32_t>(value.size()) + extra,
           KALVO_REC_TYPE_TEXT) == 0;
}

// Passes the double by address, with length 8.
bool set_real(AttributeWriter& attributes, const char* name, double value) {
  auto f = entry<kalvo_rec_attr_set_fn>(attributes.w, KALVO_REC_ATTR_SET);
  if (!f) return false;
  return f(attributes.w, name, &value, 8, KALVO_REC_TYPE_REAL) == 0;
}

// Node attributes: Name, Description and (when given) Source.
bool set_node_attributes(RecordNode& node, const std::string& name,
                         const std::string& description, const std::string* source) {
  AttributeWriter attributes;
  if (call_fill(node, KALVO_REC_NODE_OPEN_ATTRIBUTES, attributes) != 0) return false;
  // Every attribute is tried even after a failure, and the result is true only if all were set.
  bool ok = set_text(attributes, "Name", name, 1);
  ok = set_text(attributes, "Description", description, 1) && ok;
  if (source) ok = set_text(attributes, "Source", *source, 1) && ok;
  // Commit runs whatever the sets returned, and its own result is not checked.
  call_plain(attributes, KALVO_REC_ATTR_COMMIT);
  return ok;
}

// All blanks, or an empty input, give an empty string.
std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// Splits a map line into tokens: white space separates them, a double quote
// opens or closes a quoted part, a backslash takes the next character
// literally.
std::vector<std::string> map_tokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string token;
  bool in_token = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A backslash in last place has no next character and is kept as an ordinary one.
    if (c == '\\' && i + 1 < line.size()) {
      token += line[++i];
      in_token = true;
    } else if (c == '"') {
      quoted = !quoted;
      in_token = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (in_token) tokens.push_back(token);
      token.clear();
      in_token = false;
    } else {
      token += c;
      in_token = true;
    }
  }
  if (in_token) tokens.push_back(token);
  return tokens;
}

// Token n cut to its field (the field size includes the terminator).
std::string field(const std::vector<std::string>& tokens, std::size_t n, std::size_t size) {
  // A missing token gives an empty string, which the number fields read as 0.
  if (n >= tokens.size()) return {};
  std::string t = tokens[n];
  // size counts the terminator: a field of 16 keeps at most 15 characters.
  if (t.size() > size - 1) t.resize(size - 1);
  return t;
}

// Text that does not start with a number gives 0. Values past the int32 range are clamped:
// "99999999999" gives INT32_MAX.
std::int32_t int_field(const std::vector<std::string>& tokens, std::size_t n) {
  const std::string t = field(tokens, n, 16);
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Parsed from at most 15 characters; unparsable text gives 0.0.
double real_field(const std::vector<std::string>& tokens, std::size_t n) {
  const std::string t = field(tokens, n, 16);
  return std::strtod(t.c_str(), nullptr);
}

// Falls back to the name as given when no absolute path can be formed.
std::string absolute_path(const std::string& name) {
  std::error_code error;
  const std::filesystem::path p = std::filesystem::absolute(name, error);
  if (error) return name;
  return p.string();
}

}  // namespace

// Works only on the first call: later calls return the first outcome whatever path they get. Both
// open entries must resolve, or the library is closed again and neither is kept. fault holds the
// reason that OpenOutputFile passes to warn_once.
bool LoadRecordLibrary(const std::string& path) {
  RecordLibrary& lib = library();
  if (lib.tried) return lib.open_a != nullptr;
  lib.tried = true;
  if (path.empty()) {
    lib.fault = "no record-file library given (-outwriter)";
    return false;
  }
  lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) {
    const char* why = dlerror();
    lib.fault = "record-file library " + path + " cannot be loaded";
    if (why) {
      lib.fault += " (";
      lib.fault += why;
      lib.fault += ")";
    }
    return false;
  }
  lib.open_a = reinterpret_cast<kalvo_rec_open_a_fn>(dlsym(lib.handle, "OpenRecordFileHandleA"));
  lib.open_w = reinterpret_cast<kalvo_rec_open_w_fn>(dlsym(lib.handle, "OpenRecordFileHandleW"));
  if (!lib.open_a || !lib.open_w) {
    lib.open_a = nullptr;
    lib.open_w = nullptr;
    dlclose(lib.handle);
    lib.handle = nullptr;
    lib.fault = "record-file library " + path + " lacks its open entries";
    return false;
  }
  return true;
}

bool RecordLibraryAvailable() { return library().open_a != nullptr; }

const std::string& RecordLibraryFault() { return library().fault; }

// Without a loaded library it returns 0xffff, a nonzero value the caller treats as failure.
std::int32_t RecordFileOpenA(const char* path, std::int32_t mode, const std::int32_t* options,
                             void** api) {
  RecordLibrary& lib = library();
  if (!lib.open_a) return 0xffff;
  return lib.open_a(path, mode, options, api);
}

OutputFile::OutputFile(const RecordFileApi& api, std::string path)
    : api_(api), path_(std::move(path)) {}

// The sign of status chooses the state. 0 keeps the defaults. A negative status gives NotWritten,
// with error set to -status only from -2 down to -KALVO_REC_MAX_ERRNO. A positive one gives
// FolderNotFlushed with error equal to status. Example: -1 gives NotWritten with error left at its
// default; 5 gives FolderNotFlushed with error 5.
CurveFileEnd CurveFileEnd::FromStatus(std::int32_t status) {
  CurveFileEnd end;
  if (status < 0) {
    end.state = State::NotWritten;
    // A library that tells no reason returns -1.
    if (status < -1 && status >= -KALVO_REC_MAX_ERRNO) end.error = -status;
  }
  if (status > 0) {
    end.state = State::FolderNotFlushed;
    end.error = status;
  }
  return end;
}

OutputFile::~OutputFile() { Close(); }

// Runs once: closed_ makes a second call, such as the destructor's, return a default end. Module
// nodes close in reverse order of creation, then the output and graphics channels. The file close
// comes next, and its status is what is reported; the root domain's writer, the record and the
// root node close after it.
CurveFileEnd OutputFile::Close() {
  if (closed_) return {};
  closed_ = true;
  for (auto it = module_nodes_.rbegin(); it != module_nodes_.rend(); ++it) close_node(**it);
  for (std::int64_t i = 0; i <= traces_.highest(); ++i) {
    if (auto* t = static_cast<TraceNode*>(traces_.Get(i))) CloseTrace(*t);
  }
  for (std::int64_t i = 0; i <= graphics_traces_.highest(); ++i) {
    if (auto* t = static_cast<TraceNode*>(graphics_traces_.Get(i))) CloseTrace(*t);
  }
  for (std::int64_t i = 0; i <= graphics_domains_.highest(); ++i) {
    if (auto* d = static_cast<DomainNode*>(graphics_domains_.Get(i))) close_writer(d->writer);
  }
  // The library writes out what it still holds when the file is closed, and
  // tells how the file ended.
  const CurveFileEnd end =
      api_.open() ? CurveFileEnd::FromStatus(call_plain(api_, KALVO_REC_API_CLOSE_FILE)) : CurveFileEnd{};
  close_writer(root_domain_.writer);
  if (record_opened_ && record_.open()) call_plain(record_, KALVO_REC_RECORD_CLOSE);
  close_node(root_);
  return end;
}

// Opens the root node, then record 1, then the root domain, the time axis shared by every output
// channel. On any failure open_ stays false and OpenOutputFile drops this file and tries the next
// name.
bool OutputFile::Open() {
  if (call_fill(api_, KALVO_REC_API_OPEN_ROOT, root_) != 0) return false;
  record_number_ = 1;
  if (call_int_fill(api_, KALVO_REC_API_OPEN_RECORD, record_number_, record_) != 0) return false;
  record_opened_ = true;
  // Pre-incremented from the counter that graphics domains also draw on, so domain ids differ
  // within a file.
  root_domain_.id = ++next_domain_id_;
  root_domain_.name = "OGB:Domain";
  if (!AttachDomain(root_domain_, root_)) return false;
  open_ = true;
  return true;
}

// A negative key means the root node. Any other key is looked up among modules from AddModule,
// which never stores a key of 0 or below.
RecordNode* OutputFile::ModuleNode(std::int32_t key) {
  if (key < 0) return &root_;
  return modules_.FindAs<RecordNode>(key);
}

// Only map lines seen while record 1 is current build the layout, and each line is cut to 511
// characters. The first token picks the kind: 0 returns false, 1 adds a module described as Root,
// 2 a named module, 3 an output channel and 6 a graphics node; others are ignored. Example: "3 5 7
// -1 2 Speed Motion rpm 100 0" adds output 5, trace id 7, under the root node as node 2, with
// maximum 100 and minimum 0.
bool OutputFile::AddMapLine(std::string_view line) {
  if (record_number_ != 1) return true;  // map lines of later runs change nothing
  if (line.size() > 511) line = line.substr(0, 511);
  const std::vector<std::string> tokens = map_tokens(trimmed(line));
  if (tokens.empty()) return true;
  const std::string kind_text = field(tokens, 0, 8);
  // The kind is read from at most 7 characters.
  const std::int32_t kind = static_cast<std::int32_t>(std::strtol(kind_text.c_str(), nullptr, 10));
  switch (kind) {
    case 0: return false;
    case 1:
      AddModule(int_field(tokens, 1), int_field(tokens, 2), int_field(tokens, 3), "Root", "Root");
      break;
    case 2:
      AddModule(int_field(tokens, 1), int_field(tokens, 2), int_field(tokens, 3),
                field(tokens, 4, 128), field(tokens, 5, 256));
      break;
    case 3:
      AddOutputChannel(int_field(tokens, 1), int_field(tokens, 2), int_field(tokens, 3),
                       int_field(tokens, 4), field(tokens, 5, 128), field(tokens, 6, 128),
                       field(tokens, 7, 16), real_field(tokens, 8), real_field(tokens, 9));
      break;
    // Kind 6 skips token 1 and reads the module key from token 2.
    case 6:
      AddGraphics(int_field(tokens, 2), int_field(tokens, 3), field(tokens, 4, 32),
                  field(tokens, 5, 32));
      break;
    default: break;
  }
  return true;
}

// Refuses an unknown parent, a key of 0 or below, or a key already used. The node joins
// module_nodes_ only after the table accepts it; the table keeps a raw pointer, and module_nodes_
// owns the node.
bool OutputFile::AddModule(std::int32_t key, std::int32_t parent, std::int32_t id,
                           const std::string& name, const std::string& description) {
  RecordNode* parent_node = ModuleNode(parent);
  if (!parent_node || key <= 0 || modules_.Find(key) != nullptr) return false;
  auto node = std::make_unique<RecordNode>();
  if (call_int_fill(*parent_node, KALVO_REC_NODE_CREATE_CHILD, id, *node) != 0 || !node->open()) {
    close_node(*node);
    return false;
  }
  const std::string source = "Module";
  // Attribute failures do not undo the module.
  set_node_attributes(*node, name, description, &source);
  if (!modules_.Insert(node.get(), key)) {
    close_node(*node);
    return false;
  }
  module_nodes_.push_back(std::move(node));
  return true;
}

// Reopens an existing child with this id first, so repeated lines reuse one node; only a newly
// created child gets attributes. Whatever child held before is closed first, so its handle is not
// overwritten while open.
bool OutputFile::OpenNamedChild(RecordNode& parent, std::int32_t id, RecordNode& child,
                                const std::string& name, const std::string& description,
                                const std::string& source) {
  close_node(child);
  if (call_int_fill(parent, KALVO_REC_NODE_OPEN_CHILD, id, child) == 0 && child.open()) return true;
  child.clear();
  if (call_int_fill(parent, KALVO_REC_NODE_CREATE_CHILD, id, child) != 0 || !child.open()) {
    child.clear();
    return false;
  }
  set_node_attributes(child, name, description, &source);
  return true;
}

// Opens the chain module, channel node (node_id), Record child 0 and trace data node. The two
// middle nodes are closed at the end, and the trace keeps its own node and writer. A later line
// with the same number closes the earlier trace and takes its slot in traces_, while owned_traces_
// keeps the earlier object.
bool OutputFile::AddOutputChannel(std::int32_t number, std::int32_t trace_id,
                                  std::int32_t module_key, std::int32_t node_id,
                                  const std::string& name, const std::string& group,
                                  const std::string& unit, double maximum, double minimum) {
  RecordNode* module = ModuleNode(module_key);
  if (!module || number < 0) return false;
  RecordNode channel_node;
  RecordNode record_node;
  bool ok = OpenNamedChild(*module, node_id, channel_node, name, "Output Channel", "OGB") &&
            OpenNamedChild(channel_node, 0, record_node, "Record", "", "Data");
  if (ok) {
    auto trace = std::make_unique<TraceNode>();
    trace->id = trace_id;
    trace->component = name;
    trace->data_name = "OGB:Data";
    trace->group = group;
    trace->unit = unit;
    trace->description = name + ":OGB:Trace:" + std::to_string(trace_id);
    trace->minimum = minimum;
    trace->maximum = maximum;
    trace->domain = &root_domain_;
    ok = AttachTrace(*trace, record_node);
    if (ok) {
      void** slot = traces_.At(number);
      if (*slot) CloseTrace(*static_cast<TraceNode*>(*slot));
      *slot = trace.get();
      owned_traces_.push_back(std::move(trace));
    } else {
      CloseTrace(*trace);
    }
  }
  close_node(record_node);
  close_node(channel_node);
  return ok;
}

// The Record child gets the current child count as its id, so each line adds a Record after those
// already there. The trace and domain take the next free index in their tables whether or not
// attaching succeeds; the result reflects only the nodes being opened.
bool OutputFile::AddGraphics(std::int32_t module_key, std::int32_t node_id,
                             const std::string& graphics, const std::string& element) {
  RecordNode* module = ModuleNode(module_key);
  if (!module) return false;
  RecordNode graphics_node;
  RecordNode record_node;
  bool ok = OpenNamedChild(*module, node_id, graphics_node, graphics, "", "Graphics");
  std::int32_t children = 0;
  if (ok) {
    auto f = entry<kalvo_rec_table_intp_fn>(graphics_node.w, KALVO_REC_NODE_CHILD_COUNT);
    ok = f && f(graphics_node.w, &children) == 0;
  }
  ok = ok && OpenNamedChild(graphics_node, children, record_node, "Record", "", "Data");
  if (ok) {
    auto trace = std::make_unique<TraceNode>();
    auto domain = std::make_unique<DomainNode>();
    trace->id = ++next_trace_id_;
    trace->component = graphics;
    trace->data_name = element;
    trace->group = "Graphics";
    trace->description = graphics + ":Graphics:" + element;
    domain->id = ++next_domain_id_;
    domain->name = element;
    domain->name += ":Domain";
    *graphics_traces_.At(graphics_traces_.highest() + 1) = trace.get();
    *graphics_domains_.At(graphics_domains_.highest() + 1) = domain.get();
    if (AttachDomain(*domain, root_)) {
      trace->domain = domain.get();
      AttachTrace(*trace, record_node);
    }
    owned_traces_.push_back(std::move(trace));
    owned_domains_.push_back(std::move(domain));
  }
  close_node(record_node);
  close_node(graphics_node);
  return ok;
}

// Closes any earlier writer and node, so attaching again replaces them. It then creates a data
// node with the domain's id under the given node and makes it a channel of the current record with
// no axis of its own.
bool OutputFile::AttachDomain(DomainNode& domain, RecordNode& under) {
  close_writer(domain.writer);
  close_node(domain.node);
  if (call_int_fill(under, KALVO_REC_NODE_CREATE_DATA, domain.id, domain.node) != 0 ||
      !domain.node.open()) {
    domain.node.clear();
    return false;
  }
  set_node_attributes(domain.node, domain.name, domain.name, nullptr);
  return AttachDomainToRecord(domain);
}

// Like AttachDomain, but the data node carries the trace's id and its channel gets the trace's
// domain as its axis.
bool OutputFile::AttachTrace(TraceNode& trace, RecordNode& under) {
  close_writer(trace.writer);
  close_node(trace.node);
  if (call_int_fill(under, KALVO_REC_NODE_CREATE_DATA, trace.id, trace.node) != 0 ||
      !trace.node.open()) {
    trace.node.clear();
    return false;
  }
  const std::string source = "Trace";
  set_node_attributes(trace.node, trace.data_name, trace.description, &source);
  return AttachTraceToRecord(trace);
}

namespace {

// A closed writer, a missing entry or a failed query all count as not attached, and the channel is
// then created anew.
bool attached(DataWriter& writer, RunRecord& record) {
  if (!writer.open()) return false;
  auto f = entry<kalvo_rec_is_attached_fn>(writer.w, KALVO_REC_DATA_IS_ATTACHED);
  std::int32_t flag = 0;
  return f && f(writer.w, record.w, &flag) == 0 && flag != 0;
}

// Creates a real-valued channel owned by the given node, with domain as its axis; domains
// themselves pass none.
bool create_channel(RunRecord& record, RecordNode& owner, DataWriter* domain, DataWriter& out) {
  auto f = entry<kalvo_rec_create_channel_fn>(record.w, KALVO_REC_RECORD_CREATE_CHANNEL);
  if (!f) return false;
  if (f(record.w, owner.w, KALVO_REC_TYPE_REAL, domain ? domain->w : nullptr, out.w) != 0 ||
      !out.open()) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

// Returns at once when already on the current record. A new channel resets last_time to -1.0, so
// the first time written goes out: 0.0 differs from -1.0.
bool OutputFile::AttachDomainToRecord(DomainNode& domain) {
  if (attached(domain.writer, record_)) return true;
  close_writer(domain.writer);
  if (!domain.node.open() || !create_channel(record_, domain.node, nullptr, domain.writer))
    return false;
  AttributeWriter attributes;
  if (call_fill(domain.writer, KALVO_REC_DATA_OPEN_ATTRIBUTES, attributes) == 0) {
    set_text(attributes, "Name", "Domain", 8);
    set_text(attributes, "DataName", domain.name, 8);
    set_text(attributes, "Unit", domain.unit, 8);
    set_text(attributes, "Group", "Domain", 8);
    set_text(attributes, "Description", "Domain", 8);
    set_text(attributes, "Component", "Domain", 8);
    call_plain(attributes, KALVO_REC_ATTR_COMMIT);
  }
  domain.last_time = -1.0;
  return true;
}

bool OutputFile::AttachTraceToRecord(TraceNode& trace) {
  if (attached(trace.writer, record_)) return true;
  // The domain is attached first, because the trace channel is created with the domain's writer as
  // its axis.
  if (!trace.domain || !AttachDomainToRecord(*trace.domain)) return false;
  close_writer(trace.writer);
  if (!trace.node.open() ||
      !create_channel(record_, trace.node, &trace.domain->writer, trace.writer))
    return false;
  AttributeWriter attributes;
  if (call_fill(trace.writer, KALVO_REC_DATA_OPEN_ATTRIBUTES, attributes) == 0) {
    set_text(attributes, "DataName", trace.data_name, 8);
    set_text(attributes, "Component", trace.component, 8);
    set_text(attributes, "Group", trace.group, 8);
    set_text(attributes, "Unit", trace.unit, 8);
    set_text(attributes, "Description", trace.description, 8);
    set_real(attributes, "Min", trace.minimum);
    set_real(attributes, "Max", trace.maximum);
    call_plain(attributes, KALVO_REC_ATTR_COMMIT);
  }
  // Resets the duplicate check, so the first value on this record is written.
  trace.last_time = -1.0;
  trace.last_value = 0.0;
  return true;
}

// The value writes: false when the library refused the value; a channel that
// is not open (or lacks its write operation) takes nothing and is no failure.
bool OutputFile::WriteTime(DomainNode& domain, double time) {
  // Only one time per step reaches the axis. Example: two outputs at t = 0.5 share the root
  // domain; the first WriteValue writes 0.5, and the second skips it.
  if (time == domain.last_time) return true;
  auto f = entry<kalvo_rec_write_fn>(domain.writer.w, KALVO_REC_DATA_WRITE);
  if (!domain.writer.open() || !f) return true;
  if (f(domain.writer.w, &time, 8, KALVO_REC_TYPE_REAL) != 0) return false;
  domain.last_time = time;
  return true;
}

bool OutputFile::WriteTraceValue(TraceNode& trace, double value, double time) {
  // A second value at the same time is dropped: the first value for that time is the one kept.
  if (time == trace.last_time) return true;
  auto f = entry<kalvo_rec_write_fn>(trace.writer.w, KALVO_REC_DATA_WRITE);
  if (!trace.writer.open() || !f) return true;
  if (f(trace.writer.w, &value, 8, KALVO_REC_TYPE_REAL) != 0) return false;
  trace.last_time = time;
  trace.last_value = value;
  return true;
}

// An unknown number, or a trace without a domain, is passed over as success. The time is written
// before the value, and both are tried even when the first is refused.
bool OutputFile::WriteValue(std::int32_t number, double value, double time) {
  auto* trace = static_cast<TraceNode*>(traces_.Get(number));
  if (!trace || !trace->domain) return true;
  const bool time_written = WriteTime(*trace->domain, time);
  return WriteTraceValue(*trace, value, time) && time_written;
}

// Looks under the module's Graphics child for a data node named as the trimmed text, across every
// Record child. A match has its channel reopened on the current record and gets the value. With no
// match, a new Record child, domain and trace are made. The trace and domain are locals, closed
// before returning, and each call takes a fresh trace id and domain id.
void OutputFile::WriteParameter(std::int32_t module_key, std::int32_t node_id, double value,
                                double time, std::string_view text_in) {
  RecordNode* module = ModuleNode(module_key);
  if (!module) return;
  std::string text = trimmed(text_in);
  if (text.size() > 255) text.resize(255);
  RecordNode graphics_node;
  if (!OpenNamedChild(*module, node_id, graphics_node, "Graphics", "", "Graphics")) return;
  TraceNode trace;
  DomainNode domain;
  trace.id = ++next_trace_id_;
  trace.data_name = text;
  trace.group = "Graphics";
  domain.id = ++next_domain_id_;
  domain.name = text;
  domain.name += ":Domain";
  trace.domain = &domain;

  std::int32_t children = 0;
  auto count = entry<kalvo_rec_table_intp_fn>(graphics_node.w, KALVO_REC_NODE_CHILD_COUNT);
  if (!count || count(graphics_node.w, &children) != 0) children = 0;
  bool written = false;
  // Both loops stop at the first data node whose name matches.
  for (std::int32_t c = 0; c < children && !written; ++c) {
    RecordNode record_node;
    if (call_int_fill(graphics_node, KALVO_REC_NODE_OPEN_CHILD, c, record_node) != 0 ||
        !record_node.open()) {
      record_node.clear();
      continue;
    }
    std::int32_t data_count = 0;
    auto inner = entry<kalvo_rec_table_intp_fn>(record_node.w, KALVO_REC_NODE_CHILD_COUNT);
    if (!inner || inner(record_node.w, &data_count) != 0) data_count = 0;
    for (std::int32_t k = 0; k < data_count && !written; ++k) {
      RecordNode data_node;
      if (call_int_fill(record_node, KALVO_REC_NODE_GET_CHILD, k, data_node) != 0 ||
          !data_node.open()) {
        data_node.clear();
        continue;
      }
      AttributeWriter attributes;
      char name[256] = {};
      bool same = false;
      if (call_fill(data_node, KALVO_REC_NODE_OPEN_ATTRIBUTES, attributes) == 0) {
        auto get = entry<kalvo_rec_attr_get_fn>(attributes.w, KALVO_REC_ATTR_GET);
        if (get && get(attributes.w, "Name", name, 256, KALVO_REC_TYPE_TEXT) == 0) {
          // Terminates the name even if the library filled all 256 bytes.
          name[255] = '\0';
          same = text == name;
        }
      }
      if (same) {
        auto open_channel =
            entry<kalvo_rec_open_channel_fn>(record_.w, KALVO_REC_RECORD_OPEN_CHANNEL);
        if (open_channel && open_channel(record_.w, data_node.w, trace.writer.w) == 0 &&
            trace.writer.open()) {
          auto set_domain = entry<kalvo_rec_table_handle_fn>(trace.writer.w,
                                                              KALVO_REC_DATA_SET_DOMAIN);
          if (set_domain) set_domain(trace.writer.w, domain.writer.w);
          WriteTraceValue(trace, value, time);
          WriteTime(domain, time);
        }
        // A matching name counts as written even when its channel could not be opened, so no
        // second node with that name is created.
        written = true;
      }
      close_node(data_node);
    }
    close_node(record_node);
  }
  if (!written) {
    RecordNode record_node;
    if (OpenNamedChild(graphics_node, children, record_node, "Record", "", "Data") &&
        AttachDomain(domain, root_) && AttachTrace(trace, record_node)) {
      WriteTraceValue(trace, value, time);
      WriteTime(domain, time);
    }
    close_node(record_node);
  }
  CloseTrace(trace);
  CloseDomain(domain);
  close_node(graphics_node);
}

// Closes the current record and opens the next number. Root-level traces are re-attached first,
// each bringing the root domain along, then graphics domains, then graphics traces, whose channels
// need their domains in place.
void OutputFile::NewRecord() {
  if (record_opened_ && record_.open()) call_plain(record_, KALVO_REC_RECORD_CLOSE);
  record_.clear();
  record_opened_ = false;
  // The number advances even when opening fails, so the next NewRecord tries the number after.
  ++record_number_;
  if (call_int_fill(api_, KALVO_REC_API_OPEN_RECORD, record_number_, record_) != 0 ||
      !record_.open()) {
    record_.clear();
    return;
  }
  record_opened_ = true;
  for (std::int64_t i = 0; i <= traces_.highest(); ++i) {
    if (auto* t = static_cast<TraceNode*>(traces_.Get(i))) AttachTraceToRecord(*t);
  }
  for (std::int64_t i = 0; i <= graphics_domains_.highest(); ++i) {
    if (auto* d = static_cast<DomainNode*>(graphics_domains_.Get(i))) AttachDomainToRecord(*d);
  }
  for (std::int64_t i = 0; i <= graphics_traces_.highest(); ++i) {
    if (auto* t = static_cast<TraceNode*>(graphics_traces_.Get(i))) AttachTraceToRecord(*t);
  }
}

void OutputFile::CloseTrace(TraceNode& trace) {
  close_node(trace.node);
  close_writer(trace.writer);
}

void OutputFile::CloseDomain(DomainNode& domain) {
  close_node(domain.node);
  close_writer(domain.writer);
}

// Skipped when a file is open or an earlier attempt failed. The names tried are base.ovout, then
// base_1.ovout through base_100.ovout, made absolute; paths over 260 characters are skipped. The
// first name the library opens and Open accepts becomes gOutputFile. A library that fails to load
// gives a warning without setting g_open_failed, but LoadRecordLibrary keeps returning that
// failure.
void OpenOutputFile(std::string_view name) {
  if (gOutputFile || g_open_failed) return;
  if (!LoadRecordLibrary(gLaunchOptions.recordLibrary.value_or(""))) {
    warn_once(RecordLibraryFault());
    return;
  }
  const std::string base = trimmed(name);
  static const std::int32_t kOptions[3] = {1, 11, 13};
  for (int i = 0; i <= kMaxNameTries; ++i) {
    const std::string path =
        absolute_path(i == 0 ? base + ".ovout" : base + "_" + std::to_string(i) + ".ovout");
    if (path.size() > kMaxPath) continue;
    RecordFileApi api;
    if (RecordFileOpenA(path.c_str(), 3, kOptions, api.w) != 0) continue;
    auto file = std::make_unique<OutputFile>(api, path);
    if (file->Open()) {
      gOutputFile = std::move(file);
      return;
    }
  }
  std::string reason = "no file could be opened as ";
  reason += base;
  reason += ".ovout or ";
  reason += base;
  reason += "_1.ovout ... ";
  reason += base;
  reason += "_";
  reason += std::to_string(kMaxNameTries);
  reason += ".ovout";
  g_open_failed = true;
  warn_once(reason);
}

// path is set only when a file was open. Clearing both flags lets the next map line open a new
// file and warn again.
CurveFileEnd CloseOutputFile(std::string& path) {
  CurveFileEnd end;
  if (gOutputFile) {
    path = gOutputFile->path();
    end = gOutputFile->Close();
  }
  gOutputFile.reset();
  g_warned = false;
  g_open_failed = false;
  return end;
}

void DestroyOutputFile() {
  std::string path;
  CloseOutputFile(path);
}

// A file is opened only on the first map line, and only when OUTTYPE is 1.
void CURVE_MAP(std::string_view LINE) {
  if (OUTTYPE != 1) return;
  if (!gOutputFile) OpenOutputFile(GETOUTFNAME().view());
  if (gOutputFile) gOutputFile->AddMapLine(LINE);
}

// A value the library refuses stops the run, naming the file; with no file, or OUTTYPE other than
// 1, nothing happens.
void CURVE_VALUE(const std::int32_t& TRACE, const double& VALUE, const double& TIME) {
  if (OUTTYPE != 1 || !gOutputFile) return;
  if (gOutputFile->WriteValue(TRACE, VALUE, TIME)) [[likely]]
    return;
  POSTMSG(0, 0, 2, 2, "Error occurred while writing output curve file");
  POSTMSG(0, 0, 2, -1, "File: " + gOutputFile->path());
  ABORTRUN("OUTPUTFILE", 0);
}

// ID goes to WriteParameter as the module key and KEY as the node id.
void CURVE_PARAM(std::int32_t ID, std::int32_t KEY, double VALUE, double TIME,
                 std::string_view TEXT) {
  if (OUTTYPE != 1 || !gOutputFile) return;
  gOutputFile->WriteParameter(ID, KEY, VALUE, TIME, TEXT);
}

// The record number passed in is not used: NewRecord counts records itself.
void CURVE_RECORD(std::int32_t) {
  if (OUTTYPE != 1 || !gOutputFile) return;
  gOutputFile->NewRecord();
}

}  // namespace kalvo
