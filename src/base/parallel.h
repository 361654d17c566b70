#pragma once
/// Runs work over bands of rows on all cores. Band boundaries depend only on the row count and
/// the band height, never on the number of threads, so a band's work (and any per-band
/// accumulator merged afterwards in band order) gives the same bits on 1 or N threads.
#include <functional>

namespace tarnu {

/// Number of worker threads used by parallelBands (at least 1). setThreadCount(0) restores
/// the hardware default; tests set 1 to compare with a serial run.
int threadCount();
void setThreadCount(int n);

/// Calls fn(band, firstRow, endRow) for band = 0 .. ceil(rows / bandRows) - 1, spread over the
/// worker threads (at most maxThreads when it is positive). fn must write only its own rows.
/// Returns the number of bands.
int parallelBands(int rows, int bandRows, const std::function<void(int, int, int)>& fn, int maxThreads = 0);

} // namespace tarnu
