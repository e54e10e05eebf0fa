/*
 * Shared test helpers: temporary folders that are removed with their contents, built plug-ins
 * staged into a folder given as the program's own, payloads built by hand with a checksum that can
 * be spoiled on purpose, and pictures drawn from byte chains or composed from pieces. Encoding and
 * decoding pass through temporary streams, which are read back whole.
 */
#include "test_support.h"

#include "quorvel.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qvtest {

#ifdef _WIN32
// The C library has no mkdtemp there: a fresh name until one can be created.
TempDir::TempDir() {
    // serial is shared by every TempDir in the process and paired with the process id, so each
    // attempt tries a new name. If the name is already taken, create_directory returns false and
    // the next serial is tried.
    static unsigned serial = 0;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "qvtest-%lu-%u", GetCurrentProcessId(), serial++);
        if (fs::create_directory(base / name)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

void set_env(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
void unset_env(const char* name) { _putenv_s(name, ""); }
#else
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qvtest-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so tmpl holds the created folder's name
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { unsetenv(name); }
#endif

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string bin_dir() {
    return QV_TEST_BIN_DIR;
}
std::string test_plugin_dir() {
    return QV_TEST_PLUGIN_DIR;
}

void stage(const fs::path& folder, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        fs::path from = fs::path(test_plugin_dir()) / file;
        // A file in the test plug-in folder wins over one of the same name in the binary folder.
        // copy_file throws when neither folder holds it, and it replaces an earlier copy in
        // folder.
        if (!fs::exists(from)) from = fs::path(bin_dir()) / file;
        fs::copy_file(from, folder / file, fs::copy_options::overwrite_existing);
    }
}

void run_from(const fs::path& folder) {
    set_program_path((folder / "quorvel").string());
}

// The files are staged first. QV_TEST_LOG then names calls.log under dir_, which calls() reads
// back whole. The destructor removes the variable again.
PluginFolder::PluginFolder(const std::vector<std::string>& files) {
    stage(path(), files);
    run_from(path());
    set_env("QV_TEST_LOG", dir_ / "calls.log");
}

PluginFolder::~PluginFolder() {
    unset_env("QV_TEST_LOG");
}

std::string PluginFolder::calls() const {
    std::vector<uint8_t> log = read_file(dir_ / "calls.log");
    return std::string(log.begin(), log.end());
}

std::vector<uint8_t> make_payload(const std::string& name, const std::vector<uint8_t>& data,
                                  int checksum_error) {
    // n counts the name, its NUL and the data, and is stored low byte first in bytes 2 and 3. Byte
    // 1 sums the length bytes and then the body, plus checksum_error, wrapping in 8 bits. Example:
    // name "a" with 3 data bytes gives 9 bytes and n = 5.
    std::vector<uint8_t> out(4 + name.size() + 1 + data.size());
    std::copy(name.begin(), name.end(), out.begin() + 4);
    std::copy(data.begin(), data.end(), out.begin() + 4 + name.size() + 1);
    const uint16_t n = uint16_t(out.size() - 4);
    const uint8_t length[2] = {uint8_t(n), uint8_t(n >> 8)};
    out[0] = 0x0A;
    out[1] = uint8_t(payload_sum(out.data() + 4, n, payload_sum(length, 2, 0)) + checksum_error);
    out[2] = length[0];
    out[3] = length[1];
    return out;
}

// The returned path is the buffer as dot_encode left it, so any name change it makes shows. Its
// count is dropped. Without a temporary stream, the path comes back as given.
std::string draw_bitmap(const std::vector<uint8_t>& bytes, const std::string& path) {
    File in(std::tmpfile());
    if (!in) return path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), in.get());
    std::rewind(in.get());
    char out[QV_PATH_MAX];
    std::snprintf(out, sizeof out, "%s", path.c_str());
    dot_encode(in.get(), out, "Windows Bitmap");
    return out;
}

std::vector<uint8_t> decode_picture(const std::string& path, uint32_t* result) {
    File stream(std::tmpfile());
    const uint32_t count = dot_decode(path.c_str(), stream.get());
    if (result) *result = count;
    return read_stream(stream.get());
}

// Pieces are painted in order on a white canvas, later ones over earlier ones. Any piece that
// fails or does not fit makes the result null, and the unique_ptr frees the canvas. The caller
// frees the finished canvas with gray_free.
GrayImage* compose(int width, int height, const std::vector<Piece>& pieces) {
    std::unique_ptr<GrayImage, void (*)(GrayImage*)> canvas(
        gray_create(uint16_t(width), uint16_t(height)), [](GrayImage* g) { gray_free(g); });
    if (!canvas) return nullptr;
    std::fill_n(canvas->pixels, size_t(width) * height, 255);
    for (const Piece& p : pieces) {
        if (p.kind == Piece::Disc) {
            if (!gray_disc(uint16_t(p.x), uint16_t(p.y), uint16_t(p.size), 255, GRAY_CLEAR,
                           canvas.get()))
                return nullptr;
        } else if (p.kind == Piece::Wipe) {
            if (p.x + p.size > width || p.y + p.height > height) return nullptr;
            for (int y = p.y; y < p.y + p.height; ++y)
                std::fill_n(canvas->pixels + size_t(y) * width + p.x, p.size, 255);
        } else {
            // A chain piece takes p.size as draw_chain's scale, uses a margin of 20, and is copied
            // into place row by row.
            std::unique_ptr<GrayImage, void (*)(GrayImage*)> chain(
                draw_chain(*p.payload, p.size, 20), [](GrayImage* g) { gray_free(g); });
            if (!chain || p.x + chain->width > width || p.y + chain->height > height)
                return nullptr;
            for (int y = 0; y < chain->height; ++y)
                std::copy_n(chain->pixels + size_t(y) * chain->width, chain->width,
                            canvas->pixels + size_t(p.y + y) * width + p.x);
        }
    }
    return canvas.release();
}

bool write_ink_bmp(const GrayImage* picture, const std::string& path) {
    GrayImage* ink = gray_create(picture->width, picture->height);
    if (!ink) return false;
    for (size_t i = 0; i < size_t(picture->width) * picture->height; ++i)
        ink->pixels[i] = picture->pixels[i] < 128;
    const bool written = gray_write_bmp(path.c_str(), 1, ink) != 0;
    gray_free(ink);
    return written;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_stream(FILE* stream) {
    std::vector<uint8_t> bytes;
    // Rewinding first returns the whole stream whatever its position, and the stream is left at
    // its end.
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;) bytes.push_back(uint8_t(c));
    return bytes;
}

GrayImage* draw_chain(const std::vector<uint8_t>& bytes, int scale, int margin) {
    // The start dot comes first, then the marker, then 8 dots per byte, least significant bit
    // first.
    Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
    chain = dot_place(QV_MARKER_SIZE, QV_GAP, chain);
    for (uint8_t byte : bytes)
        for (int mask = 1; mask <= 128; mask <<= 1)
            chain = dot_place((byte & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
    int16_t minx, miny, maxx, maxy;
    dot_bounds(&minx, &miny, &maxx, &maxy, chain);
    // Each side is the extent times scale plus two margins. For example, x from 0 to 10 at scale 2
    // with margin 20 gives 60 pixels. The chain is freed even when no image was made.
    const int w = (maxx - minx) * scale + 2 * margin, h = (maxy - miny) * scale + 2 * margin;
    GrayImage* image = gray_create(uint16_t(w), uint16_t(h));
    if (image) {
        std::fill_n(image->pixels, size_t(w) * h, 255);
        for (const Dot* d = chain; d; d = d->link)
            gray_disc(uint16_t((d->x - minx) * scale + margin),
                      uint16_t((d->y - miny) * scale + margin), uint16_t(d->size * scale), 255,
                      GRAY_CLEAR, image);
    }
    dot_free_chain(chain);
    return image;
}

}  // namespace qvtest
