// The careful reading against the literal one on the bitmap of a 3000-byte payload (about
// 3950 by 3950 pixels, 24,106 dots): the clean picture read by the literal rules, then the same
// picture with 50 dust specks of 1 to 6 pixels among the dots, where the literal rules fail and
// the careful reading takes over. Prints the processor times and their ratios, and the peak
// memory.
#include <sys/resource.h>

#include <ctime>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "careful_internal.h"
#include "marking.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
// Processor time of this process: the machine is shared, and wall time says more about the
// neighbours than about the reading.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
};

double since(double t0) {
    return Clock::now() - t0;
}

long peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

std::vector<uint8_t> seeded_bytes(size_t size) {
    std::vector<uint8_t> data(size);
    std::mt19937 random(3000);
    for (uint8_t& b : data) b = uint8_t(random());
    return data;
}
}  // namespace

int main() {
    qvtest::TempDir dir;
    qvtest::stage(dir.path(), {"qvbmp.qvp", "bmp.spi"});
    qvtest::run_from(dir.path());
    const std::vector<uint8_t> payload = qvtest::make_payload("data.bin", seeded_bytes(3000));
    const std::string clean = qvtest::draw_bitmap(payload, dir / "data.bin");
    GrayImage* bitmap = image_import(clean.c_str());
    if (!bitmap) {
        std::fprintf(stderr, "careful_bench: the picture could not be written\n");
        return 1;
    }
    // Ink 1, paper 0; 50 specks on paper among the dots (fixed seed).
    GrayImage* ink = gray_create(bitmap->width, bitmap->height);
    for (size_t i = 0; i < size_t(bitmap->width) * bitmap->height; ++i)
        ink->pixels[i] = bitmap->pixels[i] < 128;
    std::mt19937 random(50);
    for (int placed = 0; placed < 50;) {
        const int d = 1 + int(random() % 6);
        const int x = 200 + int(random() % uint32_t(ink->width - 400));
        const int y = 200 + int(random() % uint32_t(ink->height - 400));
        if (ink->pixels[size_t(y) * ink->width + size_t(x)]) continue;
        gray_disc(uint16_t(x), uint16_t(y), uint16_t(d / 2), 1, GRAY_SET, ink);
        ++placed;
    }
    const std::string specked = dir / "specked.bmp";
    gray_write_bmp(specked.c_str(), 1, ink);
    gray_free(ink);
    gray_free(bitmap);

    auto read = [](const std::string& path, DotReport& report, double& ms) {
        qvtest::File out(std::tmpfile());
        const auto t = Clock::now();
        dot_decode_report(path.c_str(), out.get(), &report);
        ms = since(t);
        return qvtest::read_stream(out.get());
    };
    // Each reading three times; the median counts.
    auto median = [](double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    DotReport literal{}, careful{};
    double literal_ms[3], careful_ms[3], alone_ms[3];
    bool literal_ok = true, careful_ok = true;
    std::vector<uint8_t> bytes;
    DotReport alone{};
    for (int run = 0; run < 3; ++run) {
        literal_ok = read(clean, literal, literal_ms[run]) == payload && literal_ok;
        std::vector<uint8_t> got = read(specked, careful, careful_ms[run]);
        careful_ok = careful_ok && got.size() >= payload.size() &&
                     std::equal(payload.begin(), payload.end(), got.begin());
        // The careful reading alone, from the marks that the read path labelled once.
        GrayImage* grey = image_import(specked.c_str());
        GrayStats stats;
        gray_smooth_in_place(grey, stats);
        Labels labels;
        marking_label(grey, stats, labels);
        auto t = Clock::now();
        careful_read_labels(labels, bytes, alone, nullptr);
        alone_ms[run] = since(t);
        gray_free(grey);
    }
    const long literal_peak = peak_mib();
    const double l = median(literal_ms[0], literal_ms[1], literal_ms[2]);
    const double c = median(careful_ms[0], careful_ms[1], careful_ms[2]);
    const double a = median(alone_ms[0], alone_ms[1], alone_ms[2]);
    std::printf("clean picture, literal rules: %.0f ms, %s, peak memory %ld MiB\n", l,
                literal_ok && literal.outcome == DOT_READ_LITERAL ? "reads" : "FAILS",
                literal_peak);
    std::printf("50 specks: literal then careful %.0f ms, %s (%u stray marks ignored)\n",
                c, careful_ok && careful.outcome == DOT_READ_CAREFUL ? "reads" : "FAILS",
                careful.strays);
    std::printf("careful reading alone, from the marks: %.0f ms, %.2f x the literal reading; "
                "the specked read %.2f x the clean one; peak memory %ld MiB\n",
                a, a / l, c / l, peak_mib());
    return careful_ok && literal_ok ? 0 : 1;
}
