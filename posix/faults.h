/* Test control of the POSIX stand-in: make the Nth call of one kind fail,
   count calls, and count live heap blocks. Not part of the plugin. */
#ifndef TRAILMARK_POSIX_FAULTS_H
#define TRAILMARK_POSIX_FAULTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum k32_fault {
    K32_OPEN,          /* CreateFileA fails */
    K32_SIZE,          /* GetFileSizeEx fails */
    K32_READ,          /* ReadFile fails */
    K32_SHORT_READ,    /* ReadFile succeeds with one byte fewer than asked */
    K32_WRITE,         /* WriteFile fails */
    K32_SHORT_WRITE,   /* WriteFile stores and reports one byte fewer than asked */
    K32_SEEK,          /* SetFilePointer fails */
    K32_FLUSH,         /* FlushFileBuffers fails */
    K32_SET_END,       /* SetEndOfFile fails */
    K32_HEAP_ALLOC,    /* HeapAlloc returns null */
    K32_VIRTUAL_ALLOC, /* VirtualAlloc returns null */
    K32_FAULT_KINDS
} k32_fault;

/* Error code that GetLastError reports after an injected failure. */
#define K32_INJECTED_ERROR 5ul

/* The nth call (1-based, counted from the last reset) of the call behind
   `kind` fails in the way `kind` names. n = 0 disarms it. */
void k32_fail_nth(k32_fault kind, unsigned n);
/* Disarm every fault and zero every call counter. */
void k32_reset_faults(void);
/* Calls made since the last reset of the call behind `kind`
   (K32_READ and K32_SHORT_READ count the same calls, as do the two writes). */
unsigned k32_calls(k32_fault kind);
/* Heap blocks handed out by HeapAlloc and not yet freed. */
long k32_live_heap_blocks(void);
/* Trampolines handed out by VirtualAlloc and not yet released. */
long k32_live_virtual_blocks(void);

/* The host executable's path as GetModuleFileNameA(null) reports it, with
   Windows' truncation at the buffer size; "" makes the call fail, null
   gives back the running program's path. The string is not copied. */
void k32_set_module_file_name(const char *path);
/* Lists `handle` as a module loaded under `path`, for instance a
   Windows-style path such as "C:\\Game\\ddraw.dll". GetModuleHandleA finds
   listed modules, in the order listed, before the dynamic loader's: by whole
   path when asked with a separator, else by file name; both without regard
   to case, '/' and '\\' alike, as Windows does. The path is not copied.
   Returns 0 when the list (8 entries) is full. */
int k32_list_module(const char *path, void *handle);
/* Empties that list. */
void k32_clear_listed_modules(void);

/* Called at the start of every stand-in call, so a test can look at the
   processor state a handler runs with. Null removes it. */
void k32_set_observer(void (*observer)(void));

#ifdef __cplusplus
}
#endif

#endif
