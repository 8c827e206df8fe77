/* Preloaded into trailmark-inspect: one file's size answers change while
   the program reads it, as on a file system that answers another size at
   a second look, or a file another program saves meanwhile.

   TRAILMARK_SHIM_FILE   the file (its identity is taken at the first call)
   TRAILMARK_SHIM_AT     the number (1-based) of the fstat of that file that
                         is changed; 0 changes none
   TRAILMARK_SHIM_DELTA  bytes added to the size (negative: taken away)
   TRAILMARK_SHIM_REAL   "1": the file itself grows or is cut by that much
                         at that call, for every later look; otherwise only
                         that one answer is off
   TRAILMARK_SHIM_COUNT  where the number of such calls is written at exit */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned calls;
static int known = -1; /* -1: not looked up yet; 0: no such file */
static dev_t file_dev;
static ino_t file_ino;

static int is_the_file(dev_t dev, ino_t ino) {
    if (known < 0) {
        const char *path = getenv("TRAILMARK_SHIM_FILE");
        struct stat st;
        known = path != NULL && stat(path, &st) == 0;
        if (known) file_dev = st.st_dev, file_ino = st.st_ino;
    }
    return known && dev == file_dev && ino == file_ino;
}

static long long env_number(const char *name) {
    const char *v = getenv(name);
    return v ? strtoll(v, NULL, 10) : 0;
}

/* The file grows by zeros or is cut, through a descriptor of its own. */
static void change_for_real(int fd, long long size, long long delta) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int w = open(self, O_WRONLY | O_NONBLOCK);
    if (w < 0) return;
    long long to = size + delta < 0 ? 0 : size + delta;
    if (ftruncate(w, (off_t)to) != 0) perror("size shim");
    close(w);
}

/* The size to answer for this call. */
static long long answer(int fd, dev_t dev, ino_t ino, long long size, int (*again)(int, void *), void *st,
                        long long *out) {
    if (!is_the_file(dev, ino)) return 0;
    ++calls;
    if ((long long)calls != env_number("TRAILMARK_SHIM_AT")) return 0;
    long long delta = env_number("TRAILMARK_SHIM_DELTA");
    const char *real = getenv("TRAILMARK_SHIM_REAL");
    if (real != NULL && strcmp(real, "1") == 0) {
        change_for_real(fd, size, delta);
        again(fd, st); /* the file's own new size */
        return 0;
    }
    *out = size + delta < 0 ? 0 : size + delta;
    return 1;
}

static int real_fstat(int fd, void *st) {
    static int (*next)(int, struct stat *);
    if (!next) next = (int (*)(int, struct stat *))dlsym(RTLD_NEXT, "fstat");
    return next(fd, (struct stat *)st);
}

static int real_fstat64(int fd, void *st) {
    static int (*next)(int, struct stat64 *);
    if (!next) next = (int (*)(int, struct stat64 *))dlsym(RTLD_NEXT, "fstat64");
    return next(fd, (struct stat64 *)st);
}

int fstat(int fd, struct stat *st) {
    int r = real_fstat(fd, st);
    long long size;
    if (r == 0 && answer(fd, st->st_dev, st->st_ino, (long long)st->st_size, real_fstat, st, &size))
        st->st_size = (off_t)size;
    return r;
}

int fstat64(int fd, struct stat64 *st) {
    int r = real_fstat64(fd, st);
    long long size;
    if (r == 0 && answer(fd, st->st_dev, st->st_ino, (long long)st->st_size, real_fstat64, st, &size))
        st->st_size = (off64_t)size;
    return r;
}

__attribute__((destructor)) static void write_count(void) {
    const char *path = getenv("TRAILMARK_SHIM_COUNT");
    if (path == NULL) return;
    FILE *f = fopen(path, "w");
    if (f == NULL) return;
    fprintf(f, "%u\n", calls);
    fclose(f);
}
