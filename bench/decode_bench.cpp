// Reading the bitmaps of random payloads (1000 and 3000 bytes unless other sizes are named)
// through bmp.spi. For each picture, in one run:
//  - the whole read: CPU seconds (user + system) of the console program reading the picture,
//    median of 5 runs, and its peak memory;
//  - the libpng floor: CPU seconds of a plain libpng decode of the same picture stored as an
//    8-bit grey PNG into an 8-bit grey raster (median of 5), and the ratio of the two;
//  - each stage's share of one in-process read, stage by stage as dot_decode runs them;
//  - what the search for further chains among the marks left adds to that read.
// Then (unless --fast-only) the walk once more the literal way for comparison, and the worst
// pictures: 30% noise and a black page with a white frame, 4096 x 4096 each.
// Run from anywhere: the plug-ins are staged beside a stand-in program in a temporary folder.
// decode_bench [--fast-only] [--program <console program>] [payload sizes...]; --program
// measures the whole reads of another build (with its plug-ins beside it), for a before and
// after.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decode_internal.h"
#include "gray_internal.h"
#include "label_internal.h"
#include "quorvel.h"
#include "qvconst.h"
#include "test_support.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int kRuns = 5;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Stages are timed in CPU time too, so that other work on the machine does not count.
double now() {
    return cpu_seconds();
}
double since(double t0) {
    return (cpu_seconds() - t0) * 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes the picture of a payload of `size` random bytes (fixed seed); its path.
std::string make_picture(const qvtest::TempDir& dir, size_t size) {
    std::vector<uint8_t> data(size);
    std::mt19937 random(3000);
    for (uint8_t& b : data) b = uint8_t(random());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const std::string name = "data" + std::to_string(size) + ".bin";
    qvtest::write_file(name, data);
    FILE* payload = std::tmpfile();
    payload_pack(name.c_str(), payload);
    std::rewind(payload);
    char path[QV_PATH_MAX];
    std::snprintf(path, sizeof path, "%s", (dir / name).c_str());
    const uint32_t encoded = dot_encode(payload, path, "Windows");
    std::fclose(payload);
    fs::current_path(before);
    return encoded ? path : "";
}

// The same picture as an 8-bit grey PNG beside it; its path, empty on failure.
std::string make_png(const std::string& bmp) {
    GrayImage* image = image_import(bmp.c_str());
    if (!image) return "";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image->width;
    png.height = image->height;
    png.format = PNG_FORMAT_GRAY;
    const std::string path = bmp + ".png";
    const bool ok = png_image_write_to_file(&png, path.c_str(), 0, image->pixels, 0, nullptr);
    gray_free(image);
    return ok ? path : "";
}

// CPU seconds of one plain libpng decode into an 8-bit grey raster.
double png_decode_seconds(const std::string& path) {
    const double t0 = cpu_seconds();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return -1;
    png.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> raster(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, raster.data(), 0, nullptr)) return -1;
    return cpu_seconds() - t0;
}

// Runs argv (stdout and stderr to /dev/null) and writes its CPU seconds and peak memory in
// KiB to stdout. The bench runs this in a fresh copy of itself: a process records as its peak
// also what it held before exec, and a spawn from the bench would start from the bench's own
// memory.
int measure(char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return 1;
    std::printf("%.6f %ld\n",
                double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6,
                usage.ru_maxrss);
    return 0;
}

// One whole read by the console program in folder: CPU seconds, and the peak memory in KiB.
std::string g_program;  // the console program measured; the one built beside the bench

bool console_read(const std::string& picture, const fs::path& folder, double& seconds,
                  long& peak_kib) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string program = g_program.empty() ? qvtest::bin_dir() + "/quorvel" : g_program;
    const fs::path before = fs::current_path();
    fs::current_path(folder);  // the decoded file is written here
    const std::string command =
        "'" + self + "' --measure '" + program + "' '" + picture + "'";
    FILE* pipe = popen(command.c_str(), "r");
    fs::current_path(before);
    if (!pipe) return false;
    const bool read = std::fscanf(pipe, "%lf %ld", &seconds, &peak_kib) == 2;
    if (pclose(pipe) != 0 || !read) return false;
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    return true;
}

struct Stages {
    double import_ms, smooth_ms, threshold_ms, label_ms, centre_ms, start_ms, walk_ms;
    uint16_t width, height;
    uint32_t marked, blobs, bytes;
    double total() const {
        return import_ms + smooth_ms + threshold_ms + label_ms + centre_ms + start_ms + walk_ms;
    }
};

// The read path stage by stage, as dot_decode runs it: import, smoothing in place (gathering
// the threshold's sums), labelling by runs against the threshold, the ring of centred blobs,
// the start search and the walk.
bool read_stages(const std::string& path, Stages& s, FILE* out) {
    auto t = now();
    GrayImage* image = image_import(path.c_str());
    s.import_ms = since(t);
    if (!image) return false;
    s.width = image->width, s.height = image->height;
    t = now();
    GrayStats stats{};
    const bool smoothed = gray_smooth_in_place(image, stats);
    s.smooth_ms = since(t);
    if (!smoothed) return false;
    t = now();
    const uint32_t threshold =
        gray_threshold_of(QV_READ_THRESHOLD, stats, size_t(image->width) * image->height);
    s.threshold_ms = since(t);
    t = now();
    Labels labels;
    const bool labelled = label_darker(threshold, image, labels);
    s.label_ms = since(t);
    gray_free(image);
    if (!labelled) return false;
    s.blobs = uint32_t(labels.blobs.size());
    s.marked = 0;
    for (const LabelBlob& b : labels.blobs) s.marked += b.count;
    t = now();
    Blob* ring = dot_ring_of_labels(labels);
    s.centre_ms = since(t);
    t = now();
    Blob* marker = dot_find_marker_labelled(ring, labels);
    s.start_ms = since(t);
    t = now();
    s.bytes = dot_read_walk(marker, out, false);
    s.walk_ms = since(t);
    return true;
}

// The walk of the public blob functions' ring, the literal way or through the grid; its time.
double walk_ms(const std::string& path, bool literal, FILE* out) {
    GrayImage* image = image_import(path.c_str());
    GrayImage* smoothed = gray_smooth(image);
    gray_free(image);
    gray_threshold(QV_READ_THRESHOLD, 1, smoothed);
    Blob* ring = blob_center(blob_label(1, smoothed));
    gray_free(smoothed);
    Blob* marker = dot_find_marker(ring, literal);
    const auto t = now();
    dot_read_walk(marker, out, literal);
    return since(t);
}

// One reading in process of an imported picture, the smoothing on: read_picture alone, or
// read_chains with its search for further chains among the marks left, in turn (median of 16
// each, ms: a difference of a few percent needs more runs than the whole reads).
void chain_search_ms(const std::string& path, double& single_ms, double& chains_ms) {
    std::vector<double> single, chains;
    for (int run = 0; run < 16; ++run) {
        // In turn first and second: the second reading finds the first one's memory mapped.
        for (int which : {run % 2, 1 - run % 2}) {
            GrayImage* image = image_import(path.c_str());
            const auto t = now();
            if (which == 0) {
                std::vector<uint8_t> bytes;
                DotReport report{};
                read_picture(image, bytes, report, nullptr);
                single.push_back(since(t));
            } else {
                std::vector<ChainReading> read;
                read_chains(image, ImageReport{}, read);
                chains.push_back(since(t));
            }
            gray_free(image);
        }
    }
    single_ms = median(single), chains_ms = median(chains);
}

double share(double part, double whole) {
    return 100.0 * part / whole;
}

// Reads a 4096 x 4096 picture from its grey pixels through the console program; the peak
// memory in MiB, or -1.
long worst_picture(const qvtest::TempDir& dir, const char* name,
                   void (*draw)(std::vector<uint8_t>&), double& seconds) {
    std::vector<uint8_t> pixels(size_t(QV_MAX_SIDE) * QV_MAX_SIDE);
    draw(pixels);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = QV_MAX_SIDE;
    png.format = PNG_FORMAT_GRAY;
    const std::string path = dir / name;
    if (!png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr)) return -1;
    const fs::path work = dir.path() / "work";
    long peak = 0;
    if (!console_read(path, work, seconds, peak)) return -1;
    return peak / 1024;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return measure(argv + 2);
    bool with_literal = true;
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fast-only") == 0)
            with_literal = false;
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            g_program = fs::absolute(argv[++i]).string();
        else
            sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
    if (sizes.empty()) sizes = {1000, 3000};
    qvtest::TempDir dir;
    qvtest::stage(dir.path(), {"qvbmp.qvp", "bmp.spi"});
    qvtest::run_from(dir.path());
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);

    std::printf("%-6s %-10s %7s %8s %6s %8s  %s\n", "bytes", "picture", "read s", "libpng s",
                "ratio", "peak MiB", "stages (share of one in-process read)");
    std::string largest;
    for (size_t size : sizes) {
        const std::string picture = make_picture(dir, size);
        const std::string png = picture.empty() ? "" : make_png(picture);
        if (png.empty()) {
            std::fprintf(stderr, "decode_bench: the %zu-byte picture could not be written\n",
                         size);
            return 1;
        }
        largest = picture;
        std::vector<double> read, floor;
        long peak = 0;
        for (int run = 0; run < kRuns; ++run) {
            double seconds = 0;
            long kib = 0;
            if (!console_read(picture, work, seconds, kib)) {
                std::fprintf(stderr, "decode_bench: the console program did not run\n");
                return 1;
            }
            read.push_back(seconds);
            peak = std::max(peak, kib);
            floor.push_back(png_decode_seconds(png));
        }
        Stages s{};
        FILE* out = std::tmpfile();
        if (!read_stages(picture, s, out)) return 1;
        std::fclose(out);
        const double whole = s.total();
        char size_text[32];
        std::snprintf(size_text, sizeof size_text, "%ux%u", s.width, s.height);
        std::printf(
            "%-6zu %-10s %7.3f %8.3f %5.1fx %8.1f  import %.0f%%, smoothing %.0f%%, threshold"
            " %.0f%%, labelling %.0f%%, centring %.0f%%, start %.0f%%, walk %.0f%% (%.0f ms;"
            " %u marked, %u blobs, %u bytes)\n",
            size, size_text, median(read), median(floor), median(read) / median(floor),
            double(peak) / 1024, share(s.import_ms, whole), share(s.smooth_ms, whole),
            share(s.threshold_ms, whole), share(s.label_ms, whole), share(s.centre_ms, whole),
            share(s.start_ms, whole), share(s.walk_ms, whole), whole, s.marked, s.blobs,
            s.bytes);
    }

    // What the search for further chains adds to a picture of one chain.
    for (size_t size : sizes) {
        double single = 0, chains = 0;
        chain_search_ms(make_picture(dir, size), single, chains);
        std::printf("%zu bytes, one chain: read in process %.1f ms, with the search for further"
                    " chains %.1f ms (%+.1f%%)\n",
                    size, single, chains, share(chains - single, single));
    }

    if (with_literal) {
        FILE* fast_out = std::tmpfile();
        FILE* slow_out = std::tmpfile();
        const double fast = walk_ms(largest, false, fast_out);
        const double slow = walk_ms(largest, true, slow_out);
        const bool same = qvtest::read_stream(slow_out) == qvtest::read_stream(fast_out);
        std::printf("walk of the largest picture: grid %.1f ms, literal %.0f ms (%.0fx); same"
                    " bytes: %s\n",
                    fast, slow, slow / fast, same ? "yes" : "NO");
        std::fclose(fast_out);
        std::fclose(slow_out);
    }

    // The worst pictures: 4096 x 4096 pixels of which 30% are black at random (two million
    // ragged blobs that the start search refuses by the hundred thousand), and a black page
    // with a white frame (one blob of nearly every pixel).
    double noise_s = 0, page_s = 0;
    const long noise = worst_picture(dir, "noise.png", [](std::vector<uint8_t>& p) {
        std::mt19937 random(30);
        for (uint8_t& v : p) v = random() % 100 < 30 ? 0 : 255;
    }, noise_s);
    const long page = worst_picture(dir, "page.png", [](std::vector<uint8_t>& p) {
        const size_t side = QV_MAX_SIDE, frame = 16;
        for (size_t y = 0; y < side; ++y)
            for (size_t x = 0; x < side; ++x)
                p[y * side + x] =
                    (x < frame || y < frame || x >= side - frame || y >= side - frame) ? 255 : 0;
    }, page_s);
    std::printf("4096x4096, 30%% noise: read %.2f s, peak %ld MiB\n", noise_s, noise);
    std::printf("4096x4096, black page, white frame: read %.2f s, peak %ld MiB\n", page_s, page);
    return 0;
}
