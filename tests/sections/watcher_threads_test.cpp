/* The watcher is told of every call on the thread that made it, while
   other threads are inside it too. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sections/registry.h"
#include "tests/sections/registration_cases.h"
#include "tests/support/fake_host.h"

namespace {

/* Every watcher call waits here until released, so the threads that
   entered stay inside together. */
std::atomic<int> inside{0}, calls{0}, foreign{0};
std::atomic<bool> released{false};
std::thread::id registering_thread;

void J5_CDECL holding_watcher(const j5_event *event) {
    if (event->what != J5_EVENT_REGISTER) return;
    calls += 1;
    inside += 1;
    /* A registration the watcher makes itself is not reported to it. */
    J5RP4_Register(1, "from-watcher", "1", 0, 0, nullptr, nullptr);
    while (!released) std::this_thread::yield();
    inside -= 1;
}

/* A refused registration: an event, and nothing taken from the registry. */
void refused_registration() { J5RP4_Register(1, "refused", "1", 0, 0, nullptr, nullptr); }

bool wait_for(int want) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (inside < want)
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::yield();
    return true;
}

TEST(WatcherThreads, EveryThreadIsToldWhileOthersAreInside) {
    FakeHost host;
    calls = 0;
    inside = 0;
    released = false;
    const j5_diagnostics *diag = diagnostics();
    diag->watch(holding_watcher);
    const uint32_t dropped_before = diag->dropped();

    /* Sixteen threads fill the watcher, each told of its own call. */
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back(refused_registration);
        ASSERT_TRUE(wait_for(i + 1)) << "thread " << i << " was not told while " << i << " others were inside";
    }
    EXPECT_EQ(calls, 16);
    EXPECT_EQ(diag->dropped(), dropped_before);

    /* A seventeenth finds no room: its event is dropped and counted, and
       its call returns without waiting. */
    std::thread extra(refused_registration);
    extra.join();
    EXPECT_EQ(calls, 16);
    EXPECT_EQ(diag->dropped(), dropped_before + 1);

    released = true;
    for (std::thread &t : threads) t.join();
    /* Room again: a later call is delivered. */
    refused_registration();
    EXPECT_EQ(calls, 17);
    EXPECT_EQ(diag->dropped(), dropped_before + 1);
    diag->watch(nullptr);
}

}  // namespace
