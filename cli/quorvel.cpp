// quorvel: the console front end. Converts every file named on the command line in the mode
// then in force (read by default, "-write <plugin>" to write) and reports each in one line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "own.h"
#include "platform.h"
#include "platform_files.h"
#include "quorvel.h"
#include "quorvel_version.h"
#include "reasons.h"
#include "why.h"

namespace {
using TempFile = qv::File;

// One path at a time: the engine and the plug-ins extend it in place.
using WorkBuffer = char[QV_PATH_MAX];

void print_usage(const char* argv0, bool options = false) {
    WorkBuffer work = "";
    std::snprintf(work, sizeof work, "%s", argv0 ? argv0 : "quorvel");
    const char* name = std::strrchr(work, PLATFORM_SEP);
    name = name ? name + 1 : work;
    if (char* dot = std::strrchr(const_cast<char*>(name), '.')) *dot = '\0';
    std::printf("usage: %s [-read] [-write <plugin>] <file...>\n", name);
    if (options)
        std::printf(
            "  -read            read the pictures named after it (the default)\n"
            "  -write <plugin>  write the files named after it through the output plug-in\n"
            "                   whose description begins with <plugin>\n"
            "  -q               leave out the banner\n"
            "  -h, --help       this text; --version: the version line alone\n");
    std::printf("plugin:\n");
    plugin_list([](void*, const char* description) { std::printf(" \"%s\"\n", description); },
                nullptr);
}

// Reports one file's failure in one line naming the argument, and the reason behind it when
// there is one; always false.
// The reason is text, never a format: it may quote a stored name.
bool fail(const char* format, const char* argument, const std::string& reason = "") {
    std::string line(std::snprintf(nullptr, 0, format, argument) + 1, '\0');
    std::snprintf(line.data(), line.size(), format, argument);
    line.pop_back();  // the terminator
    if (!reason.empty()) line.insert(line.size() - 1, " (" + reason + ")");
    std::fputs(line.c_str(), stderr);
    return false;
}

// Starts one file: a copy of its argument in the work buffer and a fresh temporary stream.
// Null, after the line that names the argument, when either cannot be had.
TempFile begin_file(WorkBuffer& work, const char* argument) {
    if (std::strlen(argument) >= sizeof work) {
        fail("name too long: %s\n", argument);
        return nullptr;
    }
    TempFile payload(platform_temp_file());
    if (!payload) {
        fail("system error: %s\n", argument);
        return nullptr;
    }
    std::strcpy(work, argument);
    return payload;
}

bool write_file(const char* argument, const char* selection) {
    WorkBuffer work;
    TempFile payload = begin_file(work, argument);
    if (!payload) return false;
    if (!payload_pack(work, payload.get()))
        return fail("encode error: %s\n", argument, qvcli::encode_reason(argument));
    std::rewind(payload.get());
    if (!dot_encode(payload.get(), work, selection)) {
        std::rewind(payload.get());
        return fail("write error: %s\n", argument, qvcli::write_reason(payload.get(), selection));
    }
    std::printf("-> %s\n", work);
    return true;
}

// Why the unpacker refused to write a file, after the console's own words; name is the path the
// stored name gave (the work buffer). Empty when the payload itself was at fault.
std::string unpack_reason(const char* name, const PayloadResult& result) {
    const std::string file = name;
    const std::string why = result.error ? std::strerror(result.error) : "";
    switch (result.status) {
        case PAYLOAD_DAMAGED:
            return "checksum does not match; damaged file written: " + file;
        case PAYLOAD_EXISTS:
            if (result.damaged)
                return "checksum does not match; exists: " + file +
                       "; a damaged file never replaces one";
            return "exists: " + file + "; -replace replaces it";
        case PAYLOAD_LINK:
            return "link: " + file + "; never written through";
        case PAYLOAD_NOT_FILE:
            return "cannot write " + file +
                   ": in the way is a folder, a special file, or a file where a folder belongs";
        case PAYLOAD_BAD_NAME:
            return "unsafe stored name: \"..\" inside, empty or control characters";
        case PAYLOAD_CANNOT_CREATE:
            return "cannot create " + file + ": " + why;
        case PAYLOAD_WRITE_FAILED:
            return "cannot write " + file + ": " + why + "; nothing written";
        case PAYLOAD_PROGRAM_FOLDER:
            return "not written into the program's own folder, where it loads plug-ins: " + file;
        default:
            return "";
    }
}

// Says, after the file's own line, why the name it names is not the stored name: every reason,
// one clause each. Nothing when the stored name was kept.
void tell_renamed(uint32_t renamed) {
    char words[QV_PATH_MAX];
    if (!payload_renamed_words(renamed, words, sizeof words)) return;
    std::fflush(stdout);
    std::fprintf(stderr, "(the stored name was changed: %s)\n", words);
}

bool read_file(const char* argument, bool replace) {
    WorkBuffer work;
    TempFile payload = begin_file(work, argument);
    if (!payload) return false;
    DotReport report{};
    if (!dot_decode_report(work, payload.get(), &report))
        return fail("read error: %s\n", argument, qvcli::read_reason(report));
    std::rewind(payload.get());
    work[0] = '\0';  // the stored name is written relative to the current folder
    errno = 0;
    PayloadResult result;
    if (!payload_unpack_to(payload.get(), work, sizeof work, replace ? PAYLOAD_REPLACE : 0,
                           &result)) {
        const int error = errno;
        std::string reason = unpack_reason(work, result);
        if (reason.empty()) {
            std::rewind(payload.get());
            reason = qvcli::decode_reason(payload.get(), work, error);
        }
        fail("decode error: %s\n", argument, reason);
        tell_renamed(result.renamed);
        return false;
    }
    std::printf("-> %s\n", work);
    tell_renamed(result.renamed);
    // A scan that reads only carefully is marginal: the user should know.
    if (report.outcome == DOT_READ_CAREFUL) {
        std::fflush(stdout);
        std::fprintf(stderr, "(read carefully: %u stray marks ignored)\n", report.strays);
    }
    return true;
}

// The switches that act on the whole run wherever they stand: -q, -h, --help, --version. The
// argument after "-write" is a selection, never one of them.
struct RunSwitches {
    bool quiet = false, help = false, version = false;
};
RunSwitches run_switches(int argc, char** argv) {
    RunSwitches s;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-write") == 0)
            ++i;
        else if (std::strcmp(a, "-q") == 0)
            s.quiet = true;
        else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)
            s.help = true;
        else if (std::strcmp(a, "--version") == 0)
            s.version = true;
    }
    return s;
}

bool is_switch(const char* a) {
    return std::strcmp(a, "-q") == 0 || std::strcmp(a, "-h") == 0 ||
           std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0;
}

// A mode option with no file after it converts nothing: most often a forgotten plug-in name
// (-write notes.txt) or forgotten files. Always false.
bool nothing_after(const char* option, const char* selection) {
    if (!selection) return fail("nothing to read after %s\n", option);
    std::string what = std::string(option) + " " + (*selection ? selection : "\"\"");
    std::error_code error;
    if (std::filesystem::is_regular_file(selection, error))
        what += ": the plug-in name is missing?";
    std::fprintf(stderr, "nothing to write after %s\n", what.c_str());
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    const RunSwitches switches = run_switches(argc, argv);
    const char* banner = "%s  (Build: %s)\n";
    if (switches.version) {
        std::printf(banner, QUORVEL_PRODUCT, __DATE__);
        return 0;
    }
    if (!switches.quiet) {
        std::printf(banner, QUORVEL_PRODUCT, __DATE__);
        std::printf("%s\n", QUORVEL_COPYRIGHT);
    }
    bool any = false;  // any argument besides the switches
    for (int i = 1; i < argc; ++i) any = any || !is_switch(argv[i]);
    if (argc <= 1 || switches.help || !any) {
        print_usage(argc >= 1 ? argv[0] : nullptr, switches.help);
        return 0;
    }
    const char* selection = nullptr;  // none: read mode
    bool awaiting = false;
    bool replace = false;     // "-replace": existing files may be replaced from here on
    bool explaining = false;  // "-why": the next argument is a picture to explain
    bool failed = false;
    const char* option = nullptr;  // the last mode option, while no file has followed it
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // The argument after "-write" is the selection, even when it reads like an option.
        if (awaiting) {
            selection = argument;
            awaiting = false;
        } else if (explaining) {
            explaining = false;
            std::fflush(stdout);
            failed = !explain_file(argument) || failed;
        } else if (std::strcmp(argument, "-why") == 0) {
            explaining = true;
        } else if (std::strcmp(argument, "-read") == 0) {
            selection = nullptr;
            option = argument;
        } else if (std::strcmp(argument, "-write") == 0) {
            awaiting = true;
            option = argument;
        } else if (std::strcmp(argument, "-replace") == 0) {
            replace = true;
        } else if (is_switch(argument)) {
            continue;
        } else {
            option = nullptr;
            // Keep the order of lines on a terminal and in a shared log alike.
            std::fflush(stdout);
            bool done = selection ? write_file(argument, selection) : read_file(argument, replace);
            failed = failed || !done;
        }
    }
    if (awaiting) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "nothing to write after -write: the plug-in name and the files "
                     "are missing?\n");
        failed = true;
    } else if (option) {
        std::fflush(stdout);
        failed = !nothing_after(option, selection) || failed;
    }
    // Scripts see whether every file was converted.
    return failed ? 1 : 0;
}
