/*
 * Declares the table of GST capture and load functions and the ABI-checked export that returns it.
 */
#ifndef TRAILMARK_GST_IO_TABLE_H
#define TRAILMARK_GST_IO_TABLE_H

#include "host/abi.h"
#include "trailmark_sections.h"

J5_BEGIN_C

extern const gst_io_table io;

int J5_CDECL gst_has_reader(const uint8_t *block, uint32_t size, const char *name, uint32_t format);
J5_EXPORT const gst_io_table *J5_CDECL J5GST_GetMetadataIO(uint32_t abi);

J5_END_C

#endif
