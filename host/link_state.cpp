// Process-wide objects of the front-end link.
#include "host/link_state.hpp"

#include "host/exchange.hpp"
#include "host/message_table.hpp"

namespace kalvo {
namespace {
// Both objects are owned here; every other part of the program reaches them only through the
// accessors below.
std::unique_ptr<Exchange> gFrontEnd;
std::unique_ptr<MessageTable> gMessageTable;
}  // namespace

Exchange* GetFrontEnd() { return gFrontEnd.get(); }
// Assigning destroys any connection installed before, before this call returns.
void SetFrontEnd(std::unique_ptr<Exchange> exchange) { gFrontEnd = std::move(exchange); }
void DestroyFrontEnd() { gFrontEnd.reset(); }
bool FrontEndConnected() { return gFrontEnd != nullptr; }

MessageTable* GetMessageTable() { return gMessageTable.get(); }
void SetMessageTable(std::unique_ptr<MessageTable> table) { gMessageTable = std::move(table); }
void DestroyMessageTable() { gMessageTable.reset(); }

// A second call does nothing more, since reset on an empty pointer has no effect.
void ReleaseLinkState() {
  DestroyFrontEnd();
  DestroyMessageTable();
}

}  // namespace kalvo
