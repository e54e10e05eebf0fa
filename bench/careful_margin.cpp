// How often the careful reading reads a speckled picture, and at what cost: the figures behind
// its beam's tuning. Bitmaps of seeded payloads with dust specks among the dots, at one pixel
// per dot unit (60 specks of 1 to 6 pixels, 300 of 1 to 7) and halved to half a pixel per unit
// (grey; 12 specks of 1 to 3 pixels, 40 of 1 to 4), read by the careful reading from the marks
// the read path labels. Prints, per case, the pictures read exactly and the median time.
//   careful_margin [pictures per case, 48]
#include <ctime>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "careful_internal.h"
#include "marking.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct GrayFree {
    void operator()(GrayImage* g) const { gray_free(g); }
};
using Gray = std::unique_ptr<GrayImage, GrayFree>;

// Ink 0, paper 255, at half the resolution when halved: each pixel the mean of four.
Gray grey_of(const GrayImage* bitmap, bool halved) {
    const int f = halved ? 2 : 1;
    Gray g(gray_create(uint16_t(bitmap->width / f), uint16_t(bitmap->height / f)));
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx)
                    sum += bitmap->pixels[size_t(y * f + dy) * bitmap->width + size_t(x * f + dx)];
            g->pixels[size_t(y) * g->width + size_t(x)] = uint8_t(sum / (f * f));
        }
    return g;
}

// Dark round specks on paper among the dots, away from the picture's edge.
void add_specks(GrayImage* g, int count, int largest, std::mt19937& random) {
    for (int placed = 0; placed < count;) {
        const int d = 1 + int(random() % uint32_t(largest));
        const int x = g->width / 20 + int(random() % uint32_t(g->width * 9 / 10));
        const int y = g->height / 20 + int(random() % uint32_t(g->height * 9 / 10));
        if (g->pixels[size_t(y) * g->width + size_t(x)] < 128) continue;
        for (int dy = -d; dy <= d; ++dy)
            for (int dx = -d; dx <= d; ++dx)
                if (4 * (dx * dx + dy * dy) <= d * d && x + dx >= 0 && y + dy >= 0 &&
                    x + dx < g->width && y + dy < g->height)
                    g->pixels[size_t(y + dy) * g->width + size_t(x + dx)] = 0;
        ++placed;
    }
}
}  // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 48;
    qvtest::TempDir dir;
    qvtest::stage(dir.path(), {"qvbmp.qvp", "bmp.spi"});
    qvtest::run_from(dir.path());
    struct Case {
        const char* name;
        size_t bytes;
        bool halved;
        int specks, largest;
    };
    const Case cases[] = {
        {"1 px/unit, 300 bytes, 60 specks", 300, false, 60, 6},
        {"1 px/unit, 1500 bytes, 300 specks", 1500, false, 300, 7},
        {"1 px/unit, 1500 bytes, 60 specks", 1500, false, 60, 6},
        {"0.5 px/unit, 300 bytes, 12 specks", 300, true, 12, 3},
        {"0.5 px/unit, 1500 bytes, 40 specks", 1500, true, 40, 4},
        {"0.5 px/unit, 1500 bytes, 12 specks", 1500, true, 12, 3},
    };
    std::printf("| case | read exactly | median careful reading |\n|---|---|---|\n");
    for (const Case& c : cases) {
        int exact = 0;
        std::vector<double> times;
        for (int k = 0; k < pictures; ++k) {
            std::mt19937 random(uint32_t(1000 * k + c.bytes + c.halved));
            std::vector<uint8_t> data(c.bytes);
            for (uint8_t& b : data) b = uint8_t(random());
            const std::vector<uint8_t> payload = qvtest::make_payload("data.bin", data);
            const std::string path = qvtest::draw_bitmap(payload, dir / "data.bin");
            Gray bitmap(image_import(path.c_str()));
            std::remove(path.c_str());
            if (!bitmap) return 1;
            Gray grey = grey_of(bitmap.get(), c.halved);
            add_specks(grey.get(), c.specks, c.largest, random);
            GrayStats stats;
            gray_smooth_in_place(grey.get(), stats);
            Labels labels;
            if (!marking_label(grey.get(), stats, labels)) return 1;
            std::vector<uint8_t> bytes;
            DotReport report{};
            const double t = cpu_ms();
            careful_read_labels(labels, bytes, report, nullptr);
            times.push_back(cpu_ms() - t);
            exact += bytes.size() >= payload.size() &&
                     std::equal(payload.begin(), payload.end(), bytes.begin());
        }
        std::sort(times.begin(), times.end());
        std::printf("| %s | %d of %d | %.1f ms |\n", c.name, exact, pictures,
                    times[times.size() / 2]);
    }
    return 0;
}
