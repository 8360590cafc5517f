// A message-bus plug-in that lacks one of its eleven entry points
// (Communication_peek_other): the engine must not use it.
#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT int Communication_Initialize(int, char**) { return 0; }
PARTIAL_EXPORT int Communication_Finalize(char*, int) { return 0; }
PARTIAL_EXPORT int Communication_send_server(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_recv_server(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_peek_server(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_send_client(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_recv_client(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_peek_client(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_send_other(int, void*, int, int) { return -4; }
PARTIAL_EXPORT int Communication_recv_other(int, void*, int, int) { return -4; }
