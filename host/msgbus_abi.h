/* Binary interface between the engine and a message-bus plug-in.
 *
 * The plug-in is a shared library exporting eleven C entry points:
 *   int Communication_Initialize(int count, char** texts);
 *   int Communication_Finalize(char* text, int value);
 *   int Communication_send_server(int id, void* data, int length, int flags);
 *   int Communication_recv_server(int id, void* buffer, int capacity, int flags);
 *   int Communication_peek_server(int id, void* buffer, int capacity, int flags);
 *   and the same three for _client and for _other.
 *
 * Results:
 *   Initialize: 1 or 2 is a failure (1: the settings are refused, 2: the
 *         bus cannot be reached), anything else means the bus is ready. A
 *         plug-in may print the details of a failure on the error stream.
 *   send: positive when the message was handed over, 0 when the connection
 *         is closed, negative on a transport error.
 *   peek: size in bytes of the next waiting message (0 for an empty one),
 *         KALVO_BUS_NOTHING when none waits, KALVO_BUS_CLOSED when none waits
 *         and none can come any more (connection closed). Never blocks.
 *   recv: size of the message taken into the buffer, negative on error (also
 *         when the buffer is too small: the message then stays queued).
 * Messages are whole blocks of bytes keyed by the id (0: the front end).
 */
#ifndef KALVO_MSGBUS_ABI_H
#define KALVO_MSGBUS_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*kalvo_bus_initialize_fn)(int count, char** texts);
typedef int (*kalvo_bus_finalize_fn)(char* text, int value);
typedef int (*kalvo_bus_transfer_fn)(int id, void* data, int length, int flags);

#define KALVO_BUS_NOTHING (-1)
#define KALVO_BUS_CLOSED (-2)
#define KALVO_BUS_SMALL_BUFFER (-3)
#define KALVO_BUS_ERROR (-4)

#ifdef __cplusplus
}
#endif

#endif
