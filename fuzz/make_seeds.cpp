// Writes the fuzzers' seed corpora: one folder per harness under the folder given, each with
// a few tiny inputs of its surface (small pictures in each format, a picture of a short dot
// chain, payloads that meet the output folder's link, folder link and existing file).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "picture_io.h"
#include "quorvel.h"

namespace {
using Bytes = std::vector<uint8_t>;

void write_bytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Bytes payload(const std::string& name, const std::string& data, int checksumError = 0) {
    Bytes body(name.begin(), name.end());
    body.push_back(0);
    body.insert(body.end(), data.begin(), data.end());
    const uint16_t n = uint16_t(body.size());
    const uint8_t length[2] = {uint8_t(n), uint8_t(n >> 8)};
    Bytes out = {0x0A, uint8_t(payload_sum(body.data(), n, payload_sum(length, 2, 0)) + checksumError),
                 length[0], length[1]};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An 8 by 8 picture with no symmetry: a dark "F" on white.
qvpic::Image letter() {
    qvpic::Image image(gray_create(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool ink = (x == 1 && y >= 1 && y <= 6) || (y == 1 && x >= 1 && x <= 5) ||
                             (y == 3 && x >= 1 && x <= 4);
            qvpic::at(image.get(), x, y) = ink ? 0 : 255;
        }
    return image;
}

// The bitmap of a payload's dot chain, drawn as the bitmap plug-in draws it.
void chain_picture(const std::string& path, const Bytes& bytes) {
    Dot* chain = dot_place(9, 9, nullptr);
    chain = dot_place(5, 9, chain);
    for (uint8_t byte : bytes)
        for (int bit = 0; bit < 8 && chain; ++bit) chain = dot_place((byte >> bit) & 1 ? 6 : 4, 9, chain);
    if (!chain) return;
    int16_t minx, miny, maxx, maxy;
    dot_bounds(&minx, &miny, &maxx, &maxy, chain);
    qvpic::Image canvas(gray_create(uint16_t(maxx - minx + 1), uint16_t(maxy - miny + 1)));
    for (const Dot* d = chain; d && canvas; d = d->link)
        gray_disc(uint16_t(d->x - minx), uint16_t(d->y - miny), d->size, 1, GRAY_SET, canvas.get());
    if (canvas) gray_write_bmp(path.c_str(), 1, canvas.get());
    dot_free_chain(chain);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    for (const char* surface : {"import-bmp", "import-png", "import-jpeg", "import-tiff",
                                "import-pnm", "read-path", "unpack"})
        mkdir((root + "/" + surface).c_str(), 0755);
    const qvpic::Image f = letter();
    gray_write_bmp((root + "/import-bmp/f.bmp").c_str(), 1, f.get());
    qvpic::write_png(root + "/import-png/f.png", f.get());
    qvpic::write_jpeg(root + "/import-jpeg/f.jpg", f.get(), 90);
    qvpic::write_tiff(root + "/import-tiff/f.tif", f.get());
    qvpic::write_pgm(root + "/import-pnm/f.pgm", f.get());
    const std::string plain = "P1\n# a comment\n3 2\n1 0 1\n0 1 0\n";
    write_bytes(root + "/import-pnm/f.pbm", Bytes(plain.begin(), plain.end()));
    const std::string colour = "P3 2 1 65535 65535 0 0 0 0 65535\n";
    write_bytes(root + "/import-pnm/f.ppm", Bytes(colour.begin(), colour.end()));

    chain_picture(root + "/read-path/a.bmp", payload("a.txt", "abc"));
    chain_picture(root + "/read-path/up.bmp", payload("up/x", "1"));

    // The first byte of an unpacker input chooses replacing (odd) or not.
    const struct {
        const char* file;
        uint8_t flags;
        Bytes bytes;
    } unpacks[] = {
        {"plain", 0, payload("a.txt", "abc")},
        {"taken", 1, payload("taken", "new")},
        {"link", 1, payload("link", "new")},
        {"up", 0, payload("up/x", "new")},
        {"climb", 0, payload("../c/x", "new")},
        {"damaged", 1, payload("taken", "new", 1)},
        {"drive", 0, payload("C:\\d\\x", "new")},
    };
    for (const auto& u : unpacks) {
        Bytes input = {u.flags};
        input.insert(input.end(), u.bytes.begin(), u.bytes.end());
        write_bytes(root + "/unpack/" + u.file, input);
    }
    return 0;
}
