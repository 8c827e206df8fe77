#ifndef TRAILMARK_TESTS_FAKE_HOST_H
#define TRAILMARK_TESTS_FAKE_HOST_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host_map.h"

/* The host's data region in ordinary memory, bound as `game` the way
   J5_Apply binds it, with the plugin's state reset to what it is at load:
   empty registries, no snapshot, nothing buffered, flags clear, no faults
   armed, log cleared. For handler tests that need no host code. */
class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    uint8_t *at(uint32_t offset) { return mem_.data() + offset; }
    void set_word(uint32_t offset, uint32_t value) { std::memcpy(at(offset), &value, 4); }
    void set_path(uint32_t offset, const char *path) { std::strcpy((char *)at(offset), path); }

private:
    std::vector<uint8_t> mem_;
};

/* Returns the plugin's module state to its state at load (registries,
   dispatching, base_written, GST snapshot and buffered input, host globals,
   the watcher and the latest refusal reason). */
void reset_plugin_state();

#endif
