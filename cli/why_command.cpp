// The console's -why command.
#include "why_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_words.h"

namespace {
// One line (no line end) that says what the reading of the picture named argument met: the
// engine's words, which a failed read and the dialog show too, behind the file as typed.
std::string why_line(const DotReport& r, const char* argument) {
    return std::string(argument) + ": " + qvcli::read_reason(r);
}
}  // namespace

bool explain_file(const char* argument) {
    char out[QV_PATH_MAX];
    if (std::snprintf(out, sizeof out, "%s.why.png", argument) >= int(sizeof out)) {
        std::fprintf(stderr, "name too long: %s\n", argument);
        return false;
    }
    DotReport report{};
    errno = 0;
    const int32_t drawn = dot_explain(argument, out, &report);
    const int error = errno;
    const std::string line = why_line(report, argument);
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
