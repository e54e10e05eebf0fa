// A picture from anyone plants nothing: a stored name that would act by being there (a login
// script, a plug-in the next start loads) is written under a changed name that the console
// reports with its reason, and nothing is ever written into the program's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {
using qvtest::after_banner;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kData = {'e', 'c', 'h', 'o', ' ', 'x', '\n'};

class PlantedNames : public ::testing::Test {
   protected:
    // A picture that stores kData under name, drawn by the build's own bitmap plug-in.
    std::string picture(const std::string& name) {
        qvtest::run_from(qvtest::bin_dir());
        const std::string path = root_ / ("p" + std::to_string(++pictures_));
        const std::string drawn = qvtest::draw_bitmap(qvtest::make_payload(name, kData), path);
        EXPECT_EQ(drawn, path + ".bmp");
        return drawn;
    }
    qvtest::TempDir root_;
    int pictures_ = 0;
};

TEST_F(PlantedNames, NamesThatActByBeingThereAreWrittenChangedAndSaidSo) {
    const std::string dot =
        "a name that begins with a dot is read by programs as settings or a login script";
    const std::string code =
        "a name that ends in .qvp, .spi, .dll, .exe, .com or .scr is loaded as code";
    const struct {
        std::string stored, written, why;
    } cases[] = {
        {".bash_profile", "_bash_profile", dot},
        {".ssh/authorized_keys", "_ssh/authorized_keys", dot},
        {"evil.qvp", "evil.qvp.txt", code},
        {"Evil.SPI", "Evil.SPI.txt", code},
        {"nul.txt", "_nul.txt", "the name is one that Windows keeps for a device"},
        {".x.qvp", "_x.qvp.txt", dot + "; " + code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        qvtest::TempDir work;
        qvtest::write_file(work / ".profile", {'k', 'e', 'p', 't'});
        const std::string pic = picture(c.stored);
        const qvtest::Run run = qvtest::run_program(
            qvtest::program_path(qvtest::bin_dir(), "quorvel"), {pic}, work.path().string());
        const std::string shown = qvtest::native_seps(c.written);
        EXPECT_EQ(after_banner(run.out), "-> " + shown + "\n");
        EXPECT_EQ(run.err, "(the stored name was changed: " + c.why + ")\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(qvtest::read_file(work / c.written), kData);
        // Only the changed name and what was there before.
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(work.path()))
            entries.push_back(e.path().filename().string());
        std::sort(entries.begin(), entries.end());
        const std::string top = fs::path(c.written).begin()->string();
        EXPECT_EQ(entries, (std::vector<std::string>{".profile", top}));
        EXPECT_EQ(qvtest::read_file(work / ".profile"), (Bytes{'k', 'e', 'p', 't'}));
    }
}

// A copy of the program with its plug-ins, run in its own folder: what a picture stores there
// could be loaded at the next start, so it writes nothing, whatever the name.
TEST_F(PlantedNames, NothingIsWrittenIntoTheProgramsFolder) {
    const fs::path home = root_.path() / "program";
    fs::create_directory(home);
    const std::string program = qvtest::program_path(home, "quorvel");
    fs::copy_file(qvtest::program_path(qvtest::bin_dir(), "quorvel"), program);
    qvtest::stage(home, {"bmp.spi"});
    const auto before = std::distance(fs::directory_iterator(home), fs::directory_iterator());
    for (const std::string stored : {"plain.txt", "evil.qvp", "x.spi"}) {
        SCOPED_TRACE(stored);
        const std::string pic = picture(stored);
        const qvtest::Run run = qvtest::run_program(program, {pic}, home.string());
        EXPECT_EQ(after_banner(run.out), "");
        EXPECT_NE(run.err.find("decode error: " + pic), std::string::npos) << run.err;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), before);
    }
    // The same picture reads anywhere else, and from a folder below the program's.
    const std::string pic = picture("plain.txt");
    fs::create_directory(home / "below");
    qvtest::Run run = qvtest::run_program(program, {pic}, (home / "below").string());
    EXPECT_EQ(after_banner(run.out), "-> plain.txt\n");
    EXPECT_EQ(run.status, 0);
    run = qvtest::run_program(program, {pic}, home.string());
    EXPECT_EQ(run.err, "decode error: " + pic +
                           " (not written into the program's own folder, where it loads plug-ins: "
                           "plain.txt)\n");
}

// The way to keep any name is to give it: -o writes the file under exactly the name chosen.
TEST_F(PlantedNames, AGivenNameIsKeptAsItStands) {
    qvtest::TempDir work;
    const std::string pic = picture(".bashrc");
    const qvtest::Run run = qvtest::run_program(qvtest::program_path(qvtest::bin_dir(), "quorvel"),
                                                {"-q", "-o", ".bashrc", pic}, work.path().string());
    EXPECT_EQ(run.out, "-> .bashrc\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(qvtest::read_file(work / ".bashrc"), kData);
}
}  // namespace
