// Payload container: the marker, 8-bit checksum, 16-bit body length, then the body (stored
// name, terminator, contents).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "platform_files.h"

#include "own.h"
#include "payload_internal.h"
#include "quorvel.h"
#include "search_internal.h"
#include "sha256_digest.h"

namespace {
constexpr uint8_t kMarker = kPayloadMarker;

using qv::File;
using Bytes = qv::Malloced<uint8_t[]>;

uint8_t body_sum(const uint8_t* body, uint16_t length) {
    const uint8_t lengthBytes[2] = {uint8_t(length), uint8_t(length >> 8)};
    return payload_sum(body, length, payload_sum(lengthBytes, 2, 0));
}

// A stored name comes from a picture and is untrusted. It is made relative as GNU tar makes
// archive names relative, so that a picture written from "/home/x/a.txt" or "../c/a.txt" still
// reads back, and split into its parts. PAYLOAD_DONE, or why it is refused.
int32_t relative_parts(const char* stored, std::vector<std::string_view>& parts) {
    parts.clear();
    std::string_view name(stored);
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return PAYLOAD_BAD_NAME;  // no name to show or type
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    for (;;) {
        if (!name.empty() && separator(name[0])) {
            name.remove_prefix(1);
        } else if (name.size() >= 2 && name[1] == ':' &&
                   ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
            name.remove_prefix(2);  // a drive letter
        } else if (name.starts_with("..") && (name.size() == 2 || separator(name[2]))) {
            name.remove_prefix(2);
        } else if (name.starts_with(".") && (name.size() == 1 || separator(name[1]))) {
            name.remove_prefix(1);
        } else {
            break;
        }
    }
    while (!name.empty()) {
        size_t cut = 0;
        while (cut < name.size() && !separator(name[cut])) ++cut;
        const std::string_view part = name.substr(0, cut);
        if (part == "..") return PAYLOAD_BAD_NAME;  // would climb out of a folder it made
        if (!part.empty() && part != ".") parts.push_back(part);
        name.remove_prefix(cut < name.size() ? cut + 1 : cut);
    }
    return parts.empty() ? PAYLOAD_BAD_NAME : PAYLOAD_DONE;
}

// ASCII letters compared without regard to case, as Windows compares names.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Windows opens a device for these names in any folder, with any suffix and trailing spaces
// before it ("nul.txt", "COM1 .log"); the superscript digits count as digits there too.
bool device_name(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_letters(base, name)) return true;
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3), digit = base.substr(3);
    if (!same_letters(stem, "COM") && !same_letters(stem, "LPT")) return false;
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Suffixes of files that are loaded as code merely by standing in a folder: our own plug-ins
// everywhere, and on Windows the libraries and programs it picks from the current folder.
bool code_suffix(std::string_view name, bool windows) {
    static constexpr std::string_view kEverywhere[] = {".qvp", ".spi"};
    static constexpr std::string_view kWindows[] = {".dll", ".exe", ".com", ".scr"};
    const auto ends_in = [&](std::string_view suffix) {
        return name.size() > suffix.size() &&
               same_letters(name.substr(name.size() - suffix.size()), suffix);
    };
    for (std::string_view suffix : kEverywhere)
        if (ends_in(suffix)) return true;
    if (windows)
        for (std::string_view suffix : kWindows)
            if (ends_in(suffix)) return true;
    return false;
}
}  // namespace

uint32_t payload_safe_parts(std::vector<std::string>& parts, bool windows) {
    uint32_t renamed = 0;
    const auto change = [&renamed](char& c, uint32_t why) {
        c = '_';
        renamed |= why;
    };
    constexpr std::string_view kRefusedByWindows = "<>:\"|?*";
    for (std::string& part : parts) {
        if (windows) {
            // Windows drops trailing dots and spaces ("evil.dll." opens evil.dll) and reads a
            // colon as a stream of another file.
            for (char& c : part)
                if (kRefusedByWindows.find(c) != std::string_view::npos)
                    change(c, PAYLOAD_RENAMED_WINDOWS);
            for (size_t i = part.size(); i > 0 && (part[i - 1] == '.' || part[i - 1] == ' '); --i)
                change(part[i - 1], PAYLOAD_RENAMED_WINDOWS);
        }
        // As browsers do with a download's suggested name: the file shows, and nothing reads it
        // as settings or a login script.
        for (size_t i = 0; i < part.size() && part[i] == '.'; ++i)
            change(part[i], PAYLOAD_RENAMED_DOT);
        if (device_name(part)) {
            part.insert(0, 1, '_');
            renamed |= PAYLOAD_RENAMED_DEVICE;
        }
    }
    if (!parts.empty() && code_suffix(parts.back(), windows)) {
        parts.back() += ".txt";
        renamed |= PAYLOAD_RENAMED_CODE;
    }
    return renamed;
}

namespace {
using Folder = PlatformFolderPtr;
using NewFile = PlatformNewFilePtr;

int32_t status_for(PlatformEntry found) {
    switch (found) {
        case PLATFORM_ENTRY_LINK:
            return PAYLOAD_LINK;
        case PLATFORM_ENTRY_FILE:
        case PLATFORM_ENTRY_FOLDER:
        case PLATFORM_ENTRY_OTHER:
            return PAYLOAD_NOT_FILE;
        default:
            return PAYLOAD_CANNOT_CREATE;
    }
}

// Writes data as the file parts name inside the folder at prefix; PAYLOAD_DONE or why not.
int32_t write_whole(const std::string& prefix, const std::vector<std::string>& parts,
                    const uint8_t* data, size_t size, bool replace) {
    Folder folder(platform_folder_open(prefix.c_str()));
    if (!folder) return PAYLOAD_CANNOT_CREATE;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        PlatformEntry found = PLATFORM_ENTRY_NONE;
        Folder inner(platform_folder_enter(folder.get(), parts[i].c_str(), true, &found));
        if (!inner) return status_for(found == PLATFORM_ENTRY_FOLDER ? PLATFORM_ENTRY_ERROR : found);
        folder = std::move(inner);
    }
    // A plug-in planted there would run at the next start.
    std::string home;
    if (program_folder(home)) {
        Folder program(platform_folder_open(home.c_str()));
        if (platform_folder_same(program.get(), folder.get())) return PAYLOAD_PROGRAM_FOLDER;
    }
    const char* leaf = parts.back().c_str();
    const PlatformEntry there = platform_entry(folder.get(), leaf);
    if (there == PLATFORM_ENTRY_FILE && !replace) return PAYLOAD_EXISTS;
    if (there != PLATFORM_ENTRY_NONE && there != PLATFORM_ENTRY_FILE) return status_for(there);
    // A restored file may be a key: its owner alone reads it, as ssh and gpg require.
    NewFile file(platform_new_file(folder.get(), true));
    if (!file) return PAYLOAD_CANNOT_CREATE;
    FILE* stream = platform_new_file_stream(file.get());
    if (std::fwrite(data, size, 1, stream) != 1) return PAYLOAD_WRITE_FAILED;
    switch (platform_new_file_commit(file.release(), leaf, replace)) {
        case PLATFORM_MOVE_DONE:
            return PAYLOAD_DONE;
        case PLATFORM_MOVE_EXISTS:  // made or turned into something else meanwhile
            return replace ? status_for(platform_entry(folder.get(), leaf)) : PAYLOAD_EXISTS;
        default:
            return PAYLOAD_WRITE_FAILED;
    }
}
}  // namespace

uint8_t payload_sum(const uint8_t* bytes, uint16_t count, uint8_t start) noexcept {
    if (!bytes) return start;
    uint32_t sum = start;
    for (uint32_t i = 0; i < count; ++i) sum += bytes[i];
    return uint8_t(sum);
}

uint16_t payload_pack(const char* path, FILE* out) noexcept {
    if (!path || !out) return 0;
    // A pipe or a device has no size and might never end: only a regular file is packed.
    File file(platform_open_regular(path, nullptr));
    if (!file) return 0;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file.get());
    if (size < 0) return 0;  // the size cannot be had
    std::rewind(file.get());
    const size_t name = std::strlen(path) + 1;
    if (size_t(size) > PAYLOAD_MAX_BODY || size_t(size) + name > PAYLOAD_MAX_BODY) return 0;
    const uint16_t length = uint16_t(name + size_t(size));
    Bytes body(static_cast<uint8_t*>(std::malloc(length)));
    if (!body) return 0;
    std::memcpy(body.get(), path, name);
    // An empty file gives no whole block: it cannot be packed.
    if (std::fread(body.get() + name, size_t(size), 1, file.get()) != 1) return 0;
    const uint8_t header[4] = {kMarker, body_sum(body.get(), length), uint8_t(length),
                               uint8_t(length >> 8)};
    if (std::fwrite(header, 4, 1, out) != 1) return 0;
    if (std::fwrite(body.get(), length, 1, out) != 1) return 0;
    return uint16_t(size);
}

uint16_t payload_pack_stream(FILE* in, const char* name, FILE* out, uint32_t* taken) noexcept {
    if (taken) *taken = 0;
    if (!in || !name || !*name || !out) return 0;
    const size_t named = std::strlen(name) + 1;
    if (named > PAYLOAD_MAX_BODY) return 0;
    try {
        // One byte past the largest body tells a stream that is too long, without reading on.
        std::vector<uint8_t> body(name, name + named);
        body.resize(PAYLOAD_MAX_BODY + 1);
        const size_t room = body.size() - named;
        const size_t got = std::fread(body.data() + named, 1, room, in);
        if (taken) *taken = uint32_t(got);
        if (std::ferror(in) || got == 0 || named + got > PAYLOAD_MAX_BODY) return 0;
        const uint16_t length = uint16_t(named + got);
        const uint8_t header[4] = {kMarker, body_sum(body.data(), length), uint8_t(length),
                                   uint8_t(length >> 8)};
        if (std::fwrite(header, 4, 1, out) != 1 || std::fwrite(body.data(), length, 1, out) != 1)
            return 0;
        return uint16_t(got);
    } catch (...) {
        return 0;
    }
}

size_t payload_renamed_words(uint32_t renamed, char* out, size_t capacity) noexcept {
    static constexpr struct {
        uint32_t bit;
        std::string_view words;
    } kWords[] = {
        {PAYLOAD_RENAMED_DOT,
         "a name that begins with a dot is read by programs as settings or a login script"},
        {PAYLOAD_RENAMED_CODE,
         "a name that ends in .qvp, .spi, .dll, .exe, .com or .scr is loaded as code"},
        {PAYLOAD_RENAMED_DEVICE, "the name is one that Windows keeps for a device"},
        {PAYLOAD_RENAMED_WINDOWS,
         "Windows drops a trailing dot or space and refuses <>:\"|?* in names"},
    };
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    size_t used = 0;
    for (const auto& [bit, words] : kWords) {
        if (!(renamed & bit)) continue;
        const size_t gap = used ? 2 : 0;
        if (used + gap + words.size() >= capacity) {
            out[0] = '\0';
            return 0;
        }
        std::memcpy(out + used, "; ", gap);
        std::memcpy(out + used + gap, words.data(), words.size());
        used += gap + words.size();
        out[used] = '\0';
    }
    return used;
}

size_t payload_status_words(const PayloadResult* result, const char* name, char* out,
                            size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    if (!result) return 0;
    try {
        const std::string file = name ? name : "";
        const std::string error = result->error ? std::strerror(result->error) : "unknown error";
        // What is wrong with a damaged payload: where it broke off, the digest, or the sum.
        const std::string damage =
            result->received < result->announced
                ? "the chain breaks off after " + std::to_string(result->received) + " of " +
                      std::to_string(result->announced) + " bytes, " +
                      std::to_string(result->announced - result->received) + " missing"
            : result->refused ? "its file's SHA-256 is not the one asked for"
                              : "checksum does not match";
        std::string words;
        switch (result->status) {
            case PAYLOAD_DAMAGED:
                words = damage + "; damaged file written: " + file;
                break;
            case PAYLOAD_NOT_PAYLOAD:
                words = "the dots carry no Quorvel data: no marker, cut short, or no stored name";
                break;
            case PAYLOAD_BAD_NAME:
                words = "unsafe stored name: \"..\" inside, empty or control characters";
                break;
            case PAYLOAD_TOO_LONG:
                words = "the stored name is too long for this folder";
                break;
            case PAYLOAD_EXISTS:
                // A damaged payload is never let replace a file, whatever the user allows.
                words = result->damaged ? damage + "; exists: " + file +
                                              "; a damaged file never replaces one"
                                        : "exists: " + file;
                break;
            case PAYLOAD_LINK:
                words = "link: " + file + "; never written through";
                break;
            case PAYLOAD_NOT_FILE:
                words =
                    "cannot write " + file +
                    ": in the way is a folder, a special file, or a file where a folder belongs";
                break;
            case PAYLOAD_CANNOT_CREATE:
                words = "cannot create " + file + ": " + error;
                break;
            case PAYLOAD_WRITE_FAILED:
                words = "cannot write " + file + ": " + error + "; nothing written";
                break;
            case PAYLOAD_PROGRAM_FOLDER:
                words =
                    "not written into the program's own folder, where it loads plug-ins: " + file;
                break;
            default:
                return 0;
        }
        if (words.size() >= capacity) return 0;
        std::memcpy(out, words.c_str(), words.size() + 1);
        return words.size();
    } catch (...) {  // no memory for the words
        return 0;
    }
}

uint16_t payload_unpack(FILE* in, char* dir, size_t capacity) noexcept {
    return payload_unpack_to(in, dir, capacity, 0, nullptr);
}

namespace {
// A payload read from a stream and checked as far as it can be without its name's rules.
struct Parsed {
    Bytes body;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool sound = false;
    size_t announced = 0, received = 0;  // body bytes announced and come
};

// False for no marker, a body cut short (unless torn ones are kept), no name terminator among
// the bytes that came, or no data after it.
bool parse(FILE* in, Parsed& p, bool keep_torn) {
    uint8_t header[4];
    if (std::fread(header, 4, 1, in) != 1 || header[0] != kMarker) return false;
    const uint16_t length = uint16_t(header[2] | header[3] << 8);
    p.announced = length;
    if (length == 0) return false;
    p.body.reset(static_cast<uint8_t*>(std::malloc(length)));
    if (!p.body) return false;
    p.received = std::fread(p.body.get(), 1, length, in);
    if (p.received < length && !keep_torn) return false;
    const void* end = std::memchr(p.body.get(), 0, p.received);
    if (!end) return false;
    p.data = static_cast<const uint8_t*>(end) + 1;
    p.size = p.received - size_t(p.data - p.body.get());
    // No data is no file: an empty file would only stand in the way of a real one.
    if (p.size == 0) return false;
    p.sound = p.received == length && body_sum(p.body.get(), length) == header[1];
    return true;
}

// Where a file goes: a folder and the parts of the name inside it, and that path as shown.
struct Target {
    std::string folder;
    std::vector<std::string> parts;
    std::string path;
};

// The stored name made relative to the prefix and safe; PAYLOAD_DONE or why it cannot be.
int32_t stored_target(const char* stored, const std::string& prefix, size_t capacity,
                      Target& t, uint32_t& renamed) {
    std::vector<std::string_view> views;
    if (const int32_t status = relative_parts(stored, views); status != PAYLOAD_DONE) return status;
    t.parts.assign(views.begin(), views.end());
#ifdef _WIN32
    renamed = payload_safe_parts(t.parts, true);
#else
    renamed = payload_safe_parts(t.parts, false);
#endif
    std::string name;
    for (const std::string& part : t.parts) {
        if (!name.empty()) name += PLATFORM_SEP;
        name += part;
    }
    if (name.size() >= capacity - prefix.size()) return PAYLOAD_TOO_LONG;
    t.folder = prefix;
    t.path = prefix + name;
    return PAYLOAD_DONE;
}

// The neutral name of a damaged payload read from picture: its last part and ".damaged", in
// folder, under the same rules as a stored name.
int32_t neutral_target(const char* picture, const std::string& folder, size_t capacity,
                       Target& t) {
    const std::string name = std::string(platform_last_component(picture)) + ".damaged";
    uint32_t renamed = 0;
    const int32_t status = stored_target(name.c_str(), folder, capacity, t, renamed);
    // The picture's name may hold a separator of the other system: one part, in the folder.
    return status == PAYLOAD_DONE && t.parts.size() != 1 ? PAYLOAD_BAD_NAME : status;
}

// A stored name that cannot take a damaged payload, which then goes under the neutral name.
bool name_unusable(int32_t status) {
    return status == PAYLOAD_BAD_NAME || status == PAYLOAD_TOO_LONG ||
           status == PAYLOAD_EXISTS || status == PAYLOAD_LINK || status == PAYLOAD_NOT_FILE;
}

uint16_t unpack(FILE* in, char* dir, size_t capacity, uint32_t flags, const char* picture,
                PayloadResult& out) {
    out = PayloadResult{PAYLOAD_NOT_PAYLOAD, 0, 0, 0, 0, 0, 0, 0};
    if (!in || !dir || capacity == 0) return 0;
    Parsed p;
    const bool parsed = parse(in, p, flags & PAYLOAD_KEEP_TORN);
    out.announced = uint32_t(p.announced), out.received = uint32_t(p.received);
    if (!parsed) return 0;
    const bool refused = flags & PAYLOAD_REFUSED;
    const bool damaged = !p.sound || refused;
    out.damaged = damaged;
    out.refused = refused;
    const size_t given = strnlen(dir, capacity);
    if (given >= capacity) {
        out.status = flags & PAYLOAD_AS_NAMED ? PAYLOAD_BAD_NAME : PAYLOAD_TOO_LONG;
        return 0;
    }
    try {
        const std::string prefix(dir, given);
        Target target;
        std::string folder_of_named;  // with PAYLOAD_AS_NAMED: the named file's folder
        if (flags & PAYLOAD_AS_NAMED) {
            // The user's own name: links in its folders are the user's choice, as for any
            // file named on a command line; only the file itself is never a link.
            const char* leaf = platform_last_component(dir);
            folder_of_named.assign(dir, size_t(leaf - dir));
            out.status = *leaf ? PAYLOAD_DONE : PAYLOAD_BAD_NAME;
            target = Target{folder_of_named, {leaf}, prefix};
        } else {
            out.status = stored_target(reinterpret_cast<const char*>(p.body.get()), prefix,
                                       capacity, target, out.renamed);
            folder_of_named = prefix;
        }
        // A refused payload passes every check a later reading without the digest would make:
        // under its stored name it would pass for the file.
        const bool neutral_only = refused && picture;
        if (out.status == PAYLOAD_DONE && !neutral_only) {
            if (!(flags & PAYLOAD_AS_NAMED))
                std::memcpy(dir, target.path.c_str(), target.path.size() + 1);
            // A damaged payload is kept for recovery, but never in place of an existing file.
            errno = 0;
            out.status = write_whole(target.folder, target.parts, p.data, p.size,
                                     !damaged && (flags & PAYLOAD_REPLACE));
            if (out.status == PAYLOAD_CANNOT_CREATE || out.status == PAYLOAD_WRITE_FAILED)
                out.error = errno;
        }
        if (damaged && picture && (neutral_only || name_unusable(out.status))) {
            Target neutral;
            out.renamed = 0;
            out.status = neutral_target(picture, folder_of_named, capacity, neutral);
            if (out.status != PAYLOAD_DONE) return 0;
            out.neutral = 1;
            std::memcpy(dir, neutral.path.c_str(), neutral.path.size() + 1);
            errno = 0;
            out.status = write_whole(neutral.folder, neutral.parts, p.data, p.size, false);
            if (out.status == PAYLOAD_CANNOT_CREATE || out.status == PAYLOAD_WRITE_FAILED)
                out.error = errno;
        }
    } catch (...) {
        out.status = PAYLOAD_CANNOT_CREATE, out.error = ENOMEM;
        return 0;
    }
    if (out.status != PAYLOAD_DONE) return 0;
    if (damaged) {
        out.status = PAYLOAD_DAMAGED;
        return 0;
    }
    return uint16_t(p.size);
}
}  // namespace

uint16_t payload_unpack_to(FILE* in, char* dir, size_t capacity, uint32_t flags,
                           PayloadResult* result) noexcept {
    PayloadResult ignored;
    return unpack(in, dir, capacity, flags, nullptr, result ? *result : ignored);
}

uint16_t payload_unpack_kept(FILE* in, char* dir, size_t capacity, uint32_t flags,
                             const char* picture, PayloadResult* result) noexcept {
    PayloadResult ignored;
    return unpack(in, dir, capacity, flags, picture, result ? *result : ignored);
}

uint16_t payload_unpack_stream(FILE* in, FILE* out, PayloadResult* result) noexcept {
    PayloadResult ignored;
    PayloadResult& r = result ? *result : ignored;
    r = PayloadResult{PAYLOAD_NOT_PAYLOAD, 0, 0, 0, 0, 0, 0, 0};
    if (!in || !out) return 0;
    Parsed p;
    const bool parsed = parse(in, p, false);
    r.announced = uint32_t(p.announced), r.received = uint32_t(p.received);
    if (!parsed) return 0;
    r.damaged = !p.sound;
    // Bytes that fail their checksum are not handed on as if they were the file.
    if (!p.sound) {
        r.status = PAYLOAD_DAMAGED;
        return 0;
    }
    errno = 0;
    if (std::fwrite(p.data, p.size, 1, out) != 1 || std::fflush(out) != 0) {
        r.status = PAYLOAD_WRITE_FAILED;
        r.error = errno;
        return 0;
    }
    r.status = PAYLOAD_DONE;
    return uint16_t(p.size);
}

bool payload_sound(const uint8_t* bytes, size_t count) noexcept {
    if (!bytes || count < 4 || bytes[0] != kMarker) return false;
    const size_t length = bytes[2] | size_t(bytes[3]) << 8;
    if (count < 4 + length) return false;
    const uint8_t* body = bytes + 4;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body, 0, length));
    if (!end || end == body || size_t(end - body) + 1 >= length) return false;
    return payload_sum(body, uint16_t(length), payload_sum(bytes + 2, 2, 0)) == bytes[1];
}

// Reasons: after an unpacking failed, what the bytes hold, read again without effects.
int32_t payload_facts(FILE* in, PayloadFacts* facts) noexcept {
    if (!in || !facts) return 0;
    *facts = PayloadFacts{};
    try {
        std::vector<uint8_t> bytes;
        for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
        facts->available = uint32_t(bytes.size());
        if (bytes.size() < 4) return 0;
        facts->marker = bytes[0] == kMarker;
        facts->length = uint32_t(bytes[2] | bytes[3] << 8);
        if (bytes.size() - 4 < facts->length || facts->length == 0) return 0;
        const uint8_t* body = bytes.data() + 4;
        const void* end = std::memchr(body, 0, facts->length);
        facts->named = end != nullptr;
        const size_t nameLength =
            end ? size_t(static_cast<const uint8_t*>(end) - body) : facts->length;
        std::snprintf(facts->name, sizeof facts->name, "%.*s", int(nameLength),
                      reinterpret_cast<const char*>(body));
        // The checksum covers the two length bytes and the body.
        const uint8_t sum =
            payload_sum(body, uint16_t(facts->length), payload_sum(bytes.data() + 2, 2, 0));
        facts->sound = facts->marker && sum == bytes[1];
    } catch (...) {
        return 0;
    }
    return facts->sound;
}

bool PayloadJudge::accepts(const uint8_t* bytes, size_t count) noexcept {
    ++asked;
    if (!payload_sound(bytes, count)) return false;
    if (!sha) return true;
    // The data follows the name's terminator, up to the body's end.
    const size_t length = bytes[2] | size_t(bytes[3]) << 8;
    const uint8_t* body = bytes + 4;
    const uint8_t* data = static_cast<const uint8_t*>(std::memchr(body, 0, length)) + 1;
    if (sha256_begins_with(data, size_t(body + length - data), sha)) return true;
    ++refused;
    return false;
}
