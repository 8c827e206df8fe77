/* Layout of the simulated host: where its routines and services live in the
   host's fixed region. Shared by the assembly and the C++ of the Linux and
   Windows simulators; plain numbers only. */
#ifndef TRAILMARK_SIMGAME_SIM_LAYOUT_H
#define TRAILMARK_SIMGAME_SIM_LAYOUT_H

#include "host/host_map.h"

#define SIM_BASE HOST_FIXED_BASE
/* The image below is copied to the region from this RVA on. Everything
   below it belongs to the simulator program itself on Windows. */
#define SIM_IMAGE_RVA 0xC0000
/* Table of service routines (C functions) that the host code calls. */
#define SIM_SERVICE_TABLE 0xC0000
#define SVC_WRITE 0   /* native write: path EAX, count EBX, source ECX */
#define SVC_CLOSE 1   /* native close */
#define SVC_RESTORE 2 /* body of the RP4 restore routine */
#define SVC_SIZE 3    /* native size query: path EAX */
#define SVC_READ 4    /* native read: destination EDX */
#define SVC_COMMIT 5  /* behind the GST commit point */
#define SVC_EXTRA 6   /* further native RP4 content after the base */
#define SIM_SERVICES 7

/* Host routines callable with the C calling convention. */
#define SIM_GST_SAVE 0xC0100    /* int (path, count): GST writer */
#define SIM_GST_CAPTURE 0xC6600 /* u32 (void): passes the capture point, returns EDI */
#define SIM_GST_LOAD 0xC6700    /* int (path): size query, read, commit */
#define SIM_RP4_SAVE 0x113000   /* int (path, close): base write, more content, close */
/* close: 0 career close, 1 ghost close, 2 none */

/* Where the host's GST read puts the file. */
#define SIM_GST_READ_BUFFER 0x200000
#define SIM_GST_READ_MAX 0x1421B0

#endif
