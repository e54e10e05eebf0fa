// The one table of words for how a reading went.
#include <gtest/gtest.h>

#include <cstring>

#include "quorvel.h"
#include "susie.h"

namespace {
// A report with the fields the words speak of; the rest as a fresh reading leaves them.
DotReport with(int32_t outcome, uint32_t marks, uint32_t dots, uint32_t strays,
               uint32_t scale_x100, int32_t fail_x, int32_t fail_y) {
    DotReport r{};
    r.outcome = outcome, r.marks = marks, r.dots = dots, r.strays = strays;
    r.scale_x100 = scale_x100, r.fail_x = fail_x, r.fail_y = fail_y;
    return r;
}

// The words for a reading: one line for each outcome with the counts it carries, too small a
// picture told apart from a chain lost on the way, a picture that did not import in the
// import's own words.
TEST(DotReportWords, EachOutcomeSaysWhatTheReadingMet) {
    const struct {
        DotReport report;
        const char* words;
    } cases[] = {
        {with(DOT_READ_LITERAL, 0, 0, 0, 300, -1, -1), "reads as it is (3.00 pixels per dot unit)"},
        {with(DOT_READ_CAREFUL, 9, 90, 4, 100, -1, -1), "reads only carefully: 4 stray marks ignored"},
        {with(DOT_READ_CAREFUL, 9, 90, 1, 100, -1, -1), "reads only carefully: 1 stray mark ignored"},
        {with(DOT_FAIL_MARKS, 0, 0, 0, 0, -1, -1),
         "no dot chain found: the picture is blank"},
        {with(DOT_FAIL_START, 12, 0, 0, 0, -1, -1),
         "no dot chain found: no start dot (a large round dot with the marker and the first byte "
         "beside it) among 12 marks"},
        {with(DOT_FAIL_START, 1, 0, 0, 0, -1, -1),
         "no dot chain found: no start dot (a large round dot with the marker and the first byte "
         "beside it) among 1 mark"},
        {with(DOT_FAIL_LOST, 50, 40, 2, 60, 7, 9),
         "the picture is too small per dot unit: 0.60 pixels per unit (the chain was lost after "
         "40 dots)"},
        {with(DOT_FAIL_LOST, 50, 40, 2, 100, 7, 9),
         "the chain was lost after 40 dots at pixel (7, 9); 2 stray marks on the way"},
        {with(DOT_FAIL_PAYLOAD, 50, 48, 0, 100, -1, -1),
         "every dot was followed (48) but they carry no sound payload (a wrong length or "
         "checksum)"},
        {with(0, 0, 0, 0, 0, -1, -1), "the picture could not be read"},
    };
    for (const auto& c : cases) {
        char words[QV_PATH_MAX] = "x";
        EXPECT_EQ(dot_report_words(&c.report, words, sizeof words), std::strlen(c.words));
        EXPECT_STREQ(words, c.words);
    }
    char small[10] = "x";
    EXPECT_EQ(dot_report_words(&cases[3].report, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(dot_report_words(nullptr, small, sizeof small), 0u);
}

// A picture that did not import: what the import met, the same words for a reading and for
// the import alone.
TEST(DotReportWords, APictureThatDidNotImportSaysWhatTheImportMet) {
    const auto picture = [](int32_t outcome, int32_t error, uint64_t bytes) {
        ImageReport r{};
        r.outcome = outcome, r.error = error, r.bytes = bytes;
        std::strcpy(r.plugin, "bmp.spi");
        std::strcpy(r.plugins, "bmp.spi, png.spi");
        r.width = 9000, r.height = 2;
        r.kind = IMAGE_KIND_PIPE;
        return r;
    };
    const struct {
        ImageReport report;
        const char* words;
    } cases[] = {
        {picture(IMAGE_NOT_ACCEPTED, 0, 10), "no image-import plug-in reads it; installed: bmp.spi, png.spi"},
        {picture(IMAGE_NOT_ACCEPTED, 0, 0), "empty file"},
        {picture(IMAGE_NOT_FILE, 0, 0), "a pipe, not a picture"},
        {picture(IMAGE_NOT_DELIVERED, SUSIE_NO_MEMORY, 10), "bmp.spi ran out of memory for the picture"},
        {picture(IMAGE_TOO_LARGE, 0, 10), "9000×2 pixels from bmp.spi; the reader takes 1 to 16777216 a side"},
    };
    for (const auto& c : cases) {
        char words[QV_PATH_MAX] = "x";
        EXPECT_EQ(image_report_words(&c.report, words, sizeof words), std::strlen(c.words));
        EXPECT_STREQ(words, c.words);
        DotReport reading{};
        reading.outcome = DOT_FAIL_PICTURE;
        reading.picture = c.report;
        char same[QV_PATH_MAX] = "x";
        dot_report_words(&reading, same, sizeof same);
        EXPECT_STREQ(same, c.words);
    }
}
}  // namespace
