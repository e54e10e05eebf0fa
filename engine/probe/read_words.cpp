// The one table of words for how a reading went: the console's read errors, its -why line and
// the dialog's reasons all come from here, from the report the reading filled as it went.
#include <cstdio>
#include <cstring>
#include <string>

#include "quorvel.h"
#include "susie.h"

namespace {
// Words with a terminator into out, their length; 0 (out empty) when they do not fit.
size_t words_into(char* out, size_t capacity, const std::string& words) {
    // Checked before anything is written, so a null buffer or a capacity of 0 is left untouched.
    if (!out || capacity == 0) return 0;
    // The words need one byte more than their length for the terminator: 5 characters into a
    // capacity of 5 fail, while a capacity of 6 takes them.
    if (words.size() >= capacity) {
        out[0] = '\0';
        return 0;
    }
    // The copy includes the terminator, which is why size() + 1 bytes are copied.
    std::memcpy(out, words.c_str(), words.size() + 1);
    return words.size();
}

// Formats into a 512-byte buffer, so snprintf cuts longer text to 511 characters rather than
// failing. A negative result, an encoding error, gives empty words.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
    char words[512];
    const int n = std::snprintf(words, sizeof words, format, args...);
    return n < 0 ? std::string() : std::string(words);
}

// "1 mark", "2 marks".
std::string counted(uint32_t n, const char* thing) {
    // Adds "s" for every count but 1, so 0 reads "0 marks".
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// The two sides with a multiplication sign between them, such as 5000×300.
std::string sides(int64_t width, int64_t height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

// The plug-in name is copied once into a std::string so that the cases can join it with +. It
// relies on report.plugin ending in a terminator.
std::string picture_words(const ImageReport& report) {
    const std::string plugin = report.plugin;
    switch (report.outcome) {
        case IMAGE_NO_FILE:
        case IMAGE_UNREAD:
            // The words the C library gives for the errno kept in report.error.
            return std::strerror(report.error);
        case IMAGE_NOT_FILE:
            // Refused at once, on the descriptor opened without waiting.
            switch (report.kind) {
                case IMAGE_KIND_FOLDER:
                    return "a folder, not a picture";
                case IMAGE_KIND_PIPE:
                    return "a pipe, not a picture";
                case IMAGE_KIND_DEVICE:
                    return "a device, not a picture";
            }
            return "a special file, not a picture";
        case IMAGE_FILE_TOO_LARGE:
            // For example, "300000000 bytes, over the ... the reader takes".
            return std::to_string(report.bytes) + " bytes, over the " +
                   std::to_string(QV_IMPORT_MAX_BYTES) + " the reader takes";
        case IMAGE_NO_PLUGIN:
            return "no image-import plug-in (*.spi) beside the program";
        case IMAGE_NOT_ACCEPTED:
            // The size is checked first, so an empty file is not put down to the plug-ins.
            if (report.bytes == 0) return "empty file";
            return "no image-import plug-in reads it; installed: " + std::string(report.plugins) +
                   (*report.format ? "; " + std::string(report.format) : "");
        case IMAGE_NOT_DELIVERED:
            // Bad data is also what our plug-ins answer for a picture over their side limit:
            // what the reader could take reduced.
            if (report.error == SUSIE_BAD_DATA)
                return plugin + " recognises the file but delivers no picture: damaged, or over " +
                       std::to_string(QV_IMPORT_MAX_SIDE) + " pixels a side";
            if (report.error == SUSIE_NO_MEMORY)
                return plugin + " ran out of memory for the picture";
            return plugin + " recognises the file but cannot read it";
        case IMAGE_UNKNOWN_FORM:
            return plugin + " delivers a bitmap form the reader does not convert";
        case IMAGE_TOO_LARGE:
            return sides(report.width, report.height) + " pixels from " + plugin +
                   "; the reader takes 1 to " + std::to_string(QV_MAX_SIDE * QV_MAX_SIDE) +
                   " a side";
    }
    // Reached for IMAGE_READ and for any outcome not listed above.
    return "no memory for the picture";
}

std::string reading_words(const DotReport& r) {
    // The report keeps hundredths as an integer: 137 becomes 1.37, which is shown as "1.37" by
    // %.2f below.
    const double scale = r.scale_x100 / 100.0;
    switch (r.outcome) {
        case DOT_READ_LITERAL:
            return formatted("reads as it is (%.2f pixels per dot unit)", scale);
        case DOT_READ_CAREFUL:
            return "reads only carefully: " + counted(r.strays, "stray mark") + " ignored";
        case DOT_FAIL_PICTURE:
            return picture_words(r.picture);
        case DOT_FAIL_MARKS:
            return "no dot chain found: the picture is blank";
        case DOT_FAIL_START:
            return "no dot chain found: no start dot (a large round dot with the marker and the "
                   "first byte beside it) among " + counted(r.marks, "mark");
        case DOT_FAIL_LOST:
            // Below about 0.75 pixels a unit a small dot is a few pixels and breaks apart.
            if (r.scale_x100 && r.scale_x100 < 75)
                return formatted("the picture is too small per dot unit: %.2f pixels per unit "
                                 "(the chain was lost after %u dots)",
                                 scale, r.dots);
            // For example, "the chain was lost after 12 dots at pixel (40, 88); 3 stray marks on
            // the way".
            return "the chain was lost after " + counted(r.dots, "dot") +
                   formatted(" at pixel (%d, %d); ", r.fail_x, r.fail_y) +
                   counted(r.strays, "stray mark") + " on the way";
        case DOT_FAIL_PAYLOAD:
            return formatted("every dot was followed (%u) but they carry no sound payload (a wrong "
                             "length or checksum)",
                             r.dots);
        case DOT_FAIL_DIGEST:
            // refused counts the sound payloads whose SHA-256 differs, and judged counts every
            // payload tried, the literal reading's included.
            return "no reading gives the file asked for: " + counted(r.refused, "sound payload") +
                   " read, none with its SHA-256 (" + counted(r.judged, "payload") + " judged)";
    }
    // Reached for outcome 0, a report from before any reading, and for any value not listed.
    return "the picture could not be read";
}
}  // namespace

size_t image_report_words(const ImageReport* report, char* out, size_t capacity) noexcept {
    // out is emptied before anything else, so every 0 return leaves empty words: a null report,
    // words too long, or a failed allocation.
    if (out && capacity) out[0] = '\0';
    if (!report) return 0;
    try {
        return words_into(out, capacity, picture_words(*report));
    } catch (...) {  // no memory for the words
        return 0;
    }
}

size_t dot_report_words(const DotReport* report, char* out, size_t capacity) noexcept {
    // Emptied first for the same reason as in image_report_words. A caller may show out whatever
    // comes back.
    if (out && capacity) out[0] = '\0';
    if (!report) return 0;
    try {
        return words_into(out, capacity, reading_words(*report));
    } catch (...) {
        return 0;
    }
}
