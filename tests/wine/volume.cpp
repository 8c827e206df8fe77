/* The Wine host's runs on a small, nearly full volume, and how Wine's
   kernel32 answers the calls the plugin makes (informational). */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "trailmark_sections.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/probe.h"
#include "tests/wine/tier.h"

namespace tier {

/* ---- a nearly full volume ---- */

const DWORD PAGE = 4096;

/* Fills the volume of work_dir with a filler file, then gives back `leave`
   bytes (rounded up to pages). Returns false when that cannot be done. */
bool leave_free(uint32_t leave, DWORD *full_error) {
    std::string path = file_in("filler");
    // OPEN_ALWAYS together with the seek to the end keeps a filler left by an earlier call, so a
    // second scenario tops it up again instead of starting over.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    SetFilePointer(f, 0, nullptr, FILE_END);
    Bytes chunk(65536, 0xEE);
    // Shrinking chunk sizes close the gap: 64 KiB steps run until one fails or comes up short,
    // then 4 KiB steps, then single bytes take whatever is left. full_error keeps the code of the
    // last WriteFile that failed outright; a short write that reports success leaves it alone.
    for (DWORD size : {65536ul, 4096ul, 1ul}) {
        for (;;) {
            DWORD done = 0;
            BOOL ok = WriteFile(f, chunk.data(), size, &done, nullptr);
            if (!ok) *full_error = GetLastError();
            if (!ok || done != size) break;
        }
    }
    LARGE_INTEGER end;
    GetFileSizeEx(f, &end);
    // Rounds up to whole pages: a leave of 5000 gives (5000 + 4095) / 4096 * 4096 = 8192.
    uint32_t give = (leave + PAGE - 1) / PAGE * PAGE;
    // The filler must be larger than what is given back, or the subtraction would go below zero.
    // No high word is passed, so the offset has to fit a signed 32-bit LONG, which a small volume
    // ensures.
    bool ok = end.QuadPart > give && SetFilePointer(f, (LONG)(end.QuadPart - give), nullptr, FILE_BEGIN) !=
                                         INVALID_SET_FILE_POINTER &&
              SetEndOfFile(f);
    CloseHandle(f);
    return ok;
}

// The base fits on the volume but the block behind it does not. The save has to end with the file
// at its native length, one log line about the failure, and a restore that reports the section as
// absent.
void scenario_disk_full_rp4() {
    fresh_round();
    // Set after fresh_round, which puts the short default payload back. At 65536 bytes it is far
    // larger than the two spare pages, 8192 bytes, plus less than one page of rounding.
    rp4_payload.assign(BIG_CAPACITY, 0x3C);
    DWORD full_error = 0;
    bool room = leave_free(RP4_BASE_SIZE + 2 * PAGE, &full_error);
    expect(room, "could not fill the volume to leave room for the base only");
    if (!room) return;
    std::printf("  volume full: WriteFile error %lu\n", (unsigned long)full_error);
    std::string path = file_in("full.rp4");
    sim_rp4_save(path, 2);
    Bytes file = read_all(path);
    expect(file.size() == RP4_BASE_SIZE, "file is %u bytes, not cut back to the native %u", (unsigned)file.size(),
           RP4_BASE_SIZE);
    expect(file.size() >= RP4_BASE_SIZE && std::memcmp(file.data(), sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE) == 0,
           "native content changed");
    // rfind with position 0 is a starts-with test; the error code that follows the prefix is left
    // open because it depends on how WriteFile reported the shortage.
    expect(log_lines.size() == 1 && log_lines[0].rfind("RP4 metadata write failed: ", 0) == 0,
           "log: %s", log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    if (log_lines.size() == 1 && log_lines[0] == "RP4 metadata write failed: 0")
        std::printf("  note: the code logged is 0: WriteFile stored part of the block and reported success\n");

    sim_rp4_restore(path);
    // The 9 only stands in for a status in the message when the reader was not called at all.
    expect(rp4_seen.size() == 1 && rp4_seen[0].status == STATUS_ABSENT, "restore of the cut-back file: status %d",
           rp4_seen.empty() ? 9 : rp4_seen[0].status);
    // Gives the space back; the filler stays for the next scenario and main deletes it after both.
    DeleteFileA(path.c_str());
}

// The same shortage on the GST side: the native data and one page fit, the 65536-byte payload does
// not. The host must still be told that its own write succeeded in full, and the file must hold
// nothing but that data.
void scenario_disk_full_gst() {
    fresh_round();
    gst_payload.assign(BIG_CAPACITY, 0x4D);
    uint32_t native = fill_gst_image(1000, 3);
    DWORD full_error = 0;
    bool room = leave_free(native + PAGE, &full_error);
    expect(room, "could not fill the volume to leave room for the GST data only");
    if (!room) return;
    // The capture has to come before the save, since the block appended by the save is the one
    // captured here.
    sim_gst_capture();
    std::string path = file_in("full.gst");
    int saved = sim_gst_save(path, native);
    expect(saved == (int)native, "native GST write returned %d", saved);
    Bytes file = read_all(path);
    expect(file.size() == native && std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0,
           "file is %u bytes, not the native %u", (unsigned)file.size(), native);
    expect(log_lines.size() == 1 && log_lines[0] == "GST metadata append failed: " + path, "log: %s",
           log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    // One host read shows that the host loaded the file itself. With a block present the count is
    // 0, as scenario_gst_save_load checks.
    expect(sim_gst_load(path) == (int32_t)native && sim_record().host_reads == 1, "the cut-back file did not load natively");
    DeleteFileA(path.c_str());
}

/* ---- how kernel32 answers, for comparison with the POSIX stand-in ---- */

void show(const char *what, unsigned long value, DWORD error) {
    std::printf("  %-58s -> %lu, GetLastError %lu\n", what, value, (unsigned long)error);
}

// Only prints; nothing here can fail a run. The last error is set to 0 before many of the calls,
// so that a code left by an earlier call is not taken for the answer of a call that sets none.
void kernel32_answers() {
    std::string path = file_in("k32.bin");
    Bytes ten(10, 1);
    write_all(path, ten.data(), ten.size());
    HANDLE h;

    SetLastError(0);
    h = CreateFileA(file_in("missing.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA missing file", h == INVALID_HANDLE_VALUE, GetLastError());
    h = CreateFileA(file_in("nodir\\x.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA in a missing folder", h == INVALID_HANDLE_VALUE, GetLastError());
    h = CreateFileA(work_dir.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA on a folder", h == INVALID_HANDLE_VALUE, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // The writer allows others to write, but this open shares READ only, which conflicts with the
    // write access the first handle already has.
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA share READ while another handle writes", h == INVALID_HANDLE_VALUE, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    CloseHandle(writer);
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The opposite conflict: here the first handle refuses writers, and the new one asks for write
    // access.
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA for writing while a reader shares READ only", h == INVALID_HANDLE_VALUE, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    CloseHandle(reader);

    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    SetLastError(0);
    // Moving the pointer past the end does not grow the file by itself, which the size printed
    // next shows.
    DWORD pos = SetFilePointer(h, 100, nullptr, FILE_BEGIN);
    show("SetFilePointer 100 on a 10-byte file", pos, GetLastError());
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    show("  file size after that seek", (unsigned long)size.QuadPart, 0);
    uint8_t b[4];
    // 99 is a count the read cannot produce, so it shows up if ReadFile leaves the variable alone.
    DWORD got = 99;
    BOOL ok = ReadFile(h, b, 4, &got, nullptr);
    show("  ReadFile 4 bytes there (result; count below)", ok, GetLastError());
    show("  bytes read", got, 0);
    SetLastError(0);
    pos = SetFilePointer(h, -5, nullptr, FILE_BEGIN);
    show("SetFilePointer -5 from the start", pos, GetLastError());
    SetLastError(0);
    // Without a high word the distance is signed, so this value means -2147483648 from the start.
    // With a high word, as in the call after it, the low half is unsigned and the same bits mean
    // an offset of 2 GiB.
    pos = SetFilePointer(h, (LONG)0x80000000u, nullptr, FILE_BEGIN);
    show("SetFilePointer 0x80000000 without a high word", pos, GetLastError());
    SetLastError(0);
    LONG high = 0;
    pos = SetFilePointer(h, (LONG)0x80000000u, &high, FILE_BEGIN);
    show("SetFilePointer 0x80000000 with a high word of 0", pos, GetLastError());
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetLastError(0);
    ok = WriteFile(h, ten.data(), 0, &got, nullptr);
    show("WriteFile of 0 bytes", ok, GetLastError());
    CloseHandle(h);

    char small[8];
    SetLastError(0);
    DWORD n = GetModuleFileNameA(nullptr, small, sizeof small);
    // The path does not fit in 8 bytes. Byte 7 is printed below to show whether the cut-off text
    // was terminated, and %.8s keeps printf inside the buffer if it was not.
    show("GetModuleFileNameA into 8 bytes", n, GetLastError());
    std::printf("  %-58s    \"%.8s\", byte 7 is %d\n", "  buffer", small, small[7]);
    char full[MAX_PATH];
    n = GetModuleFileNameA(nullptr, full, sizeof full);
    std::printf("  %-58s    \"%s\"\n", "GetModuleFileNameA", full);
    SetLastError(0);
    n = GetModuleFileNameA(nullptr, small, 0);
    show("GetModuleFileNameA into 0 bytes", n, GetLastError());

    SetLastError(0);
    HMODULE m = GetModuleHandleA("no-such-module.dll");
    show("GetModuleHandleA of a module not loaded", m == nullptr, GetLastError());
    SetLastError(0);
    std::string fwd = exe_dir + "trailmark.j5p";
    for (char &c : fwd)
        if (c == '\\') c = '/';
    m = GetModuleHandleA(fwd.c_str());
    // The value is 1 only when the lookup returns the very handle load_modules got for the plugin,
    // not merely some module.
    show("GetModuleHandleA of the plugin by a path with slashes", m == plugin_module, GetLastError());

    void *mem = VirtualAlloc(nullptr, 10, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    SetLastError(0);
    // MEM_RELEASE requires a size of 0, so this call should be refused and leave the block in
    // place for the call after it.
    ok = VirtualFree(mem, 10, MEM_RELEASE);
    show("VirtualFree with a size and MEM_RELEASE", ok, GetLastError());
    ok = VirtualFree(mem, 0, MEM_RELEASE);
    show("VirtualFree(p, 0, MEM_RELEASE)", ok, GetLastError());
    void *zero = HeapAlloc(GetProcessHeap(), 0, 0);
    show("HeapAlloc of 0 bytes gives a block", zero != nullptr, 0);
    HeapFree(GetProcessHeap(), 0, zero);
    DeleteFileA(path.c_str());
}

/* WriteFile on a volume with two pages left. */
void kernel32_full_volume() {
    DWORD full_error = 0;
    if (!leave_free(2 * PAGE, &full_error)) {
        std::printf("  could not fill the volume\n");
        return;
    }
    show("WriteFile 64-KiB chunks until the volume is full (last error)", 0, full_error);
    std::string path = file_in("k32-full.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    Bytes data(5 * PAGE, 0x11);
    DWORD done = 0;
    SetLastError(0);
    // Asks for 20480 bytes with about 8192 free, to see whether the answer is a plain failure or a
    // success with a smaller count.
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &done, nullptr);
    show("WriteFile 5 pages with 2 pages free (result)", ok, GetLastError());
    show("  bytes reported written", done, 0);
    SetLastError(0);
    // Asks for what the first call did not store, for example 20480 - 8192 = 12288 bytes. Starting
    // again at data.data() makes no difference because every byte is 0x11.
    ok = WriteFile(h, data.data(), (DWORD)data.size() - done, &done, nullptr);
    show("  WriteFile of the rest (result)", ok, GetLastError());
    show("  bytes reported written", done, 0);
    CloseHandle(h);
    DeleteFileA(path.c_str());
    DeleteFileA(file_in("filler").c_str());
}

}  // namespace tier
