// The console's words for how a reading went.
#include "why_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console_words.h"

void why_line(const DotReport& r, const char* argument, char* line, size_t capacity) {
    // The engine's words, which the dialog shows too, behind the file as typed.
    char words[QV_PATH_MAX];
    dot_report_words(&r, words, sizeof words);
    if (r.outcome == DOT_FAIL_PICTURE)
        // The words of a failed read follow, so both say the same of the same file.
        std::snprintf(line, capacity, "%s: %s (%s)", argument, words,
                      qvcli::picture_reason(r.picture).c_str());
    else
        std::snprintf(line, capacity, "%s: %s", argument, words);
}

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
    char line[QV_PATH_MAX + 200];
    why_line(report, argument, line, sizeof line);
    if (drawn < 0) {
        // The reading is told all the same: only the drawing could not be kept.
        std::fprintf(stderr, "%s\nno drawing written: %s\n", line,
                     qvcli::refusal_reason(drawn, out, error).c_str());
        return false;
    }
    if (!drawn) {
        std::fprintf(stderr, "%s\n", line);
        return false;
    }
    std::printf("-> %s\n%s\n", out, line);
    return true;
}
