// Loading of the message-bus plug-in and the wrappers over its entry points.
#include "host/msgbus.hpp"

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "host/link_error.hpp"

namespace kalvo {
namespace {

// The library handle and its eleven entry points. A default-constructed value means nothing is
// loaded, and BusLibraryLoaded tests only the handle.
struct BusLibrary {
  void* handle = nullptr;
  kalvo_bus_initialize_fn initialize = nullptr;
  kalvo_bus_finalize_fn finalize = nullptr;
  kalvo_bus_transfer_fn send_server = nullptr;
  kalvo_bus_transfer_fn recv_server = nullptr;
  kalvo_bus_transfer_fn peek_server = nullptr;
  kalvo_bus_transfer_fn send_client = nullptr;
  kalvo_bus_transfer_fn recv_client = nullptr;
  kalvo_bus_transfer_fn peek_client = nullptr;
  kalvo_bus_transfer_fn send_other = nullptr;
  kalvo_bus_transfer_fn recv_other = nullptr;
  kalvo_bus_transfer_fn peek_other = nullptr;
};

// The single loaded library that every wrapper below reads. It is replaced as a whole only after a
// complete load, and reset to defaults by UnloadBusLibrary.
BusLibrary gBus;

template <class Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
  // A missing symbol still writes its null result into fn, so a failed lookup leaves that pointer
  // null.
  void* p = dlsym(handle, name);
  fn = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

template <class Fn>
Fn Entry(Fn fn) {
  // A call made before a load, after an unload, or after a failed load raises LinkError instead of
  // calling through a null pointer.
  if (fn == nullptr) throw LinkError(link_text::kDllNotLoaded);
  return fn;
}

}  // namespace

bool LoadBusLibrary(const std::string& path, std::string* reason) {
  // Any earlier library is unloaded first, so after a failed load nothing stays loaded, not even
  // the previous one.
  UnloadBusLibrary();
  if (path.empty()) {
    if (reason) *reason = "no path given";
    return false;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (reason) {
      const char* text = dlerror();
      std::string why = text ? text : "it cannot be loaded";
      // The loader names the file first; the caller names it already.
      if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
      *reason = why;
    }
    return false;
  }
  // The entry points are collected in a local first, so gBus changes only when all eleven resolve.
  // Each missing name is appended to the list, e.g. "Communication_peek_other,
  // Communication_send_other".
  BusLibrary lib;
  lib.handle = handle;
  std::string missing;
  auto resolve = [&](const char* name, auto& fn) {
    if (!Resolve(handle, name, fn)) missing += (missing.empty() ? "" : ", ") + std::string(name);
  };
  resolve("Communication_Initialize", lib.initialize);
  resolve("Communication_Finalize", lib.finalize);
  resolve("Communication_send_client", lib.send_client);
  resolve("Communication_recv_client", lib.recv_client);
  resolve("Communication_peek_client", lib.peek_client);
  resolve("Communication_send_server", lib.send_server);
  resolve("Communication_recv_server", lib.recv_server);
  resolve("Communication_peek_server", lib.peek_server);
  resolve("Communication_send_other", lib.send_other);
  resolve("Communication_recv_other", lib.recv_other);
  resolve("Communication_peek_other", lib.peek_other);
  if (!missing.empty()) {
    // A partly resolved library is closed again, keeping the rule that nothing stays loaded on
    // failure.
    dlclose(handle);
    if (reason) *reason = "entry point not found: " + missing;
    return false;
  }
  gBus = lib;
  return true;
}

bool BusLibraryLoaded() { return gBus.handle != nullptr; }

void UnloadBusLibrary() {
  if (gBus.handle != nullptr) dlclose(gBus.handle);
  gBus = BusLibrary{};
}

int BusInitialize(int count, char** texts) { return Entry(gBus.initialize)(count, texts); }

const char* BusInitFailureText(int result) {
  switch (result) {
    case 1: return "its settings were refused";
    case 2: return "the bus could not be reached";
    default: return "no failure";
  }
}

int BusInitialize(const std::vector<std::string>& texts) {
  // The entry point takes non-const char**, so the texts are copied to give writable buffers. The
  // null terminator is not counted: nine texts give count 9 and ten argv slots.
  std::vector<std::string> copy(texts);
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (auto& s : copy) argv.push_back(s.data());
  argv.push_back(nullptr);
  return BusInitialize(static_cast<int>(copy.size()), argv.data());
}

std::vector<std::string> BusInitArguments(std::string_view program, std::string_view host,
                                          std::int32_t port, std::int32_t id) {
  // Both strings are cut to length, e.g. a 300-character program path keeps its first 259
  // characters.
  if (host.empty()) host = "localhost";
  return {std::string(program.substr(0, 259)), "/API", "TCP", "/HOST",
          std::string(host.substr(0, 255)),    "/PORT", std::to_string(port), "/ID",
          std::to_string(id)};
}

void BusFinalize() { Entry(gBus.finalize)(nullptr, 0); }

int BusSendServer(int id, void* data, int length, int flags) {
  return Entry(gBus.send_server)(id, data, length, flags);
}
int BusRecvServer(int id, void* buffer, int capacity, int flags) {
  return Entry(gBus.recv_server)(id, buffer, capacity, flags);
}
int BusPeekServer(int id, void* buffer, int capacity, int flags) {
  return Entry(gBus.peek_server)(id, buffer, capacity, flags);
}
int BusSendClient(int id, void* data, int length, int flags) {
  return Entry(gBus.send_client)(id, data, length, flags);
}
int BusRecvClient(int id, void* buffer, int capacity, int flags) {
  return Entry(gBus.recv_client)(id, buffer, capacity, flags);
}
int BusPeekClient(int id, void* buffer, int capacity, int flags) {
  return Entry(gBus.peek_client)(id, buffer, capacity, flags);
}

void BusIdle(long iteration) {
  // Iterations 0 through 999 only yield the processor. From the 1000th empty poll on, each call
  // sleeps 100 microseconds.
  if (iteration < 1000) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace kalvo
