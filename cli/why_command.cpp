// The console's -why command.
#include "why_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console_words.h"

namespace {
// One line (no line end) that says what the reading of the picture named argument met: the
// engine's words, which a failed read and the dialog show too, behind the file as typed and,
// in a file of several pictures, the page.
std::string why_line(const DotReport& r, const char* argument, const std::string& page = "") {
    return std::string(argument) + (page.empty() ? "" : " (" + page + ")") + ": " +
           qvcli::read_reason(r);
}

struct PictureCloser {
    void operator()(PictureFile* file) const noexcept { picture_close(file); }
};

// Draws picture index of the file into its drawing and says what its reading met.
bool explain_page(const char* argument, PictureFile* picture, uint32_t index) {
    char out[QV_PATH_MAX];
    // The first picture's drawing keeps the name a picture of its own gives.
    const int n = index == 0
                      ? std::snprintf(out, sizeof out, "%s.why.png", argument)
                      : std::snprintf(out, sizeof out, "%s.page%u.why.png", argument, index + 1);
    if (n < 0 || n >= int(sizeof out)) {
        std::fprintf(stderr, "name too long: %s\n", argument);
        return false;
    }
    DotReport report{};
    errno = 0;
    const int32_t drawn = dot_explain_picture(picture, index, out, &report);
    const int error = errno;
    char page[QV_PATH_MAX];
    picture_page_words(picture, index, page, sizeof page);
    const std::string line = why_line(report, argument, page);
    if (drawn < 0) {
        // The reading is told all the same: only the drawing could not be kept.
        std::fprintf(stderr, "%s\nno drawing written: %s\n", line.c_str(),
                     qvcli::refusal_reason(drawn, out, error).c_str());
        return false;
    }
    if (!drawn) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return false;
    }
    std::printf("-> %s\n%s\n", out, line.c_str());
    return true;
}
}  // namespace

// Every picture of the file (a PDF's pages, a multi-page TIFF) is drawn, from one reading of it.
bool explain_file(const char* argument) {
    DotReport opened{};
    std::unique_ptr<PictureFile, PictureCloser> picture(picture_open(argument, &opened.picture));
    if (!picture) {
        opened.outcome = DOT_FAIL_PICTURE;
        std::fprintf(stderr, "%s\n", why_line(opened, argument).c_str());
        return false;
    }
    bool all = true;
    for (uint32_t index = 0; index < picture_count(picture.get()); ++index) {
        if (index > 0) std::fflush(stdout);
        all = explain_page(argument, picture.get(), index) && all;
    }
    return all;
}
