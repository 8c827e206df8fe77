/* Where the plugin touches the host executable, relative to its load address. */
#ifndef TRAILMARK_HOST_MAP_H
#define TRAILMARK_HOST_MAP_H

/* Plain numbers only: the simulated host's assembly includes this too. */

/* The host's fixed load address; the capture thunk and the link records
   carry absolute addresses computed from it. */
#define HOST_FIXED_BASE 0x400000u

/* Code. */
#define HOST_RVA_RP4_BASE_CALL 0x11312Cu
#define HOST_RVA_RP4_CAREER_CLOSE_CALL 0x113164u
#define HOST_RVA_RP4_GHOST_CLOSE_CALL 0x11319Eu
#define HOST_RVA_RP4_RESTORE 0x112690u
#define HOST_RVA_NATIVE_WRITE 0x151720u
#define HOST_RVA_NATIVE_CLOSE 0x1462D0u
#define HOST_RVA_GST_WRITE_CALLER 0xC6356u
#define HOST_RVA_GST_CAPTURE 0xC663Fu
#define HOST_RVA_GST_CAPTURE_BACK 0xC6644u
#define HOST_RVA_GST_SIZE_CALL 0xC67B1u
#define HOST_RVA_GST_SIZE_NATIVE 0x1552E0u
#define HOST_RVA_GST_READ_CALL 0xC67D8u
#define HOST_RVA_GST_READ_NATIVE 0x155300u
#define HOST_RVA_GST_COMMIT 0xC6816u
#define HOST_RVA_GST_COMMIT_BACK 0xC681Bu

/* Data. */
#define HOST_RP4_IMAGE 0x4295ECu
#define HOST_GST_IMAGE 0x3421B0u
#define HOST_GST_TARGET 0x3C3C04u
#define HOST_GST_TARGET_TAIL 0x3C4D64u
#define HOST_SAVE_SKIP_WORD 0x4290A0u
#define HOST_DEFER_WORD_A 0x3C3C00u
#define HOST_DEFER_WORD_B 0x3C4BF4u
#define HOST_RESTORE_PATH 0x452538u

/* Size of the host's fixed region that the plugin reaches. */
#define HOST_REGION_SIZE 0x460000u

/* Sizes of the host's native file data. */
#define RP4_BASE_SIZE 167596u
#define GST_HEADER_SIZE 6308u

#endif
