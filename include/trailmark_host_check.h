/* J5_HostCheck: checks of your own that trailmark-host runs in its
   scenarios.

   trailmark-host sees what trailmark hands to your readers, but not what
   they made of it. Export J5_HostCheck and trailmark-host calls it after
   every RP4 restore and after every GST load's commit, in every scenario
   but reader-fuzz; compare what your readers decoded with what your
   writers saved, and call check->fail once for each difference: each call
   fails the scenario with its message. It also calls it before every save
   (moment "save", reader-fuzz's too): put sample state in place there, so
   that your writers have something to save in the kit, where no player
   has played. The later fields say which state: empty, typical, the
   largest your format allows, or one drawn from a seed; and after a
   restore or load, whether the file gave you nothing, so that your state
   must now be a fresh career's.

   The export is optional, and the game never calls it: a plugin that
   exports it runs in the game unchanged. section-plugin-guide.md, in the
   top folder of the release ZIP, shows an example.

   Plain C99 or C++; the export and the callback use the C calling
   convention (caller pops). */
#ifndef TRAILMARK_HOST_CHECK_H
#define TRAILMARK_HOST_CHECK_H

#include <stddef.h>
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

/* Valid only during the J5_HostCheck call, and so is fail. Fields are
   only ever added at the end: a field added after writers_ran is there
   when J5_HOST_CHECK_HAS(check, field). The fields from size on came with
   the moment "save"; earlier trailmark-host builds filled only the first
   four, so test with the trailmark-host of the release whose header you
   compile with. Return on a moment you do not know: later builds may add
   some. */
typedef struct j5_host_check {
    uint32_t abi;          /* J5_HOST_CHECK_ABI */
    const char *scenario;  /* "rp4-roundtrip", "upgrade", ... */
    const char *moment;    /* "save" before a save, "restore" after an RP4 restore, "load" after a GST load's commit */
    void (J5_CDECL *fail)(const char *message); /* records one failure; may be called more than once */
    uint32_t size;         /* bytes of this record that trailmark-host filled */
    uint32_t save;         /* saves begun in this process (RP4 saves and GST captures), at "save" this one included */
    const char *file;      /* "rp4" or "gst": the kind about to be saved, restored or loaded */
    uint32_t newer_build;  /* 1 in a process that runs --then's NEWER.dll in place of your plugin, else 0 */
    uint32_t writers_ran;  /* 1 once your writers have run in this process; 0 where another process saved the
                              files being read (the second half of upgrade and downgrade) */
    /* From here on: the state shapes (J5_HOST_CHECK_HAS(check, fresh)). */
    const char *shape;     /* at "save", the state to put in place: "typical"; "empty" (a player with nothing
                              to save: a writer may return 0); "largest" (every field and count at the
                              maximum your format allows); "random" (drawn from seed). At "restore" and
                              "load", the shape the file was saved with, "" for a file saved without it */
    uint32_t seed;         /* with shape: make the sample from shape and seed alone, so that any process
                              (upgrade's and downgrade's other one too) makes the same one and can compare
                              what its readers decoded with it */
    void (J5_CDECL *empty)(const char *section); /* at "save": this section is rightly empty in this save,
                              so its writer returning 0 fails nothing (a shape "empty" save needs no call) */
    uint32_t fresh;        /* at "restore" and "load": 1 when none of your readers of that kind got its
                              section (the file has none, or a damaged block): your state must now be a
                              fresh career's, with nothing carried over from the file before */
} j5_host_check;

/* Whether trailmark-host filled `field` of *check. */
#define J5_HOST_CHECK_HAS(check, field) \
    ((check)->size >= offsetof(j5_host_check, field) + sizeof((check)->field))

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
