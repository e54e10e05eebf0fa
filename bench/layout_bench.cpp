// Layout of the 4219-byte SHA-256 counter stream (33,754 dots): the engine's indexed search
// against the literal newest-first scan. Prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>

#include "literal_layout.h"
#include "quorvel.h"
#include "qvconst.h"
#include "sha256.h"

namespace {
const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = qvtest::counter_digest_stream(4219);
    return bytes;
}

size_t engine_layout(const std::vector<uint8_t>& bytes) {
    Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
    chain = dot_place(QV_MARKER_SIZE, QV_GAP, chain);
    size_t dots = 2;
    for (uint8_t byte : bytes)
        for (int mask = 1; mask <= 128; mask <<= 1, ++dots)
            chain = dot_place((byte & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
    dot_free_chain(chain);
    return dots;
}

void BM_LayoutIndexed(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(engine_layout(stream()));
    state.counters["dots"] = double(2 + 8 * stream().size());
}
BENCHMARK(BM_LayoutIndexed)->Unit(benchmark::kMillisecond);

void BM_LayoutLiteral(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qvtest::literal_layout(stream(), nullptr));
}
BENCHMARK(BM_LayoutLiteral)->Unit(benchmark::kMillisecond)->Iterations(1);

// CPU seconds, so that other work on the machine does not count; the best of a few runs.
double seconds(void (*run)(), int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t t0 = std::clock();
        run();
        best = std::min(best, double(std::clock() - t0) / CLOCKS_PER_SEC);
    }
    return best;
}
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stream();
    double indexed = seconds([] { engine_layout(stream()); }, 20);
    double literal = seconds([] { qvtest::literal_layout(stream(), nullptr); }, 1);
    std::printf("layout of %zu dots: indexed %.1f ms, literal scan %.0f ms (CPU), ratio %.0fx\n",
                2 + 8 * stream().size(), indexed * 1e3, literal * 1e3, literal / indexed);
    return 0;
}
