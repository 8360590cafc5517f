#pragma once
// Process-wide objects of the front-end link: the connection to the front
// end (link index 0) and the message table. The launcher installs them at
// start-up and releases them at shutdown, the connection first and then the
// table (reverse order of creation).

#include <memory>

namespace kalvo {

class Exchange;
class MessageTable;

// The front-end connection, or null while unconnected.
Exchange* GetFrontEnd();
// Installs the front-end connection (destroys one installed before).
void SetFrontEnd(std::unique_ptr<Exchange> exchange);
// Destroys the front-end connection; afterwards the engine is unconnected.
void DestroyFrontEnd();
// True when a front-end connection is installed.
bool FrontEndConnected();

// The installed message table, or null (the formatter then uses the
// built-in catalogue directly).
MessageTable* GetMessageTable();
void SetMessageTable(std::unique_ptr<MessageTable> table);
void DestroyMessageTable();

// Destroys the front-end connection, then the message table.
void ReleaseLinkState();

}  // namespace kalvo
