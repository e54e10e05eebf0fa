/*
 * Decides the dialog's texts and choices without touching the toolkit: string lookup, the
 * shortened path, taking the chosen path, which buttons are enabled and why not, and the message
 * for each outcome. The capacity checks (unpack_capacity, write_name_fits, completion_text) all
 * measure against the completion text, so that the name a completion reports is never cut.
 * report_for assembles the box text in a fixed order: reason line, completion text, renamed line,
 * table text as fallback, why, then pages. Each addition is kept only when it fits whole.
 */
#include "decisions.h"

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "quorvel.h"

namespace quorvelw {
namespace {
// "..." plus 28 bytes is 31, so a shortened path is never longer than one shown whole. A 40-byte
// path shows as "..." and its bytes 12 to 39.
constexpr size_t kShownWhole = 31;  // longer paths are shown as "..." and their tail
constexpr size_t kShownTail = 28;

// The one string table, indexed by id - kCaption.
constexpr const char* kStrings[] = {
    "Quorvel",
    "変換終了 -> %s",
    "画像認識に失敗しました",
    "データのデコードに失敗しました",
    "変換終了 -> %s",
    "データのエンコードに失敗しました",
    "画像書き込みに失敗しました",
    "システムエラー",
};
// Derived from the table, so the bounds check in string_text follows any entry added to it.
constexpr int kStringCount = int(sizeof kStrings / sizeof kStrings[0]);

// Bytes that the completion text of id adds around the name ("%s" itself adds none).
size_t completion_overhead(int id) {
    // strlen counts bytes, and the "%s" is removed because the name replaces it. This is only
    // called with kReadDone and kWriteDone, whose texts are in the table, so string_text is not
    // null here.
    return std::strlen(string_text(id)) - 2;
}
}  // namespace

const char* string_text(int id) {
    if (id < kCaption || id >= kCaption + kStringCount) return nullptr;
    return kStrings[id - kCaption];
}

std::string display_path(const char* path) {
    const size_t length = std::strlen(path);
    if (length <= kShownWhole) return path;
    const char* tail = path + length - kShownTail;
    // UTF-8 continuation bytes are 10xxxxxx: a label cannot show half a character.
    while ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80) ++tail;
    return std::string("...") + tail;
}

bool take_path(const char* chosen, char (&buffer)[kBufferSize], size_t& name) {
    buffer[0] = '\0';
    name = 0;
    if (!chosen) return false;
    const size_t length = std::strlen(chosen);
    const char* separator = std::strrchr(chosen, PLATFORM_SEP);
    // The length must leave room for the terminator. The separator must exist and must not be
    // last, since a path ending in one names a folder. For "/a/b", name becomes 3, the index of
    // "b".
    if (length >= kBufferSize || !separator || separator[1] == '\0') return false;
    std::memcpy(buffer, chosen, length + 1);
    name = size_t(separator - chosen) + 1;
    return true;
}

namespace {
// What fits, in the console's words.
constexpr char kOnePicture[] =
    "one picture holds about 3.2 KB, the exact ceiling depending on the content: compress the "
    "file first";
}  // namespace

Enabling enabling_for(const FileFacts& facts) {
    Enabling e;
    e.read = facts.picture;
    // A length that cannot be told counts as too long; 64 bits cannot wrap on these sums.
    const bool payload = facts.opens && facts.length >= 0 &&
                         uint64_t(facts.length) + facts.nameLength + 1 <= PAYLOAD_MAX_BODY;
    e.write = facts.listed && payload && facts.fits;
    if (!e.read)
        e.whyNotRead =
            "画像として読めるプラグインがありません (no image-import plug-in reads this file)";
    if (e.write) return e;
    // Only the first failing condition is named, in this order: no plug-in, not opening, unknown
    // size, too large for a payload, too large for a picture.
    if (!facts.listed)
        e.whyNotWrite = "出力プラグインがありません (no output plug-in (*.qvp) beside the program)";
    else if (!facts.opens)
        e.whyNotWrite = "ファイルを開けません (the file does not open)";
    else if (facts.length < 0)
        e.whyNotWrite = "ファイルの大きさが分かりません (its size cannot be told)";
    else if (!payload)
        e.whyNotWrite = "ファイルが大きすぎます (too large for one payload: " +
                        std::to_string(uint64_t(facts.length) + facts.nameLength + 1) +
                        " bytes with its name, at most " + std::to_string(PAYLOAD_MAX_BODY) +
                        "; " + kOnePicture + ")";
    else
        e.whyNotWrite = "一枚の画像に収まりません (too large for one picture: " +
                        std::string(kOnePicture) + ")";
    return e;
}

Message message_for(Outcome outcome) {
    switch (outcome) {
        case Outcome::FileDialogCancelled:
        case Outcome::DialogClosed:
        case Outcome::ReadKept:
            return {};
        case Outcome::DialogFailed:
        case Outcome::NoTemporaryFile:
            return {kSystemError, Icon::Warning};
        case Outcome::ReadNoPicture:
            return {kReadNoPicture, Icon::Warning};
        case Outcome::ReadUnpackFailed:
        case Outcome::ReadDamaged:
        case Outcome::ReadNotReplaced:
        case Outcome::ReadLinkRefused:
        case Outcome::ReadProgramFolder:
            return {kReadUnpackFailed, Icon::Warning};
        case Outcome::ReadDone:
            return {kReadDone, Icon::None};
        case Outcome::WritePackFailed:
            return {kWritePackFailed, Icon::Warning};
        case Outcome::WriteEncodeFailed:
            return {kWriteEncodeFailed, Icon::Warning};
        case Outcome::WriteDone:
            return {kWriteDone, Icon::None};
    }
    // Reached only by a value outside the enumerators, which the switch does not cover.
    return {kSystemError, Icon::Warning};
}

Action action_for(int result) {
    switch (result) {
        case 0:
            return Action::None;
        case 1:
            return Action::Read;
        case 2:
            return Action::Write;
        default:
            return Action::Failed;
    }
}

size_t unpack_capacity(size_t name) {
    // The stored name may take at most kBufferSize - 1 - overhead bytes, and its terminator.
    const size_t room = name + kBufferSize - completion_overhead(kReadDone);
    return room < kBufferSize ? room : kBufferSize;
}

bool write_name_fits(size_t nameLength) {
    // The strict comparison leaves the terminator: overhead, name and extension together take at
    // most 1023 bytes.
    return completion_overhead(kWriteDone) + nameLength + kExtensionRoom < kBufferSize;
}

bool completion_text(int id, const char* name, char (&out)[kBufferSize]) {
    out[0] = '\0';
    const char* format = string_text(id);
    // Only the two completion texts carry a "%s"; formatting any other id with a name is refused.
    if (!format || !name || (id != kReadDone && id != kWriteDone)) return false;
    const int n = std::snprintf(out, sizeof out, format, name);
    // snprintf reports the length it needed, so a result of at least the buffer size means the
    // name would have been cut. Such a name is refused rather than shown truncated.
    if (n < 0 || size_t(n) >= sizeof out) {
        out[0] = '\0';
        return false;
    }
    return true;
}

namespace {
// format with name into out; false (out then empty) when it would not fit.
bool format_name(const char* format, const char* name, char (&out)[kBufferSize]) {
    out[0] = '\0';
    if (!name) return false;
    const int n = std::snprintf(out, sizeof out, format, name);
    if (n >= 0 && size_t(n) < sizeof out) return true;
    out[0] = '\0';
    return false;
}
}  // namespace

bool replace_question(const char* name, char (&out)[kBufferSize]) {
    return format_name(kReplaceQuestion, name, out);
}

namespace {
// Appends a line saying why the name differs from the stored one, when the whole line fits.
void add_renamed(char (&text)[kBufferSize], uint32_t renamed) {
    char words[kBufferSize], line[kBufferSize];
    if (!payload_renamed_words(renamed, words, sizeof words) ||
        !format_name(kRenamedText, words, line))
        return;
    const size_t used = std::strlen(text);
    // The 1 is the newline; the strict comparison keeps room for the terminator.
    if (used + 1 + std::strlen(line) < sizeof text)
        std::snprintf(text + used, sizeof text - used, "\n%s", line);
}
}  // namespace

Report report_for(Outcome outcome, const char* name, uint32_t renamed, const char* why,
                  const char* pages) {
    Report r;
    r.message = message_for(outcome);
    // Why unpacking failed, on a line after the table's own text, when it fits.
    const char* reason = outcome == Outcome::ReadDamaged       ? kDamagedText
                         : outcome == Outcome::ReadNotReplaced ? kNotReplacedText
                         : outcome == Outcome::ReadLinkRefused ? kLinkRefusedText
                         : outcome == Outcome::ReadProgramFolder ? kProgramFolderText
                                                                 : nullptr;
    char line[kBufferSize];
    // A reason line that does not fit leaves text empty; the table text is then filled in further
    // down.
    if (reason && format_name(reason, name, line)) {
        const int n = std::snprintf(r.text, sizeof r.text, "%s\n%s",
                                    string_text(kReadUnpackFailed), line);
        if (n < 0 || size_t(n) >= sizeof r.text) r.text[0] = '\0';
    }
    if (r.message.id == kReadDone || r.message.id == kWriteDone) {
        // An unreportable name turns a completion into the same action's failure, whose table text
        // is supplied further down.
        if (!completion_text(r.message.id, name, r.text)) {
            r.message = message_for(outcome == Outcome::ReadDone ? Outcome::ReadUnpackFailed
                                                                 : Outcome::WriteEncodeFailed);
        }
    }
    // At this point text holds a completion or a reason line, never the bare table text.
    if (renamed && r.text[0] != '\0') add_renamed(r.text, renamed);
    if (r.message.id != 0 && r.text[0] == '\0')
        std::snprintf(r.text, sizeof r.text, "%s", string_text(r.message.id));
    // Only warnings carry why. Text that would be cut is undone back to used, so the line appears
    // whole or not at all.
    if (why && *why && r.message.icon == Icon::Warning) {
        const size_t used = std::strlen(r.text);
        const int n = std::snprintf(r.text + used, sizeof r.text - used, "\n(%s)", why);
        if (n < 0 || size_t(n) >= sizeof r.text - used) r.text[used] = '\0';
    }
    if (pages && *pages && r.text[0] != '\0') {
        const size_t used = std::strlen(r.text);
        // Each page line already begins with its own newline, so nothing is put between.
        const int n = std::snprintf(r.text + used, sizeof r.text - used, "%s", pages);
        if (n < 0 || size_t(n) >= sizeof r.text - used) r.text[used] = '\0';
    }
    return r;
}

}  // namespace quorvelw
