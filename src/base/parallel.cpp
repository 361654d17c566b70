/*
 * Splits a row count into fixed bands and hands them to a small thread pool, using a process-wide
 * thread count that defaults to the hardware's.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tarnu {

namespace {
std::atomic<int> g_threads{0};
}

int threadCount() {
    int n = g_threads.load();
    if (n > 0) return n;
    unsigned hw = std::thread::hardware_concurrency();
    // The hardware count is capped at 64, and a report of 0 counts as one thread.
    return hw == 0 ? 1 : static_cast<int>(std::min(hw, 64u));
}

void setThreadCount(int n) { g_threads.store(n < 0 ? 0 : n); }

int parallelBands(int rows, int bandRows, const std::function<void(int, int, int)>& fn, int maxThreads) {
    if (rows <= 0) return 0;
    if (bandRows <= 0) bandRows = rows;
    // Example: 100 rows in bands of 32 give 4 bands, the last covering rows 96..100.
    const int bands = (rows + bandRows - 1) / bandRows;
    const int workers = std::min(maxThreads > 0 ? std::min(maxThreads, threadCount()) : threadCount(), bands);
    auto runBand = [&](int b) {
        int first = b * bandRows;
        fn(b, first, std::min(rows, first + bandRows));
    };
    if (workers <= 1) {
        for (int b = 0; b < bands; ++b) runBand(b);
        return bands;
    }
    std::atomic<int> next{0};
    auto worker = [&] {
        // Threads take bands from a shared counter as they free up, so the thread that runs a band
        // varies while its rows do not.
        for (int b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) runBand(b);
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (int i = 1; i < workers; ++i) pool.emplace_back(worker);
    // The calling thread works too, which is why only workers - 1 threads are started.
    worker();
    for (auto& t : pool) t.join();
    return bands;
}

} // namespace tarnu
