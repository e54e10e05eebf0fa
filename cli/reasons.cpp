/*
 * Builds the short reason a console message puts in parentheses after a conversion step fails:
 * picture import, opening a data file, packing, writing the dot picture, reading dots and
 * unpacking. Most functions turn a report's outcome code into a sentence and only read the report.
 * write_reason and decode_reason ask the engine again, through plugin_list and payload_facts, and
 * open_reason and decode_reason also ask the file system. The helpers in the unnamed namespace
 * format quoted lists, picture sizes and file kinds. shown escapes names before they are printed,
 * so control bytes and broken sequences appear as octal escapes.
 */
#include "reasons.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "own.h"
#include "quorvel.h"
#include "susie.h"

namespace qvcli {
namespace {
namespace fs = std::filesystem;

// What fits, said wherever a file is too large.
constexpr char kOnePicture[] =
    "one picture holds about 3.2 KB, the exact ceiling depending on the content: compress the "
    "file first";

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// "a", "b", "c": the texts in double quotes, or the names bare.
std::string joined(const std::vector<std::string>& items, bool quote) {
    std::string all;
    for (const std::string& item : items)
        all += (all.empty() ? "" : ", ") + (quote ? quoted(item) : item);
    return all;
}

// What the file system says of a path that should name a file: empty when it is one.
std::string not_a_file(const char* path, const char* kind) {
    // The error_code overload reports a missing or unreachable path through error instead of
    // throwing, and that message becomes the reason.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) return error.message();
    if (fs::is_directory(status)) return std::string("a folder, not ") + kind;
    // Refused at once by the engine, on the descriptor it opened without waiting.
    if (fs::is_fifo(status)) return std::string("a pipe, not ") + kind;
    if (fs::is_block_file(status) || fs::is_character_file(status))
        return std::string("a device, not ") + kind;
    // Regular files, and any kind not tested above such as a socket, give empty, so the caller
    // falls back to its errno.
    return "";
}

// The output plug-ins' descriptions, in search order.
std::vector<std::string> output_plugins() {
    std::vector<std::string> found;
    // The lambda captures nothing, so it can be passed as a plain callback; the vector reaches it
    // through the context pointer and gets one push per description.
    plugin_list(
        [](void* context, const char* description) {
            static_cast<std::vector<std::string>*>(context)->push_back(description);
        },
        &found);
    return found;
}

std::string sides(int64_t width, int64_t height) {
    // sides(5000, 300) gives "5000×300".
    return std::to_string(width) + "×" + std::to_string(height);
}

}  // namespace

std::string picture_reason(const ImageReport& report) {
    // Copied into a std::string so the cases below can join it with + and literals.
    const std::string plugin = report.plugin;
    switch (report.outcome) {
        case IMAGE_NO_FILE:
        case IMAGE_UNREAD:
            // report.error holds an errno value; strerror turns it into the system's words.
            return std::strerror(report.error);
        case IMAGE_NOT_FILE:
            // Refused at once by the engine, on the descriptor it opened without waiting.
            switch (report.kind) {
                case IMAGE_KIND_FOLDER:
                    return "a folder, not a picture";
                case IMAGE_KIND_PIPE:
                    return "a pipe, not a picture";
                case IMAGE_KIND_DEVICE:
                    return "a device, not a picture";
            }
            // Reached when kind matches none of the three cases above.
            return "a special file, not a picture";
        case IMAGE_FILE_TOO_LARGE:
            return std::to_string(report.bytes) + " bytes, over the " +
                   std::to_string(QV_IMPORT_MAX_BYTES) + " the reader takes";
        case IMAGE_NO_PLUGIN:
            return "no image-import plug-in (*.spi) beside the program";
        case IMAGE_NOT_ACCEPTED:
            // A zero-byte file that no plug-in accepts is called empty rather than listing the
            // plug-ins.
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
    // Only outcomes that none of the cases names get here.
    return "no memory for the picture";
}

// A path that exists but is not a regular file is described by its kind; otherwise the errno of
// the failed open is translated.
std::string open_reason(const char* path, int error) {
    const std::string other = not_a_file(path, "a data file");
    if (!other.empty()) return other;
    return std::strerror(error);
}

std::string pack_reason(bool from_input, uint32_t taken, uint64_t size, size_t name_length) {
    if (taken == 0) return from_input ? "empty input: nothing to keep" : "empty file: nothing to keep";
    // The name and one more byte count toward the limit: a 3000-byte file named with 8 characters
    // gives a body of 3009.
    const uint64_t body = size + name_length + 1;
    if (body > PAYLOAD_MAX_BODY)
        return "too large for one payload: " +
               (from_input ? "over " + std::to_string(PAYLOAD_MAX_BODY)
                           : std::to_string(body)) +
               " bytes with its name, at most " + std::to_string(PAYLOAD_MAX_BODY) + "; " +
               kOnePicture;
    // Neither empty nor over the limit.
    return "it cannot be read whole";
}

// Copies printable ASCII, and off Windows whole well-formed UTF-8 sequences; every other byte
// becomes a backslash and three octal digits, so a newline (0x0A) shows as \012. On Windows each
// byte has length 1, so bytes at or above 0x80 pass unchanged.
std::string shown(const char* name) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; bytes[i];) {
        size_t length = 1;
#ifndef _WIN32
        // Whole UTF-8 sequences pass; Windows names are in the system's code page instead.
        const unsigned char lead = bytes[i];
        // 110xxxxx leads 2 bytes, 1110xxxx leads 3 and 11110xxx leads 4; a continuation byte or
        // 0xF8 and above gives 0. For example, 0xC3 >> 5 is 6, so it leads 2 bytes.
        length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                 : (lead >> 3) == 30 ? 4 : 0;
        // Each following byte must be 10xxxxxx. A NUL fails this and sets length to 0, which also
        // ends the loop, so a sequence cut short at the end never reads past the terminator.
        for (size_t k = 1; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) length = 0;
#endif
        // A bad lead escapes only itself, and the scan resumes at the next byte.
        if (length == 0 || (length == 1 && (bytes[i] < 0x20 || bytes[i] == 0x7F))) {
            char escaped[8];
            // The largest value, 255, gives \377: four characters and a NUL, which fit in eight.
            std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned(bytes[i]));
            out += escaped;
            ++i;
        } else {
            out.append(name + i, length);
            i += length;
        }
    }
    return out;
}

std::string refusal_reason(int32_t refusal, const char* name, int error) {
    std::string words(2 * QV_PATH_MAX, '\0');
    // The engine writes into a buffer of twice the path limit and returns the length it wrote; the
    // string is cut to that length.
    words.resize(plot_refusal_words(refusal, name, error, words.data(), words.size()));
    return words;
}

std::string write_reason(const EncodeReport& report, const char* selection) {
    // When the spiral closed, the report's counts alone explain the failure, and no plug-in is
    // asked about.
    if (report.outcome == DOT_WRITE_CORNERED)
        return "too large for one picture: the spiral closed after " +
               std::to_string(report.placed) + " of " + std::to_string(report.bytes) +
               " bytes; " + kOnePicture;
    const std::vector<std::string> installed = output_plugins();
    if (installed.empty()) return "no output plug-in (*.qvp) beside the program";
    // A null selection becomes an empty prefix, and every description matches it.
    const std::string choice = selection ? selection : "";
    std::vector<std::string> chosen;
    for (const std::string& description : installed)
        if (description.compare(0, choice.size(), choice) == 0) chosen.push_back(description);
    if (chosen.empty())
        return "no output plug-in starts with " + quoted(choice) +
               "; installed: " + joined(installed, true);
    std::string reason = joined(chosen, true) + " wrote no picture";
    if (report.refusal)
        return reason + ": " + refusal_reason(report.refusal, report.refused, report.error);
    // Widened to 64 bits before subtracting; minx -10 and maxx 4095 give a width of 4106.
    const int64_t width = int64_t(report.maxx) - report.minx + 1;
    const int64_t height = int64_t(report.maxy) - report.miny + 1;
    // A bitmap holds at most 4096 pixels a side, one pixel a dot unit.
    if (width > QV_MAX_SIDE || height > QV_MAX_SIDE)
        reason += ": the chain spans " + sides(width, height) + " dot units, over " +
                  std::to_string(QV_MAX_SIDE) + " a side";
    return reason;
}

std::string read_reason(const DotReport& report) {
    // An import failure has its own words, the same ones a failed read shows.
    if (report.outcome == DOT_FAIL_PICTURE) return picture_reason(report.picture);
    const DotSurvey& survey = report.literal;
    const std::string none = "no dot chain found";
    if (survey.marked == 0) return none + ": the picture is blank";
    if (survey.start == 0)
        return none + ": no round start dot among " + std::to_string(survey.blobs) + " marks";
    if (survey.dots == 0) return none + ": the start dot stands alone";
    // Of the dots, the first is taken as the marker: 5 dots gives "4 dots after the marker".
    if (survey.dots < 9)
        return none + ": " + std::to_string(survey.dots - 1) +
               " dots after the marker, fewer than one byte needs";
    // Nine or more dots but still no chain: the bare words.
    return none;
}

std::string decode_reason(FILE* payload, const char* written, int error) {
    PayloadFacts facts;
    payload_facts(payload, &facts);
    if (!facts.marker) return "no dot chain found: the dots read carry no Quorvel data";
    // The first four available bytes are not counted toward the announced length, and available is
    // tested first so the subtraction never goes below zero. For example, 100 available against
    // 200 announced gives "96 of the 200 bytes".
    if (facts.available < 4 || facts.available - 4 < facts.length || facts.length == 0)
        return "the chain breaks off: " +
               std::to_string(facts.available < 4 ? 0 : facts.available - 4) + " of the " +
               std::to_string(facts.length) + " bytes it announces";
    if (!facts.named) return "no stored name in the data";
    // The unpacker extends the buffer only with a name it accepts and can place.
    if (!written || !*written) {
        // A name of QV_PATH_MAX - 1 characters or more is called too long; any shorter refused
        // name is described as leading out of the folder.
        if (std::strlen(facts.name) >= QV_PATH_MAX - 1) return "the stored name is too long";
        return "the stored name " + quoted(shown(facts.name)) + " leads out of this folder";
    }
    if (!facts.sound) {
        std::error_code missing;
        // The error_code overload makes a failed check count as missing instead of throwing.
        if (fs::exists(written, missing))
            return "checksum does not match; " + shown(written) + " holds the bytes as read";
        return "checksum does not match";
    }
    // errno's words are added only when it is nonzero.
    return "cannot write " + shown(written) +
           (error ? ": " + std::string(std::strerror(error)) : "");
}

}  // namespace qvcli
