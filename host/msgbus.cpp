// Loading of the message-bus plug-in and the wrappers over its entry points.
#include "host/msgbus.hpp"

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "host/link_error.hpp"

namespace kalvo {
namespace {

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

BusLibrary gBus;

template <class Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
  void* p = dlsym(handle, name);
  fn = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

template <class Fn>
Fn Entry(Fn fn) {
  if (fn == nullptr) throw LinkError(link_text::kDllNotLoaded);
  return fn;
}

}  // namespace

bool LoadBusLibrary(const std::string& path) {
  UnloadBusLibrary();
  if (path.empty()) return false;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  BusLibrary lib;
  lib.handle = handle;
  bool all = true;
  all &= Resolve(handle, "Communication_Initialize", lib.initialize);
  all &= Resolve(handle, "Communication_Finalize", lib.finalize);
  all &= Resolve(handle, "Communication_send_client", lib.send_client);
  all &= Resolve(handle, "Communication_recv_client", lib.recv_client);
  all &= Resolve(handle, "Communication_peek_client", lib.peek_client);
  all &= Resolve(handle, "Communication_send_server", lib.send_server);
  all &= Resolve(handle, "Communication_recv_server", lib.recv_server);
  all &= Resolve(handle, "Communication_peek_server", lib.peek_server);
  all &= Resolve(handle, "Communication_send_other", lib.send_other);
  all &= Resolve(handle, "Communication_recv_other", lib.recv_other);
  all &= Resolve(handle, "Communication_peek_other", lib.peek_other);
  if (!all) {
    dlclose(handle);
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

int BusInitialize(const std::vector<std::string>& texts) {
  std::vector<std::string> copy(texts);
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (auto& s : copy) argv.push_back(s.data());
  argv.push_back(nullptr);
  return BusInitialize(static_cast<int>(copy.size()), argv.data());
}

std::vector<std::string> BusInitArguments(std::string_view program, std::string_view host,
                                          std::int32_t port, std::int32_t id) {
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
  if (iteration < 1000) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace kalvo
