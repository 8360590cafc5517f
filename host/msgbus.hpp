#pragma once
// Binding of the message-bus plug-in named with "-vexlan": loaded by path,
// its eleven entry points looked up by name. The bus is used only when all
// eleven resolve. A call whose entry is missing raises LinkError
// "DLL Not Loaded".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/msgbus_abi.h"

namespace kalvo {

// Loads the library and resolves the eleven entry points; true only when all
// eleven resolved (otherwise nothing stays loaded). Prints nothing; when it
// fails and reason is given, *reason says why (the loader's text, or the
// entry points not found).
bool LoadBusLibrary(const std::string& path, std::string* reason = nullptr);
bool BusLibraryLoaded();
// Forgets the entry points and unloads the library.
void UnloadBusLibrary();

// Communication_Initialize(count, texts): its result (1 or 2: failure).
int BusInitialize(int count, char** texts);
inline bool BusInitFailed(int result) { return result == 1 || result == 2; }
// What a failed initialisation result means (see msgbus_abi.h).
const char* BusInitFailureText(int result);
int BusInitialize(const std::vector<std::string>& texts);
// The nine initialisation texts: program path (at most 259 characters),
// "/API", "TCP", "/HOST", host or "localhost" (at most 255 characters),
// "/PORT", port, "/ID", id.
std::vector<std::string> BusInitArguments(std::string_view program, std::string_view host,
                                          std::int32_t port, std::int32_t id);
// Communication_Finalize(null, 0).
void BusFinalize();

int BusSendServer(int id, void* data, int length, int flags);
int BusRecvServer(int id, void* buffer, int capacity, int flags);
int BusPeekServer(int id, void* buffer, int capacity, int flags);
int BusSendClient(int id, void* data, int length, int flags);
int BusRecvClient(int id, void* buffer, int capacity, int flags);
int BusPeekClient(int id, void* buffer, int capacity, int flags);

// The zero-length sleep of the bus polling loops: yields the processor; after
// many empty polls in a row (iteration counts from 0) it sleeps 100 us so that
// a long wait does not hold a processor.
void BusIdle(long iteration);

}  // namespace kalvo
