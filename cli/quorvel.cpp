// quorvel: the console front end. Converts every file named on the command line in the mode
// then in force (read by default, "-write <plugin>" to write) and reports each in one line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "own.h"
#include "platform.h"
#include "platform_files.h"
#include "quorvel.h"
#include "quorvel_version.h"
#include "console_words.h"
#include "why_command.h"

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
            "  -replace         a restored file may replace an existing file of its name\n"
            "  -C <folder>      read into <folder> instead of the current folder\n"
            "  -sha <hex>       take as the file only one whose SHA-256 begins with <hex>\n"
            "                   (8 to 64 hex digits, as the PDF page's label prints them)\n"
            "  -o <name>        the next file's output: the picture, or the restored file\n"
            "                   under any name; \"-o -\" sends it to standard output\n"
            "  -name <name>     the stored name of the next data file\n"
            "  -size <minch>    the longer side of a LaTeX or PDF picture, in thousandths\n"
            "                   of an inch, without asking\n"
            "  -why <picture>   draw what a reading of <picture> saw into <picture>.why.png\n"
            "  -                as a data file: standard input\n"
            "  --               every argument after it is a file\n"
            "  -q               leave out the banner\n"
            "  -h, --help       this text; --version: the version line alone\n");
    std::printf("plugin:\n");
    plugin_list([](void*, const char* description) { std::printf(" \"%s\"\n", description); },
                nullptr);
}

// Releases what dot_decode_chains gave, however many chains it held.
struct ChainsFree {
    const uint32_t* count;
    void operator()(DotChain* chains) const noexcept { dot_free_chains(chains, *count); }
};

// What the options in force say about the files after them.
struct Settings {
    const char* selection = nullptr;  // the plug-in choice: write mode; none: read mode
    bool replace = false;             // -replace
    const char* folder = nullptr;     // -C: read into this folder
    const char* size = nullptr;       // -size: a LaTeX or PDF picture's size
    const char* output = nullptr;     // -o, for the next file only; "-": standard output
    const char* name = nullptr;       // -name, for the next data file only
    const char* sha = nullptr;        // -sha: the first hex digits of the file's SHA-256
};

// Reports one file's failure in one line naming the argument, and the reason behind it when
// there is one, then which page of a file of several pictures it was; always false.
// The reason is text, never a format: it may quote a stored name.
bool fail(const char* format, const char* argument, const std::string& reason = "",
          const std::string& page = "") {
    std::string line(std::snprintf(nullptr, 0, format, argument) + 1, '\0');
    std::snprintf(line.data(), line.size(), format, argument);
    line.pop_back();  // the terminator
    if (!reason.empty()) line.insert(line.size() - 1, " (" + reason + ")");
    if (!page.empty()) line.insert(line.size() - 1, " (" + page + ")");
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

// A private folder for an output that goes elsewhere than its plug-in's own name (-o), removed
// with what is in it when the file is done.
class Scratch {
   public:
    bool make() { return platform_scratch_folder(path_, sizeof path_); }
    const char* path() const { return path_; }
    void keep_name(const char* file) { name_ = platform_last_component(file); }
    ~Scratch() {
        if (*path_) platform_scratch_remove(path_, name_.c_str());
    }

   private:
    char path_[QV_PATH_MAX] = "";
    std::string name_;
};

bool copy_stream(FILE* from, FILE* to) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, from)) > 0)
        if (std::fwrite(chunk, 1, got, to) != got) return false;
    return !std::ferror(from) && std::fflush(to) == 0;
}

bool copy_fill(FILE* to, void* from) { return copy_stream(static_cast<FILE*>(from), to); }

// Hands the finished picture at made to where -o sends it: standard output, or the name given,
// which a picture written again replaces whole. Empty on success, else why not.
std::string deliver(const char* made, const char* output) {
    TempFile picture(platform_open_regular(made, nullptr));
    if (!picture) return std::string("cannot read back ") + made + ": " + std::strerror(errno);
    if (std::strcmp(output, "-") == 0) {
        platform_binary_stream(stdout);
        if (!copy_stream(picture.get(), stdout))
            return std::string("cannot write to standard output: ") + std::strerror(errno);
        return "";
    }
    errno = 0;
    const PlatformWrite written = platform_write_whole(output, true, copy_fill, picture.get());
    if (written == PLATFORM_WRITE_DONE) return "";
    return qvcli::refusal_reason(platform_write_plot_result(written), output, errno);
}

// New files made while it lives are no more readable than the data file is.
class PrivateLike {
   public:
    explicit PrivateLike(FILE* data) : saved_(platform_new_files_like(data)) {}
    ~PrivateLike() { platform_new_files_restore(saved_); }
    PrivateLike(const PrivateLike&) = delete;
    PrivateLike& operator=(const PrivateLike&) = delete;

   private:
    unsigned saved_;
};

bool write_file(const char* argument, const Settings& s) {
    WorkBuffer work;
    TempFile payload = begin_file(work, argument);
    if (!payload) return false;
    const bool from_input = std::strcmp(argument, "-") == 0;
    // Opened once; everything about the data file is learnt from this stream.
    unsigned long long size = 0;
    errno = 0;
    TempFile file(from_input ? nullptr : platform_open_regular(argument, &size));
    if (!from_input && !file) return fail("encode error: %s\n", argument, qvcli::open_reason(argument, errno));
    FILE* data = from_input ? stdin : file.get();
    if (from_input) platform_binary_stream(stdin);
    // The stored name: the one given, else the argument; standard input is "stdin", and a
    // file in /dev or /proc (/dev/stdin) is stored under its last part alone.
    const bool system = !from_input && platform_system_path(argument);
    const char* stored = s.name        ? s.name
                         : from_input ? "stdin"
                         : system     ? platform_last_component(argument)
                                      : argument;
    uint32_t taken = 0;
    if (!payload_pack_stream(data, stored, payload.get(), &taken))
        return fail("encode error: %s\n", argument,
                    qvcli::pack_reason(from_input, taken, from_input ? taken : size,
                                       std::strlen(stored)));
    std::rewind(payload.get());
    // A picture made from standard input or from a file in /dev or /proc goes to the current
    // folder under the stored name's last part, never beside the data "file".
    if (from_input || system)
        std::snprintf(work, sizeof work, "%s", platform_last_component(stored));
    Scratch scratch;
    if (s.output) {
        char inside[QV_PATH_MAX];
        if (!scratch.make() ||
            std::snprintf(inside, sizeof inside, "%s%s", scratch.path(),
                          platform_last_component(work)) >= int(sizeof inside))
            return fail("system error: %s\n", argument);
        std::strcpy(work, inside);
    }
    // No prompt can be answered while standard input carries the data.
    platform_set_env("QUORVEL_SIZE", s.size ? s.size : from_input ? "default" : nullptr);
    EncodeReport report;
    uint32_t encoded;
    {
        PrivateLike like(data);
        encoded = dot_encode_report(payload.get(), work, s.selection, &report);
        if (encoded && s.output) {
            scratch.keep_name(work);
            const std::string why = deliver(work, s.output);
            if (!why.empty()) return fail("write error: %s\n", argument, why);
        }
    }
    if (!encoded) {
        scratch.keep_name(report.refused);
        return fail("write error: %s\n", argument, qvcli::write_reason(report, s.selection));
    }
    if (!s.output)
        std::printf("-> %s\n", work);
    else if (std::strcmp(s.output, "-") != 0)
        std::printf("-> %s\n", s.output);
    return true;
}

// What is wrong with a damaged payload: where the chain broke off, that no reading matched the
// digits of -sha, or the checksum.
std::string damage(const PayloadResult& result, const DotReport& report, const char* sha) {
    if (result.received < result.announced)
        return "the chain breaks off after " + std::to_string(result.received) + " of " +
               std::to_string(result.announced) + " bytes, " +
               std::to_string(result.announced - result.received) + " missing";
    if (report.outcome == DOT_FAIL_DIGEST)
        return "no reading gives a file whose SHA-256 begins with " + std::string(sha) + ": " +
               std::to_string(report.refused) + " sound of " + std::to_string(report.judged) +
               " payloads judged";
    return "checksum does not match";
}

// Why the unpacker refused to write a file, after the console's own words; name is the path the
// stored name gave (the work buffer). Empty when the payload itself was at fault.
std::string unpack_reason(const char* name, const PayloadResult& result, const DotReport& report,
                          const char* sha) {
    const std::string file = qvcli::shown(name);
    const std::string why = result.error ? std::strerror(result.error) : "";
    switch (result.status) {
        case PAYLOAD_DAMAGED:
            return damage(result, report, sha) + "; damaged file written: " + file;
        case PAYLOAD_EXISTS:
            if (result.damaged)
                return damage(result, report, sha) + "; exists: " + file +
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

// Writes the file that chain number of picture index carries (chains holds the picture's
// chains), with its line; a failure's line names the page when the file holds several pictures,
// and the chain when it is not the first.
bool read_chain(const char* argument, PictureFile* picture, uint32_t index, const DotChain* chains,
                uint32_t number, const Settings& s) {
    const DotChain& chain = chains[number];
    // The count is known once the first picture has been asked for.
    auto page = [&] {
        char words[QV_PATH_MAX], which[QV_PATH_MAX];
        picture_page_words(picture, index, words, sizeof words);
        if (!dot_chain_words(number, which, sizeof which)) return std::string(words);
        return std::string(words) + (*words ? ", " : "") + which;
    };
    WorkBuffer work;
    TempFile payload = begin_file(work, argument);
    if (!payload) return false;
    const DotReport& report = chain.report;
    if (!chain.count) return fail("read error: %s\n", argument, qvcli::read_reason(report), page());
    // A failed write still counts, as the walk's always did: the checksum tells.
    std::fwrite(chain.bytes, 1, chain.count, payload.get());
    // Copies of one chain write their file once; a rival of the same name (or, under -o, any
    // other file) never replaces what an earlier chain of the picture carried, -replace or not.
    for (uint32_t k = 0; k < number; ++k) {
        int32_t relation = dot_chain_compare(&chain, &chains[k]);
        const bool named = s.output && std::strcmp(s.output, "-") != 0;
        if (relation == DOT_CHAIN_OTHER && named && chain.report.outcome > 0 &&
            chains[k].report.outcome > 0)
            relation = DOT_CHAIN_RIVAL;  // both would go to the one name given
        if (relation == DOT_CHAIN_OTHER) continue;
        char words[2 * QV_PATH_MAX];
        // A sound payload's stored name ends in its body.
        const char* stored = reinterpret_cast<const char*>(chain.bytes) + 4;
        const std::string name = qvcli::shown(named ? s.output : stored);
        dot_chain_compare_words(relation, k, name.c_str(), words, sizeof words);
        if (relation == DOT_CHAIN_RIVAL) {
            std::string why = words;
            if (named)  // the name is the user's, not a stored one
                why = name + " is also chain " + std::to_string(k + 1) +
                      "'s output, with other contents; nothing written";
            return fail("decode error: %s\n", argument, why, page());
        }
        std::fflush(stdout);
        std::fprintf(stderr, "(%s: %s)\n", page().c_str(), words);
        return true;
    }
    std::rewind(payload.get());
    errno = 0;
    PayloadResult result{};
    // With -sha a reading that did not give the file gives no file either: what came back is
    // damaged, kept only under the picture's own name with ".damaged".
    const bool refused = s.sha && report.outcome != DOT_READ_LITERAL &&
                         report.outcome != DOT_READ_CAREFUL;
    if (s.output && std::strcmp(s.output, "-") == 0 && refused)
        return fail("decode error: %s\n", argument, damage(result, report, s.sha) + "; nothing written",
                    page());
    if (s.output && std::strcmp(s.output, "-") == 0) {
        // The bytes alone, for a pipe (cmp, gpg): nothing is written to disk.
        platform_binary_stream(stdout);
        if (!payload_unpack_stream(payload.get(), stdout, &result)) {
            std::string reason =
                result.status == PAYLOAD_DAMAGED ? "checksum does not match; nothing written"
                : result.status == PAYLOAD_WRITE_FAILED
                    ? std::string("cannot write to standard output: ") + std::strerror(result.error)
                    : "";
            if (reason.empty()) {
                std::rewind(payload.get());
                reason = qvcli::decode_reason(payload.get(), "", 0);
            }
            return fail("decode error: %s\n", argument, reason, page());
        }
        return true;
    }
    // A chain that breaks off still gives what came back, as a damaged file.
    uint32_t flags = (s.replace ? PAYLOAD_REPLACE : 0) | PAYLOAD_KEEP_TORN |
                     (refused ? PAYLOAD_REFUSED : 0);
    if (s.output) {
        std::snprintf(work, sizeof work, "%s", s.output);
        flags |= PAYLOAD_AS_NAMED;
    } else if (s.folder && *s.folder) {
        // The stored name is written relative to the folder given.
        const size_t n = std::strlen(s.folder);
        const bool ends = s.folder[n - 1] == '/' || s.folder[n - 1] == PLATFORM_SEP;
        if (n + 2 >= sizeof work) return fail("name too long: %s\n", s.folder, "", page());
        std::snprintf(work, sizeof work, "%s%c", s.folder, ends ? '\0' : PLATFORM_SEP);
    } else {
        work[0] = '\0';  // the stored name is written relative to the current folder
    }
    if (!payload_unpack_kept(payload.get(), work, sizeof work, flags, argument, &result)) {
        const int error = errno;
        std::string reason = unpack_reason(work, result, report, s.sha);
        if (reason.empty()) {
            std::rewind(payload.get());
            reason = qvcli::decode_reason(payload.get(), work, error);
        }
        fail("decode error: %s\n", argument, reason, page());
        tell_renamed(result.renamed);
        return false;
    }
    std::printf("-> %s\n", qvcli::shown(work).c_str());
    tell_renamed(result.renamed);
    // A scan that reads only carefully is marginal: the user should know.
    if (report.outcome == DOT_READ_CAREFUL) {
        std::fflush(stdout);
        std::fprintf(stderr, "(read carefully: %u stray marks ignored)\n", report.strays);
    }
    // So is a large scan that read only where its chain lies, at a finer resolution.
    if (report.finer) {
        std::fflush(stdout);
        if (report.finer == 1)
            std::fputs("(read again at full resolution where the chain lies)\n", stderr);
        else
            std::fprintf(stderr, "(read again at a reduction of %u where the chain lies)\n",
                         report.finer);
    }
    return true;
}

// Reads every chain of picture index of the file opened from argument, one line each; true
// only when every chain's file was written.
bool read_page(const char* argument, PictureFile* picture, uint32_t index, const Settings& s) {
    if (s.sha) {
        // The digest judges one file: the picture's first chain, read with it as its judge.
        TempFile stream(platform_temp_file());
        if (!stream) return fail("system error: %s\n", argument);
        DotChain one{};
        const uint32_t count =
            dot_decode_picture_sha(picture, index, stream.get(), s.sha, &one.report);
        std::vector<uint8_t> bytes(count);
        std::rewind(stream.get());
        if (count && std::fread(bytes.data(), 1, count, stream.get()) != count)
            return fail("system error: %s\n", argument);
        one.bytes = bytes.data();
        one.count = count;
        return read_chain(argument, picture, index, &one, 0, s);
    }
    uint32_t count = 0;
    std::unique_ptr<DotChain, ChainsFree> chains(dot_decode_chains(picture, index, &count),
                                                 ChainsFree{&count});
    if (!chains) return fail("system error: %s\n", argument);
    bool all = true;
    for (uint32_t k = 0; k < count; ++k) {
        if (k > 0) std::fflush(stdout);
        all = read_chain(argument, picture, index, chains.get(), k, s) && all;
    }
    return all;
}

struct PictureCloser {
    void operator()(PictureFile* file) const noexcept { picture_close(file); }
};

// Reads every picture of the file (a PDF's pages, a multi-page TIFF) from one reading of it,
// one line each; true only when every picture's file was written.
bool read_file(const char* argument, const Settings& s) {
    if (std::strcmp(argument, "-") == 0)
        return fail("read error: %s\n", argument,
                    "a picture is read from its file, not from standard input");
    if (std::strlen(argument) >= sizeof(WorkBuffer)) return fail("name too long: %s\n", argument);
    DotReport opened{};
    std::unique_ptr<PictureFile, PictureCloser> picture(picture_open(argument, &opened.picture));
    if (!picture) {
        opened.outcome = DOT_FAIL_PICTURE;
        return fail("read error: %s\n", argument, qvcli::read_reason(opened));
    }
    bool all = true;
    for (uint32_t index = 0; index < picture_count(picture.get()); ++index) {
        if (index > 0) std::fflush(stdout);
        all = read_page(argument, picture.get(), index, s) && all;
    }
    // Pictures past the most read make one more line.
    char unread[QV_PATH_MAX];
    if (picture_page_words(picture.get(), QV_IMPORT_MAX_PAGES, unread, sizeof unread))
        return fail("read error: %s\n", argument, unread);
    return all;
}

// The options that take the argument after them, whatever it reads like.
bool takes_value(const char* a) {
    for (const char* option : {"-write", "-o", "-name", "-C", "-size", "-why", "-sha"})
        if (std::strcmp(a, option) == 0) return true;
    return false;
}

// The switches that act on the whole run wherever they stand: -q, -h, --help, --version; and
// "-o -", whose standard output carries a file, so no banner goes there.
struct RunSwitches {
    bool quiet = false, help = false, version = false;
};
RunSwitches run_switches(int argc, char** argv) {
    RunSwitches s;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (takes_value(a)) {
            if (std::strcmp(a, "-o") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "-") == 0)
                s.quiet = true;
            ++i;
        } else if (std::strcmp(a, "-q") == 0) {
            s.quiet = true;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            s.help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            s.version = true;
        }
    }
    return s;
}

bool is_switch(const char* a) {
    return std::strcmp(a, "-q") == 0 || std::strcmp(a, "-h") == 0 ||
           std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0;
}

// A mode option with no file after it converts nothing: most often a forgotten plug-in name
// (-write notes.txt) or forgotten files. Always false.
bool nothing_after(const std::string& option, const char* selection, const char* value) {
    std::string what = option;
    if (!selection) {
        if (value) what += std::string(" ") + value;
        return fail("nothing to read after %s\n", what.c_str());
    }
    if (option == "-write") {
        what += std::string(" ") + (*selection ? selection : "\"\"");
        std::error_code error;
        if (std::filesystem::is_regular_file(selection, error))
            what += ": the plug-in name is missing?";
    } else if (value) {
        what += std::string(" ") + value;
    }
    std::fprintf(stderr, "nothing to write after %s\n", what.c_str());
    return false;
}

// What an option that takes a value is missing when the arguments end after it.
const char* missing_value(const char* option) {
    if (std::strcmp(option, "-o") == 0) return "nothing after -o: the output's name is missing\n";
    if (std::strcmp(option, "-name") == 0) return "nothing after -name: the stored name is missing\n";
    if (std::strcmp(option, "-C") == 0) return "nothing after -C: the folder is missing\n";
    if (std::strcmp(option, "-size") == 0) return "nothing after -size: the size is missing\n";
    if (std::strcmp(option, "-sha") == 0)
        return "nothing after -sha: the digits of the file's SHA-256 are missing\n";
    return "nothing to explain after -why: the picture is missing\n";
}

// An argument that reads like an option but is none: reported unless a file has that name.
bool unknown_option(const char* a) {
    if (a[0] != '-' || a[1] == '\0') return false;
    std::error_code error;
    return !std::filesystem::exists(std::filesystem::symlink_status(a, error));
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
    // A judge that cannot judge would let the pictures after it be read without one: nothing
    // is read then.
    for (int i = 1; i + 1 < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!takes_value(argv[i])) continue;
        if (std::strcmp(argv[i], "-sha") == 0 && !dot_sha_prefix_valid(argv[i + 1])) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "bad -sha: %s (8 to 64 hex digits of the file's SHA-256, as the PDF "
                         "page's label prints them)\n",
                         qvcli::shown(argv[i + 1]).c_str());
            return 2;
        }
        ++i;
    }
    Settings s;
    const char* pending = nullptr;  // the option whose value the next argument is
    bool files_only = false;        // after "--"
    bool failed = false, unknown = false, converted = false;
    std::string option;              // the last option, while no file has followed it
    const char* option_value = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (pending) {
            // The argument after an option that takes a value is that value, even when it reads
            // like an option.
            const std::string_view p = pending;
            pending = nullptr;
            if (p == "-write") {
                s.selection = argument;
            } else if (p == "-why") {
                std::fflush(stdout);
                failed = !explain_file(argument) || failed;
                continue;
            } else if (p == "-o") {
                s.output = argument;
            } else if (p == "-name") {
                s.name = argument;
            } else if (p == "-C") {
                s.folder = argument;
            } else if (p == "-size") {
                s.size = argument;
            } else if (p == "-sha") {
                s.sha = argument;
            }
            option_value = argument;
            continue;
        }
        if (!files_only && std::strcmp(argument, "--") == 0) {
            files_only = true;
        } else if (!files_only && takes_value(argument)) {
            pending = argument;
            if (std::strcmp(argument, "-why") != 0) option = argument, option_value = nullptr;
        } else if (!files_only && std::strcmp(argument, "-read") == 0) {
            s.selection = nullptr;
            option = argument, option_value = nullptr;
        } else if (!files_only && std::strcmp(argument, "-replace") == 0) {
            s.replace = true;
            option = argument, option_value = nullptr;
        } else if (!files_only && is_switch(argument)) {
            continue;
        } else if (!files_only && unknown_option(argument)) {
            std::fflush(stdout);
            std::fprintf(stderr, "unknown option: %s (quorvel --help lists the options)\n",
                         argument);
            failed = unknown = true;
        } else {
            option.clear();
            // Keep the order of lines on a terminal and in a shared log alike.
            std::fflush(stdout);
            bool done = s.selection ? write_file(argument, s) : read_file(argument, s);
            s.output = s.name = nullptr;  // both name one file only
            failed = failed || !done;
            converted = converted || done;
        }
    }
    std::fflush(stdout);
    if (pending && std::strcmp(pending, "-write") != 0) {
        // A "-write" at the end converts nothing and says nothing, as it always has.
        std::fputs(missing_value(pending), stderr);
        failed = true;
    } else if (!pending && !option.empty()) {
        failed = !nothing_after(option, s.selection, option_value) || failed;
    }
    // Scripts see whether every file was converted, and a mistyped option apart.
    if (unknown && !converted) return 2;
    return failed ? 1 : 0;
}
