/* A DLL with the three data exports a loader reads, one way of getting them
   wrong per build (KIT_DATA_*; none: all three sound, a section plugin's).
   No J5_Apply: tests/kit/plugin_exports_test.c only loads it. */
#include <stddef.h>
#include <stdint.h>

#include "trailmark_loader.h"

#define EXPORT __declspec(dllexport)

/* A pointer no process can read. */
#define UNREADABLE ((void *)16)

#if defined(KIT_DATA_WORD0)
EXPORT j5_manifest j5_manifest_data = {7, "kit.data", "kit data", "1.0.0", 0, 0, 0, {0}, 0};
#elif defined(KIT_DATA_NO_ID)
EXPORT j5_manifest j5_manifest_data = J5_MANIFEST(NULL, "kit data", "1.0.0", "no id");
#elif defined(KIT_DATA_ID_UNREADABLE)
EXPORT j5_manifest j5_manifest_data = J5_MANIFEST((const char *)UNREADABLE, "kit data", "1.0.0", "id");
#elif defined(KIT_DATA_EMPTY_VERSION)
EXPORT j5_manifest j5_manifest_data = J5_MANIFEST("kit.data", "kit data", "", "empty version");
#else
EXPORT j5_manifest j5_manifest_data = J5_MANIFEST("kit.data", "kit data", "1.0.0", "sound");
#endif

/* Patch records: kind, rva, len, then five more words. */
#if defined(KIT_DATA_KIND) || defined(KIT_DATA_PATCHES)
static const uint32_t records[][8] = {{1, 0x1000, 5}, {9, 0x2000, 5}};
#define TABLE records
#elif defined(KIT_DATA_TABLE_UNREADABLE)
#define TABLE UNREADABLE
#else
#define TABLE NULL
#endif
#if defined(KIT_DATA_KIND)
#define COUNT 2 /* the second has kind 9 */
#elif defined(KIT_DATA_PATCHES) || defined(KIT_DATA_TABLE_UNREADABLE)
#define COUNT 1
#else
#define COUNT 0
#endif

#ifndef KIT_DATA_NO_TABLE
EXPORT const void *const j5_def_table = TABLE;
#endif
#ifndef KIT_DATA_NO_COUNT
EXPORT const uint32_t j5_def_count = COUNT;
#endif
