#pragma once
// Splits a range of output rows into contiguous bands, one per thread. Each
// band writes only its own rows, so the result never depends on the count.
#include <algorithm>
#include <thread>
#include <vector>

namespace velmora {

inline int WorkerCount(int requested) {
    if (requested > 0) return requested;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// fn(first, last) for [first, last) bands of [begin, end).
template <class Fn>
void RunInBands(int begin, int end, int threads, const Fn& fn) {
    const int n = end - begin;
    if (n <= 0) return;
    threads = std::clamp(threads, 1, n);
    if (threads == 1) {
        fn(begin, end);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    const int band = (n + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int first = begin + t * band, last = std::min(end, first + band);
        if (first < last) workers.emplace_back([&fn, first, last] { fn(first, last); });
    }
    fn(begin, std::min(end, begin + band));
    for (auto& w : workers) w.join();
}

} // namespace velmora
