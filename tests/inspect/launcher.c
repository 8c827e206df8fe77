/* trailmark-inspect.exe started the way a mod manager or script host
   starts a tool: hidden (CREATE_NO_WINDOW, which gives it a console of its
   own, so the console's process count it sees is 1), with a pipe for
   standard input that stays open (a wait for Enter would never end) and
   its output into a pipe. It must answer as from a shell: the JSON for
   "--json FILE", the report for "FILE", and end without waiting.

     inspect_launcher.exe TRAILMARK-INSPECT.EXE

   Exit status: 0 passed, 1 failed, 2 set-up failed. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void bad(const char *what, const char *output) {
    printf("FAIL %s\n--- output ---\n%s\n---\n", what, output);
    ++failures;
}

/* Runs "EXE ARGS" hidden; its output, stdout and stderr together, in out.
   Returns its exit code, or -1 when it did not end within a minute. */
static long run_hidden(const char *exe, const char *args, char *out, DWORD size) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 1 << 16)) {
        printf("cannot make pipes: error %lu\n", GetLastError());
        ExitProcess(2);
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = out_write;
    char line[2048];
    snprintf(line, sizeof line, "\"%s\" %s", exe, args);
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(exe, line, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi)) {
        printf("cannot start %s: error %lu\n", exe, GetLastError());
        ExitProcess(2);
    }
    CloseHandle(in_read);
    CloseHandle(out_write);
    long code = -1;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        GetExitCodeProcess(pi.hProcess, &exit_code);
        code = (long)exit_code;
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    DWORD got = 0, n = 0;
    while (got + 1 < size && ReadFile(out_read, out + got, size - 1 - got, &n, NULL) && n > 0) got += n;
    out[got] = '\0';
    CloseHandle(in_write);
    CloseHandle(out_read);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage: inspect_launcher.exe TRAILMARK-INSPECT.EXE\n");
        return 2;
    }
    char exe[MAX_PATH];
    /* A Linux path from the test: the same file on drive Z:. */
    if (argv[1][0] == '/') {
        snprintf(exe, sizeof exe, "Z:%s", argv[1]);
        for (char *p = exe; *p; ++p)
            if (*p == '/') *p = '\\';
    } else {
        snprintf(exe, sizeof exe, "%s", argv[1]);
    }
    /* What a hidden start shows on Windows: a console of its own. */
    SetEnvironmentVariableA("TRAILMARK_INSPECT_CONSOLE_PROCESSES", "1");
    SetEnvironmentVariableA("TRAILMARK_INSPECT_CONSOLE_INPUT", NULL);
    FILE *f = fopen("hidden-start.rp4", "wb");
    if (f == NULL || fputs("not a save", f) < 0 || fclose(f) != 0) {
        printf("cannot write hidden-start.rp4\n");
        return 2;
    }
    static char out[1 << 16];

    long code = run_hidden(exe, "--json hidden-start.rp4", out, sizeof out);
    if (code == -1) bad("--json FILE: still running after a minute (waiting for Enter?)", out);
    else if (code != 3) bad("--json FILE: exit code not 3 (not recognised)", out);
    if (strncmp(out, "[\r\n{", 4) != 0 && strncmp(out, "[\n{", 3) != 0) bad("--json FILE: no JSON array", out);
    if (strstr(out, "Press Enter") != NULL) bad("--json FILE: took itself for Explorer", out);

    code = run_hidden(exe, "hidden-start.rp4", out, sizeof out);
    if (code == -1) bad("FILE: still running after a minute (waiting for Enter?)", out);
    else if (code != 3) bad("FILE: exit code not 3", out);
    if (strstr(out, "Press Enter") != NULL || strstr(out, "Nothing was changed") != NULL)
        bad("FILE with a pipe for input: took itself for Explorer", out);

    remove("hidden-start.rp4");
    if (failures == 0) printf("started hidden with a pipe for input: answers as from a shell\n");
    return failures == 0 ? 0 : 1;
}
