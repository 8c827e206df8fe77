/* GST files and writes that carry no block: the host's own work, which
   trailmark leaves to it. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <string>

#include "simgame/host_images.h"
#include "simgame/sim_host.h"
#include "tests/e2e/probe.h"
#include "tests/wine/tier.h"

namespace tier {

// The file is written straight from the host's image, not through sim_gst_save, so nothing can
// append a block to it. The load must then come out as pure host work: the exact native size, one
// host size query, one host read, and a single reader call in the commit phase with STATUS_ABSENT.
void scenario_plain_gst() {
    fresh_round();
    uint32_t native = fill_gst_image(2, 5);
    std::string path = file_in("plain.gst");
    write_all(path, sim_at(HOST_GST_IMAGE), native);
    expect(sim_gst_load(path) == (int32_t)native, "plain GST load size");
    expect(sim_record().host_sizes == 1 && sim_record().host_reads == 1, "the host did not size and read itself");
    expect(gst_seen.size() == 1 && gst_seen[0].status == STATUS_ABSENT && gst_seen[0].commit == 1,
           "readers were not told the section is absent");
}


void scenario_pass_through() {
    fresh_round();
    uint32_t native = fill_gst_image(1, 7);
    sim_gst_capture(); /* a snapshot exists, yet this write must not get it */
    std::string path = file_in("other.gst");
    sim_cpu in = default_cpu(), out{};
    // The routine takes its arguments in registers: path in EAX, byte count in EBX, source in ECX;
    // the count comes back in EAX.
    in.eax = (uint32_t)(uintptr_t)path.c_str();
    in.ebx = native;
    in.ecx = sim_addr(HOST_GST_IMAGE);
    sim_probe(sim_addr(HOST_RVA_NATIVE_WRITE), &in, &out, 0);
    expect(out.eax == native, "native write returned %u", out.eax);
    Bytes file = read_all(path);
    // The size is compared first, so memcmp cannot run past a short file.
    expect(file.size() == native && std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0,
           "the file is not the native write alone (%u bytes)", (unsigned)file.size());
    expect(sim_record().writes.size() == 1, "native write ran %u times", (unsigned)sim_record().writes.size());
}

}  // namespace tier
