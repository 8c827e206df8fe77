#include "gst/capture.h"

#include "host/globals.h"
#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "host/loader_module.h"
#include "rp4/file_io.h"
#include "sections/block.h"
#include "sections/dispatch.h"

namespace {

/* A loader reporting the sibling in state 2 takes the capture over. */
bool capture_suppressed(void) {
    j5_get_module_fn queries[J5_LOADER_MODULE_COUNT];
    unsigned found = 0;
    for (unsigned i = 0; i < J5_LOADER_MODULE_COUNT; ++i) {
        HMODULE module = j5_loader_module(j5_loader_module_names[i]);
        if (module == nullptr) continue;
        FARPROC fn = GetProcAddress(module, "J5_GetModule");
        if (fn != nullptr) queries[found++] = (j5_get_module_fn)(void *)fn;
    }
    for (unsigned i = 0; i < found; ++i) {
        j5_module_info info = {J5_MODULE_INFO_SIZE, 0, {0, 0, 0, 0}};
        if (queries[i](GST_VELORUN_ID, &info) != 0 && info.state == GST_VELORUN_CAPTURES) return true;
    }
    return false;
}

/* The load finds a block only at 6312 + 18n and takes it only behind sound
   header words; a block appended anywhere else would be read as native data
   or make every later load of the save fail. The file must equal the image,
   so the image's words are the file's. */
bool probe_accepts(const uint8_t *image, uint32_t requested) {
    uint32_t records = rp4_u32(image + GST_COUNT_OFFSET);
    return rp4_u32(image) == GST_HEADER_SIZE && rp4_u32(image + GST_EXTRA_WORD_OFFSET) <= GST_EXTRA_WORD_MAX &&
           records <= GST_MAX_RECORDS && requested == gst_native_length(records);
}

}  // namespace

extern "C" {

// Heap memory owned here and replaced by the next capture. The size, not the pointer, decides
// whether there is a block to append.
uint8_t *gst_snapshot;
uint32_t gst_snapshot_size;

void J5_CDECL gst_capture_native(void) {
    if (!capture_suppressed()) capture_gst();
}

void J5_CDECL capture_gst(void) {
    // A nested capture would free the buffer that make_block is still filling, so dispatching is
    // set around that call.
    if (dispatching) return;
    if (gst_snapshot) HeapFree(GetProcessHeap(), 0, gst_snapshot);
    gst_snapshot = nullptr;
    gst_snapshot_size = 0;
    if (gst.total <= META_HEADER_SIZE) return;
    gst_snapshot = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, gst.total);
    if (gst_snapshot == nullptr) return;
    dispatching = 1;
    gst_snapshot_size = make_block(&gst, gst_snapshot);
    dispatching = 0;
}

// The caller only borrows the buffer, because the next capture frees it.
const uint8_t *J5_CDECL gst_captured(uint32_t *size) {
    *size = gst_snapshot_size;
    return gst_snapshot;
}

void J5_CDECL gst_after_native_write(const char *path, uint32_t requested, uint32_t written) {
    if (gst_snapshot_size == 0) return;
    // One unsigned test covers both ends: a size below 6312 wraps to a huge value, and one above
    // 265512 exceeds the span of 259200.
    if (requested - (uint32_t)GST_RECORDS_OFFSET > (uint32_t)(GST_MAX_NATIVE - GST_RECORDS_OFFSET)) return;
    if (written != requested) return;
    if (!probe_accepts((const uint8_t *)host_ptr(HOST_GST_IMAGE), requested)) return;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart != (long long)requested ||
        !matches_buffer(file, host_ptr(HOST_GST_IMAGE), requested)) {
        CloseHandle(file);
        return;
    }
    DWORD stored = 0;
    // No seek precedes this write, so it starts where matches_buffer left the file position.
    if (!WriteFile(file, gst_snapshot, gst_snapshot_size, &stored, nullptr) ||
        stored != gst_snapshot_size || !FlushFileBuffers(file)) {
        // Cuts the file back to its native length so that no partial block stays behind.
        if (seek(file, requested)) SetEndOfFile(file);
        if (log_msg) log_msg("GST metadata append failed: %s", path);
    }
    CloseHandle(file);
}

}
