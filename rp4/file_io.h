/* Small helpers on an open file handle, shared by the RP4 and GST code.
   None logs or keeps an error code: 1 (or the value asked for) on success,
   0 on every failure. Each moves the file position. */
#ifndef TRAILMARK_RP4_FILE_IO_H
#define TRAILMARK_RP4_FILE_IO_H

#include "host/abi.h"
#include "host/winapi.h"

J5_BEGIN_C

enum { RP4_MAX_FILE_SIZE = 134217728, MATCH_CHUNK = 4096 };

/* The size when RP4_BASE_SIZE <= size <= RP4_MAX_FILE_SIZE, else 0. */
uint32_t file_size(HANDLE file);
int read_exact(HANDLE file, void *buffer, uint32_t count);
int seek(HANDLE file, uint32_t offset);
/* The file's first count bytes equal memory's. */
int matches_buffer(HANDLE file, const void *memory, uint32_t count);
/* Little-endian u32 at offset; *value untouched on failure. */
int read_word(HANDLE file, uint32_t offset, uint32_t *value);

J5_END_C

#endif
