/* Binary interface between the engine and a record-file library (the
 * output-curve writer named with "-outwriter").
 *
 * The library exports
 *   int32_t OpenRecordFileHandleA(const char* path, int32_t mode,
 *                                 const int32_t* options, void** api);
 *   int32_t OpenRecordFileHandleW(const wchar_t* path, int32_t mode,
 *                                 const int32_t* options, void** api);
 * and fills handle tables: blocks of pointer-sized words whose word 0 is the
 * library's own handle (a handle is open when word 0 is not null) and whose
 * numbered words are the operations below. The engine passes the block's own
 * address as the first argument of each operation. Every operation returns a
 * signed 32-bit status, 0 for success.
 *
 * CloseFile's status tells how the file ended: 0 written; below 0 not
 * written completely (nothing of it is left under its name); above 0 whole
 * and under its name, but the folder holding it could not be flushed to the
 * disk, so the folder's entry for it may not be there yet: the status is the
 * system's error number of that flush.
 * A status from -2 down to -KALVO_REC_MAX_ERRNO is the negated error number
 * of the failure that kept the file from being written (-EFBIG for a file
 * size limit, -ENOSPC for a full disk, -EIO for a disk fault ...); -1, and
 * any status below -KALVO_REC_MAX_ERRNO, tell no reason (a library that
 * tells none returns -1; EPERM, whose negated number is -1, is told as no
 * reason).
 *
 * Type codes: 128 text (NUL-terminated), 33 an 8-byte IEEE real.
 */
#ifndef KALVO_RECFILE_ABI_H
#define KALVO_RECFILE_ABI_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KALVO_REC_TYPE_REAL = 33,
  KALVO_REC_TYPE_TEXT = 128,

  /* The highest error number that a CloseFile status below -1 may carry. */
  KALVO_REC_MAX_ERRNO = 4095,

  /* Sizes of the handle tables, in words. */
  KALVO_REC_API_WORDS = 10,
  KALVO_REC_NODE_WORDS = 10,
  KALVO_REC_ATTR_WORDS = 14,
  KALVO_REC_RECORD_WORDS = 8,
  KALVO_REC_DATA_WORDS = 16,

  /* File table. */
  KALVO_REC_API_OPEN_RECORD = 7, /* (api, int32 number from 1, void** record) */
  KALVO_REC_API_OPEN_ROOT = 8,   /* (api, void** node) */
  KALVO_REC_API_CLOSE_FILE = 9,  /* (api) */

  /* Node of the tree. */
  KALVO_REC_NODE_OPEN_ATTRIBUTES = 2, /* (node, void** attributes) */
  KALVO_REC_NODE_CHILD_COUNT = 3,     /* (node, int32* count) */
  KALVO_REC_NODE_GET_CHILD = 4,       /* (node, int32 index, void** child) */
  KALVO_REC_NODE_OPEN_CHILD = 5,      /* (node, int32 id, void** child) */
  KALVO_REC_NODE_CREATE_CHILD = 6,    /* (node, int32 id, void** child) */
  KALVO_REC_NODE_CREATE_DATA = 7,     /* (node, int32 id, void** data node) */
  KALVO_REC_NODE_CLOSE = 9,           /* (node, int32 0, void* null, int32 0) */

  /* Attributes of a node or a channel. */
  KALVO_REC_ATTR_GET = 5,    /* (attributes, name, char* buffer, int32 size, int32 type) */
  KALVO_REC_ATTR_SET = 7,    /* (attributes, name, const void* value, int32 length, int32 type) */
  KALVO_REC_ATTR_COMMIT = 13, /* (attributes) */

  /* Record of one run. */
  KALVO_REC_RECORD_OPEN_CHANNEL = 5,   /* (record, void** data node, void** writer) */
  KALVO_REC_RECORD_CREATE_CHANNEL = 6, /* (record, void** owner node, int32 type,
                                          void** domain writer or null, void** writer) */
  KALVO_REC_RECORD_CLOSE = 7,          /* (record) */

  /* Channel of a domain or trace in the current record. */
  KALVO_REC_DATA_OPEN_ATTRIBUTES = 3, /* (writer, void** attributes) */
  KALVO_REC_DATA_SET_DOMAIN = 4,      /* (writer, void** domain writer) */
  KALVO_REC_DATA_IS_ATTACHED = 7,     /* (writer, void** record, int32* flag) */
  KALVO_REC_DATA_WRITE = 10,          /* (writer, const void* value, int32 8, int32 33) */
  KALVO_REC_DATA_CLOSE = 15           /* (writer) */
};

typedef int32_t (*kalvo_rec_open_a_fn)(const char* path, int32_t mode, const int32_t* options,
                                       void** api);
typedef int32_t (*kalvo_rec_open_w_fn)(const wchar_t* path, int32_t mode,
                                       const int32_t* options, void** api);

typedef int32_t (*kalvo_rec_table_fn)(void** table);
typedef int32_t (*kalvo_rec_table_handle_fn)(void** table, void** out);
typedef int32_t (*kalvo_rec_table_int_handle_fn)(void** table, int32_t value, void** out);
typedef int32_t (*kalvo_rec_table_intp_fn)(void** table, int32_t* out);
typedef int32_t (*kalvo_rec_node_close_fn)(void** node, int32_t zero, void* null_pointer,
                                           int32_t zero2);
typedef int32_t (*kalvo_rec_attr_get_fn)(void** attributes, const char* name, char* buffer,
                                         int32_t size, int32_t type);
typedef int32_t (*kalvo_rec_attr_set_fn)(void** attributes, const char* name,
                                         const void* value, int32_t length, int32_t type);
typedef int32_t (*kalvo_rec_open_channel_fn)(void** record, void** data_node, void** writer);
typedef int32_t (*kalvo_rec_create_channel_fn)(void** record, void** owner, int32_t type,
                                               void** domain_writer, void** writer);
typedef int32_t (*kalvo_rec_is_attached_fn)(void** writer, void** record, int32_t* flag);
typedef int32_t (*kalvo_rec_write_fn)(void** writer, const void* value, int32_t length,
                                      int32_t type);

#ifdef __cplusplus
}
#endif

#endif
