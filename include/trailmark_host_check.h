/* J5_HostCheck: checks of your own that trailmark-host runs in its
   scenarios.

   trailmark-host sees what trailmark hands to your readers, but not what
   they made of it. Export J5_HostCheck and trailmark-host calls it after
   every RP4 restore and after every GST load's commit, in every scenario
   but reader-fuzz; compare what your readers decoded with what your
   writers saved, and call check->fail once for each difference: each call
   fails the scenario with its message.

   The export is optional, and the game never calls it: a plugin that
   exports it runs in the game unchanged. section-plugin-guide.md, in the
   top folder of the release ZIP, shows an example.

   Plain C99 or C++; the export and the callback use the C calling
   convention (caller pops). */
#ifndef TRAILMARK_HOST_CHECK_H
#define TRAILMARK_HOST_CHECK_H

#include <stdint.h>

#ifndef J5_CDECL
#if defined(_WIN32) && !defined(_WIN64)
#define J5_CDECL __cdecl
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define J5_CDECL __attribute__((cdecl))
#else
#define J5_CDECL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define J5_HOST_CHECK_ABI 1

/* Valid only during the J5_HostCheck call, and so is fail. Later ABI
   numbers may add fields after these four. */
typedef struct j5_host_check {
    uint32_t abi;          /* J5_HOST_CHECK_ABI */
    const char *scenario;  /* "rp4-roundtrip", "upgrade", ... */
    const char *moment;    /* "restore" after an RP4 restore, "load" after a GST load's commit */
    void (J5_CDECL *fail)(const char *message); /* records one failure; may be called more than once */
} j5_host_check;

/* Exported by the plugin, optional. Declared for export on Windows, so a
   definition that says __declspec(dllexport) (MSVC, MinGW) matches this
   declaration, and one that does not is exported all the same. */
#if defined(_WIN32)
#define J5_HOST_CHECK_EXPORT_ __declspec(dllexport)
#else
#define J5_HOST_CHECK_EXPORT_
#endif
J5_HOST_CHECK_EXPORT_ void J5_CDECL J5_HostCheck(const j5_host_check *check);
typedef void(J5_CDECL *J5_HostCheck_fn)(const j5_host_check *check);

#ifdef __cplusplus
}
#endif

#endif
