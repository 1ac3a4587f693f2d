#pragma once

// For tests of threads that count their wake-ups: waits until the count
// holds still for a while, so that work held back has gone out before
// idleness is measured.

#include <chrono>
#include <cstdint>
#include <thread>

namespace nurak::testing {

template <typename Thread>
void SettleWakes(const Thread& thread) {
    uint64_t wakes = thread.WakeCount();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const uint64_t now = thread.WakeCount();
        if (now == wakes) return;
        wakes = now;
    }
}

}  // namespace nurak::testing
