// The frozen corpus: pictures and pages written before the engine's files moved, read and
// written again by the built console program. Every row must come out as it did then.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(QV_TEST_SOURCE_DIR) / "corpus";
const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool pdf_plugins() {
#ifdef _WIN32
    return false;  // the corpus's pages are cairo's; the Windows plug-ins draw with libharu
#else
    return true;
#endif
}

// Reading: what the console says and which file it writes, picture by picture. The torn page
// fails, and keeps what came back as a damaged file: the file's first 194 bytes, then what the
// walk met past the cut. A reader that recovers more may change its row, but never a row that
// reads.
TEST(Corpus, EveryPictureReadsAsBefore) {
    const struct {
        const char* picture;
        const char* written;  // the file written, equal to the corpus's own; null: none
        const char* err;
        int status;
        size_t size = 0, same = 0;  // a damaged file: its size and how many first bytes are right
    } rows[] = {
        {"a.txt.bmp", "a.txt", "", 0},
        {"data0256.bin.bmp", "data0256.bin", "", 0},
        {"page300dpi.png", "data0256.bin", "", 0},
        {"damaged.bmp", "data0256.bin", "(read carefully: 1 stray marks ignored)\n", 0},
        {"scan.jpg", "data0256.bin", "(read carefully: 0 stray marks ignored)\n", 0},
        {"torn.bmp", "data0256.bin",
         "decode error: torn.bmp (the chain breaks off after 267 of 269 bytes, 2 missing; damaged "
         "file written: data0256.bin)\n",
         1, 254, 194},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.picture);
        qvtest::TempDir work;
        fs::copy_file(kCorpus / row.picture, work.path() / row.picture);
        const qvtest::Run run = qvtest::run_program(kProgram, {"-q", row.picture}, work.path().string());
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, row.status);
        if (row.written) {
            const std::vector<uint8_t> file = qvtest::read_file((kCorpus / row.written).string());
            const std::vector<uint8_t> got = qvtest::read_file(work / row.written);
            if (row.size) {
                EXPECT_EQ(run.out, "");
                ASSERT_EQ(got.size(), row.size);
                EXPECT_TRUE(std::equal(file.begin(), file.begin() + long(row.same), got.begin()));
                EXPECT_NE(file[row.same], got[row.same]);
            } else {
                EXPECT_EQ(run.out, std::string("-> ") + row.written + "\n");
                EXPECT_EQ(got, file);
            }
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
        }
    }
}

// Writing: every plug-in draws the same picture from the same file, byte for byte; a PDF
// differs only in its creation date.
TEST(Corpus, EveryFileWritesTheSamePicture) {
    const struct {
        const char* plugin;
        const char* data;
        const char* picture;
        bool pdf;
    } rows[] = {
        {"Windows", "a.txt", "a.txt.bmp", false},
        {"Windows", "data0256.bin", "data0256.bin.bmp", false},
        {"LaTeX", "data0256.bin", "data0256.bin.tpic", false},
        {"PDF page", "data0256.bin", "data0256.bin.pdf", true},
        {"Picture for documents", "a.txt", "a.txt.pic.pdf", true},
    };
    const std::regex date("/CreationDate \\(D:[0-9]+Z\\)");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.picture);
        if (row.pdf && !pdf_plugins()) continue;
        qvtest::TempDir work;
        fs::copy_file(kCorpus / row.data, work.path() / row.data);
        // The size windows ask on the terminal without a display: an empty line takes 4000.
        qvtest::unset_env("DISPLAY");
        // The page's label carries the day it was written: the corpus's own; and its paper is
        // A4 whatever the machine's locale.
        qvtest::set_env("SOURCE_DATE_EPOCH", "1797120000");  // 2026-12-13
        qvtest::set_env("PAPERSIZE", "a4");
        const qvtest::Run run = qvtest::run_program(kProgram, {"-q", "-write", row.plugin, row.data},
                                                    work.path().string(), "\n");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("-> ") + row.picture + "\n"), std::string::npos)
            << run.out;
        std::string made = text(qvtest::read_file(work / row.picture));
        std::string kept = text(qvtest::read_file((kCorpus / row.picture).string()));
        if (row.pdf) {
            made = std::regex_replace(made, date, "/CreationDate ()");
            kept = std::regex_replace(kept, date, "/CreationDate ()");
        }
        EXPECT_TRUE(made == kept) << "differs from the corpus: " << row.picture;
    }
    qvtest::unset_env("SOURCE_DATE_EPOCH");
    qvtest::unset_env("PAPERSIZE");
}

}  // namespace
