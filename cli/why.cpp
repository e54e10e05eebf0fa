// The console's words for how a reading went.
#include "why.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reasons.h"

// Writes one line for the outcome into the caller's buffer, which snprintf cuts to capacity.
// scale_x100 is in hundredths, so 137 prints as 1.37 pixels per unit.
void why_line(const DotReport& r, const char* argument, char* line, size_t capacity) {
    const double scale = r.scale_x100 / 100.0;
    switch (r.outcome) {
        case DOT_READ_LITERAL:
            std::snprintf(line, capacity, "%s: reads as it is (%.2f pixels per dot unit)",
                          argument, scale);
            break;
        case DOT_READ_CAREFUL:
            std::snprintf(line, capacity, "%s: reads only carefully: %u stray marks ignored",
                          argument, r.strays);
            break;
        case DOT_FAIL_PICTURE:
            // The words of a failed read follow, so both say the same of the same file.
            std::snprintf(line, capacity, "%s: no image-import plug-in reads this picture (%s)",
                          argument, qvcli::picture_reason(r.picture).c_str());
            break;
        case DOT_FAIL_MARKS:
            std::snprintf(line, capacity, "%s: nothing in the picture is dark enough to be a dot",
                          argument);
            break;
        case DOT_FAIL_START:
            std::snprintf(line, capacity,
                          "%s: no start dot found (no large round dot with the marker and the "
                          "first byte beside it; %u marks in the picture)",
                          argument, r.marks);
            break;
        case DOT_FAIL_LOST:
            // Below about 0.75 pixels a unit a small dot is a few pixels and breaks apart.
            if (r.scale_x100 && r.scale_x100 < 75)
                std::snprintf(line, capacity,
                              "%s: the picture is too small per dot unit: %.2f pixels per unit "
                              "(the chain was lost after %u dots)",
                              argument, scale, r.dots);
            else
                std::snprintf(line, capacity,
                              "%s: the chain was lost after %u dots at pixel (%d, %d); %u stray "
                              "marks on the way",
                              argument, r.dots, r.fail_x, r.fail_y, r.strays);
            break;
        case DOT_FAIL_PAYLOAD:
            std::snprintf(line, capacity,
                          "%s: every dot was followed (%u) but they carry no sound payload "
                          "(a wrong length or checksum)",
                          argument, r.dots);
            break;
        // Outcomes without a case of their own get generic words.
        default:
            std::snprintf(line, capacity, "%s: the picture could not be read", argument);
    }
}

// Draws the reading of one picture into "<argument>.why.png" and prints what the reading met: on
// stdout after the drawing's name when it succeeds, on stderr otherwise.
bool explain_file(const char* argument) {
    char out[QV_PATH_MAX];
    // snprintf returns the length it would have written, so a result at or above the buffer size
    // means the name was cut.
    if (std::snprintf(out, sizeof out, "%s.why.png", argument) >= int(sizeof out)) {
        std::fprintf(stderr, "name too long: %s\n", argument);
        return false;
    }
    DotReport report{};
    // errno is cleared before the call and read straight after it, so the refusal words describe
    // this call's error and not an earlier one.
    errno = 0;
    const int32_t drawn = dot_explain(argument, out, &report);
    const int error = errno;
    // 200 bytes beyond the path leave room for the fixed words and the numbers.
    char line[QV_PATH_MAX + 200];
    why_line(report, argument, line, sizeof line);
    if (drawn < 0) {
        // The reading is told all the same: only the drawing could not be kept.
        std::fprintf(stderr, "%s\nno drawing written: %s\n", line,
                     qvcli::refusal_reason(drawn, out, error).c_str());
        return false;
    }
    // Zero means no drawing was made; the line alone explains why.
    if (!drawn) {
        std::fprintf(stderr, "%s\n", line);
        return false;
    }
    std::printf("-> %s\n%s\n", out, line);
    return true;
}
