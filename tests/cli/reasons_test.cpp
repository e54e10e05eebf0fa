// Why a file failed, as the console says it: the failure's own words first, the reason in
// parentheses behind them. Each program runs from a folder of its own with the plug-ins given.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quorvel.h"
#include "run_program.h"
#include "test_support.h"

namespace {
// What a reading says of a picture with no ink in it.
constexpr char kBlank[] = "no dot chain found: the picture is blank";
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class Reasons : public ::testing::Test {
   protected:
    // The console program beside exactly these plug-ins, run in the data folder.
    qvtest::Run quorvel(const std::vector<std::string>& plugins,
                        const std::vector<std::string>& args) {
        for (const auto& entry : fs::directory_iterator(program_.path())) fs::remove(entry);
        const std::string program = qvtest::program_path(program_.path(), "quorvel");
        fs::copy_file(qvtest::program_path(qvtest::bin_dir(), "quorvel"), program);
        qvtest::stage(program_.path(), plugins);
        std::vector<std::string> all{"-q"};
        all.insert(all.end(), args.begin(), args.end());
        return qvtest::run_program(program, all, data_.path().string());
    }
    std::string at(const std::string& name) const { return data_ / name; }
    // A bitmap of these payload bytes, drawn by the bitmap plug-in of the build.
    void picture(const Bytes& payload, const std::string& name) {
        qvtest::run_from(qvtest::bin_dir());
        ASSERT_EQ(qvtest::draw_bitmap(payload, at(name)), at(name) + ".bmp");
    }
    // A bitmap of the grey picture: dark pixels are those below 128.
    void bitmap(GrayImage* image, const std::string& name) {
        for (size_t i = 0; i < size_t(image->width) * image->height; ++i)
            image->pixels[i] = image->pixels[i] < 128;
        ASSERT_NE(gray_write_bmp(at(name).c_str(), 1, image), 0u);
        gray_free(image);
    }

    qvtest::TempDir program_, data_;
};

// The body of a PEM key: base64 of seeded bytes, 64 characters a line.
Bytes base64_text(size_t size, uint32_t seed) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(seed);
    Bytes text;
    while (text.size() < size) {
        text.push_back(uint8_t(digits[random() % 64]));
        if (text.size() % 65 == 64) text.push_back('\n');
    }
    text.resize(size);
    return text;
}

// What a file too large is told: what one picture holds, and what to do.
const std::string kOnePicture =
    "one picture holds about 3.2 KB, the exact ceiling depending on the content: compress the "
    "file first";

TEST_F(Reasons, DataFilesThatCannotBeWritten) {
    qvtest::write_file(at("notes.txt"), {'k', 'e', 'y', '\n'});
    qvtest::write_file(at("empty.txt"), {});
    qvtest::write_file(at("big.bin"), Bytes(65535 - 7, 'x'));  // with its name: 1 byte over
    qvtest::write_file(at("key.pem"), base64_text(5135, 48));  // a content whose spiral closes
    qvtest::write_file(at("zeros.bin"), Bytes(5000, 0));
    fs::create_directory(at("folder"));
    const std::vector<std::string> two = {"qvbmp.qvp", "tp_fail.qvp"};
    const struct {
        std::vector<std::string> plugins, args;
        std::string err;
    } cases[] = {
        {two,
         {"-write", "Windows", "empty.txt"},
         "encode error: empty.txt (empty file: nothing to keep)\n"},
        {two,
         {"-write", "Windows", "missing.txt"},
         "encode error: missing.txt (No such file or directory)\n"},
        {two,
         {"-write", "Windows", "folder"},
         "encode error: folder (a folder, not a data file)\n"},
        {two,
         {"-write", "Windows", "big.bin"},
         "encode error: big.bin (too large for one payload: 65536 bytes with its name, at most "
         "65535; " + kOnePicture + ")\n"},
        // The layout corners itself: the payload is 4 + 8 + 5135 bytes.
        {two,
         {"-write", "Windows", "key.pem"},
         "write error: key.pem (too large for one picture: the spiral closed after 3945 of 5147 "
         "bytes; " + kOnePicture + ")\n"},
        // The layout fits, the bitmap does not: one pixel a dot unit, 4096 at most.
        {two,
         {"-write", "Windows", "zeros.bin"},
         "write error: zeros.bin (\"Windows Bitmap\" wrote no picture: the chain spans 4650×4632 "
         "dot units, over 4096 a side)\n"},
        // The choice is a prefix, letter case included.
        {two,
         {"-write", "windows", "notes.txt"},
         "write error: notes.txt (no output plug-in starts with \"windows\"; installed: "
         "\"Windows Bitmap\", \"Test Fail\")\n"},
        // The reason is printed as text: a choice with format characters comes out whole.
        {two,
         {"-write", "%s%n", "notes.txt"},
         "write error: notes.txt (no output plug-in starts with \"%s%n\"; installed: "
         "\"Windows Bitmap\", \"Test Fail\")\n"},
        {two,
         {"-write", "Test", "notes.txt"},
         "write error: notes.txt (\"Test Fail\" wrote no picture)\n"},
        {{},
         {"-write", "", "notes.txt"},
         "write error: notes.txt (no output plug-in (*.qvp) beside the program)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        qvtest::Run run = quorvel(c.plugins, c.args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_FALSE(fs::exists(at("zeros.bin.bmp")) || fs::exists(at("key.pem.bmp")));
}

TEST_F(Reasons, PicturesThatCannotBeRead) {
    qvtest::write_file(at("plain.txt"), {'n', 'o', ' ', 'p', 'i', 'c'});
    // A phone's photo where no plug-in reads HEIC (as on Windows): its ftyp box tells it.
    qvtest::write_file(at("photo.heic"), {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                          0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    qvtest::write_file(at("empty.bmp"), {});
    fs::create_directory(at("folder"));
#ifndef _WIN32
    qvtest::write_file(at("huge.bmp"), {'B', 'M'});
    fs::resize_file(at("huge.bmp"), QV_IMPORT_MAX_BYTES + 1);
#endif
    // A sound bitmap cut short.
    picture(qvtest::make_payload("n.txt", {'n'}), "n");
    Bytes cut = qvtest::read_file(at("n.bmp"));
    cut.resize(cut.size() / 2);
    qvtest::write_file(at("cut.bmp"), cut);
    // Pictures without a chain: nothing dark; two bars, neither round; one lone disc; a start
    // dot with two dots behind its marker, too few for a byte.
    bitmap(gray_create(64, 64), "blank.bmp");
    GrayImage* bars = gray_create(120, 60);
    std::fill(bars->pixels, bars->pixels + 120 * 60, 255);
    for (int x = 10; x < 110; ++x) bars->pixels[20 * 120 + x] = bars->pixels[40 * 120 + x] = 0;
    bitmap(bars, "bars.bmp");
    GrayImage* lone = gray_create(60, 60);
    std::fill(lone->pixels, lone->pixels + 60 * 60, 255);
    gray_disc(30, 30, 9, 255, GRAY_TOGGLE, lone);
    bitmap(lone, "lone.bmp");
    GrayImage* few = gray_create(120, 60);
    std::fill(few->pixels, few->pixels + 120 * 60, 255);
    gray_disc(20, 30, 9, 255, GRAY_TOGGLE, few);
    for (int x : {45, 65, 85}) gray_disc(uint16_t(x), 30, 5, 255, GRAY_TOGGLE, few);
    bitmap(few, "few.bmp");

    const std::vector<std::string> two = {"bmp.spi", "pnm.spi"};
    const struct {
        std::vector<std::string> plugins;
        std::string picture, err;
    } cases[] = {
        {two, "missing.bmp", "read error: missing.bmp (No such file or directory)\n"},
        {two, "folder", "read error: folder (a folder, not a picture)\n"},
#ifndef _WIN32
        {two, "/dev/null", "read error: /dev/null (a device, not a picture)\n"},
        // Refused by its size before a byte is read (the file is sparse).
        {two, "huge.bmp",
         "read error: huge.bmp (269484033 bytes, over the 269484032 the reader takes)\n"},
#endif
        {two, "empty.bmp", "read error: empty.bmp (empty file)\n"},
        {two, "plain.txt",
         "read error: plain.txt (no image-import plug-in reads it; installed: bmp.spi, pnm.spi)\n"},
        {two, "photo.heic",
         "read error: photo.heic (no image-import plug-in reads it; installed: bmp.spi, pnm.spi; "
         "a HEIC picture: convert it to PNG, e.g. with heif-convert)\n"},
        {two, "cut.bmp",
         "read error: cut.bmp (bmp.spi recognises the file but delivers no picture: damaged, or "
         "over 16384 pixels a side)\n"},
        {{}, "n.bmp", "read error: n.bmp (no image-import plug-in (*.spi) beside the program)\n"},
        {{"ti_giant.spi"},
         "plain.txt",
         "read error: plain.txt (16777217×1 pixels from ti_giant.spi; the reader takes 1 to "
         "16777216 a side)\n"},
        {two, "blank.bmp", "read error: blank.bmp (" + std::string(kBlank) + ")\n"},
        {two, "bars.bmp",
         "read error: bars.bmp (no dot chain found: no start dot (a large round dot with the "
         "marker and the first byte beside it) among 2 marks)\n"},
        {two, "lone.bmp",
         "read error: lone.bmp (no dot chain found: no start dot (a large round dot with the "
         "marker and the first byte beside it) among 1 mark)\n"},
        {two, "few.bmp",
         "read error: few.bmp (the chain was lost after 2 dots at pixel (65, 49); 1 stray mark "
         "on the way)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        qvtest::Run run = quorvel(c.plugins, {c.picture});
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
    }
}

// The kept pictures of a few bytes that declare 8192 x 8192 pixels: each is read in bounded
// memory (the import's benchmark measures it) or refused for its size, never a crash.
TEST_F(Reasons, PicturesThatDeclareHugeSizes) {
    const fs::path kept = fs::path(QV_TEST_SOURCE_DIR) / "crashers" / "read-path";
    const struct {
        std::string picture, reason;
    } cases[] = {
        {"8192-square-rle8.bmp",
         "no dot chain found: no start dot (a large round dot with the marker and the first byte "
         "beside it) among 1 mark"},
        // Its coefficients alone would take 384 MiB.
        {"8192-square-progressive-arithmetic.jpg", "jpeg.spi ran out of memory for the picture"},
        {"8192-square-1-bit-palette-alpha.png", kBlank},
        {"8192-square-g4-upside-down.tif", kBlank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        fs::copy_file(kept / c.picture, at(c.picture));
        qvtest::Run run =
            quorvel({"bmp.spi", "jpeg.spi", "png.spi", "tiff.spi"}, {c.picture});
        EXPECT_EQ(run.err, "read error: " + c.picture + " (" + c.reason + ")\n");
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(Reasons, ChainsThatCarryNoSoundPayload) {
    qvtest::write_file(at("plain.txt"), {'x'});
    Bytes foreign = qvtest::make_payload("f.txt", {'f'});
    foreign[0] = 0x0B;  // anything but the marker
    Bytes broken = qvtest::make_payload("cut.txt", Bytes(40, 'c'));
    broken.resize(20);
    Bytes nameless = {0x0A, 0, 3, 0, 'a', 'b', 'c'};
    picture(foreign, "foreign");
    picture(broken, "broken");
    picture(nameless, "nameless");
    picture(qvtest::make_payload("a/../../up.txt", {'u'}), "up");
    picture(qvtest::make_payload("bad.txt", {'a', 'b', 'c'}, 1), "bad");
    picture(qvtest::make_payload("plain.txt/x", {'x'}), "under");
    const struct {
        std::string picture, err;
    } cases[] = {
        {"foreign.bmp",
         "decode error: foreign.bmp (no dot chain found: the dots read carry no Quorvel data)\n"},
        {"broken.bmp",
         "decode error: broken.bmp (the chain breaks off after 16 of 48 bytes, 32 missing; "
         "damaged file written: cut.txt)\n"},
        {"nameless.bmp", "decode error: nameless.bmp (no stored name in the data)\n"},
        {"up.bmp",
         "decode error: up.bmp (unsafe stored name: \"..\" inside, empty or control "
         "characters)\n"},
        {"bad.bmp",
         "decode error: bad.bmp (checksum does not match; damaged file written: bad.txt)\n"},
        {"under.bmp",
         "decode error: under.bmp (cannot write " + qvtest::native_seps("plain.txt/x") +
             ": in the way is a folder, a special "
         "file, or a file where a folder belongs)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        qvtest::Run run = quorvel({"bmp.spi"}, {c.picture});
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(qvtest::read_file(at("bad.txt")), (Bytes{'a', 'b', 'c'}));
}
}  // namespace
