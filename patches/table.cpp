/*
 * Describes the host code sites to patch, each with its position, the bytes listed for it, the
 * thunk that takes over and a label. Rows that hook a function entry also point to a link record.
 * The exported pointer and count at the end publish the same array.
 */
#include "patches/table.h"

#include "host/host_map.h"
#include "host/loader_abi.h"

extern "C" {

/* Until installed, next holds the hooked entry at the host's fixed address. */
j5_link rp4_restore_link = {J5_LINK_ABI, HOST_FIXED_BASE + HOST_RVA_RP4_RESTORE, 0, 0};
j5_link gst_file_write_link = {J5_LINK_ABI, HOST_FIXED_BASE + HOST_RVA_NATIVE_WRITE, 0, 0};

// The third field is the number of bytes in the string after it, so change both together. A
// missing row would still compile, leaving a zeroed row that j5_def_count counts.
const j5_def defs[J5_DEF_ROWS] = {
    {DEF_CALL, HOST_RVA_RP4_BASE_CALL, 5, "e8 ef e5 03 00", rp4_base_wrap, {nullptr}, 0,
     "rp4-meta.native-base"},
    {DEF_CALL, HOST_RVA_RP4_CAREER_CLOSE_CALL, 5, "e8 67 31 03 00", rp4_close_wrap, {nullptr}, 0,
     "rp4-meta.career-close"},
    {DEF_CALL, HOST_RVA_RP4_GHOST_CLOSE_CALL, 5, "e8 2d 31 03 00", rp4_close_wrap, {nullptr}, 0,
     "rp4-meta.ghost-close"},
    {DEF_HOOK_ENTRY, HOST_RVA_RP4_RESTORE, 5, "53 51 56 57 55", rp4_restore_wrap,
     {.link = &rp4_restore_link}, 0, "rp4-meta.restore"},
    {DEF_HOOK_ENTRY, HOST_RVA_NATIVE_WRITE, 6, "51 56 57 83 ec 0c", gst_file_write_wrap,
     {.link = &gst_file_write_link}, 0, "gst-meta.native-write"},
    {DEF_JMP, HOST_RVA_GST_CAPTURE, 5, "bf b0 21 74 00", gst_capture_wrap, {nullptr}, 0,
     "gst-meta.native-capture"},
    {DEF_CALL, HOST_RVA_GST_SIZE_CALL, 5, "e8 2a eb 08 00", gst_size_wrap, {nullptr}, 0,
     "gst-meta.native-size"},
    {DEF_CALL, HOST_RVA_GST_READ_CALL, 5, "e8 23 eb 08 00", gst_read_wrap, {nullptr}, 0,
     "gst-meta.native-read"},
    {DEF_JMP, HOST_RVA_GST_COMMIT, 5, "ba 01 00 00 00", gst_commit_wrap, {nullptr}, 0,
     "gst-meta.native-commit"},
};

const j5_def *const j5_def_table = defs;
const uint32_t j5_def_count = J5_DEF_ROWS;

}
