// What the dialog program decides, apart from the toolkit that shows it: its texts, the
// shortened file name, which conversions a chosen file allows, and the message that reports
// each outcome. Plain functions over plain values, so they are checked without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvconst.h"

namespace quorvelw {

// The path, selection and message buffers all hold 1023 bytes and a terminator.
constexpr size_t kBufferSize = QV_PATH_MAX;

// The string table: the shared numbers, typed for C++.
enum StringId : int {
    kCaption = QV_STR_CAPTION,     // product name: file dialog title, caption of every message box
    kReadDone = QV_STR_READ_DONE,  // "%s": the written data file's name
    kReadNoPicture = QV_STR_READ_NO_PICTURE,  // no payload could be decoded from the picture
    kReadUnpackFailed = QV_STR_READ_UNPACK_FAILED,
    kWriteDone = QV_STR_WRITE_DONE,  // "%s": the picture's file name
    kWritePackFailed = QV_STR_WRITE_PACK_FAILED,
    kWriteEncodeFailed = QV_STR_WRITE_ENCODE_FAILED,
    kSystemError = QV_STR_SYSTEM_ERROR,
};
// The text of a string id; null for an id outside the table.
const char* string_text(int id);

// The file name as the main dialog shows it: the whole path when it is at most 31 bytes, else
// "..." and its last 28 bytes. The cut moves forward past a partial UTF-8 character, so the
// text never starts inside one (it may then keep fewer than 28 bytes).
std::string display_path(const char* path);

// The chosen file's path in the program's path buffer; false (buffer emptied) when the path
// does not fit or names no file behind its last separator. name is where the bare name begins.
bool take_path(const char* chosen, char (&buffer)[kBufferSize], size_t& name);

// What set-up learnt about the chosen file.
struct FileFacts {
    bool picture = false;   // some image-import plug-in delivers it
    bool listed = false;    // at least one output plug-in was listed
    bool opens = false;     // the file opens for binary reading
    int64_t length = 0;     // its length (negative when it cannot be told)
    size_t nameLength = 0;  // bytes of its bare name
    // Whether its chain fits one picture that can be read back: every byte placed and at most
    // 4096 dot units a side. Unknown (true) until the file was laid out.
    bool fits = true;
};
struct Enabling {
    bool read = false;
    bool write = false;  // the Write button and the plug-in list together
    // Why a button is disabled, for its tooltip: Japanese, then English in parentheses;
    // empty while it is enabled.
    std::string whyNotRead, whyNotWrite;
};
// Read needs a picture; Write needs an output plug-in and a file that opens and fits a payload
// with its bare name and terminator (at most 65535 bytes, compared without wrapping).
Enabling enabling_for(const FileFacts& facts);

// How a run ended, each with at most one message.
enum class Outcome {
    FileDialogCancelled,
    DialogClosed,
    DialogFailed,
    NoTemporaryFile,
    ReadNoPicture,
    ReadUnpackFailed,
    ReadDamaged,      // written under a free name, but the checksum fails
    ReadNotReplaced,  // a file of the stored name exists and was kept, without asking
    ReadKept,         // the user answered no to replacing it: the run ends without a word
    ReadLinkRefused,  // the stored name, or a folder in it, is a link
    ReadProgramFolder,  // the file would go where the program loads its plug-ins from
    ReadDone,
    WritePackFailed,
    WriteEncodeFailed,
    WriteDone,
};
enum class Icon { None, Warning };
struct Message {
    int id = 0;  // 0: no message at all
    Icon icon = Icon::None;
};
Message message_for(Outcome outcome);

// Texts beyond the string table, each shown after the text of string 2003 (%s: the name).
constexpr char kDamagedText[] = "データが壊れています。壊れたまま書き出しました: %s";
constexpr char kNotReplacedText[] = "同じ名前のファイルがあるので書き出しませんでした: %s";
constexpr char kLinkRefusedText[] = "リンクを通しては書き出しません: %s";
constexpr char kProgramFolderText[] =
    "プログラムのフォルダーには書き出しません: %s (the program's own folder, where it loads "
    "plug-ins)";
// After a completion whose name is not the stored one: why, in English after the Japanese.
constexpr char kRenamedText[] = "保存名を変えて書き出しました (the stored name was changed: %s)";
// The question asked before a file of the stored name is replaced.
constexpr char kReplaceQuestion[] = "%s は既にあります。置き換えますか?";
// The question's text for name into out; false (out then empty) when it would not fit.
bool replace_question(const char* name, char (&out)[kBufferSize]);

// The main dialog's result: 0 closed, 1 Read, 2 Write; anything else means it failed.
enum class Action { None, Read, Write, Failed };
Action action_for(int result);

// Room for the stored name that Read may append to the picture's folder (name is where the
// folder ends): the buffer's capacity, less what the completion text adds around the name,
// so that the text reporting the name always fits its buffer.
size_t unpack_capacity(size_t name);
// Whether Write may start with a bare name of this length: the completion text must still
// fit with the plug-in's extension (up to kExtensionRoom bytes) behind the name.
constexpr size_t kExtensionRoom = 32;
bool write_name_fits(size_t nameLength);

// The completion text of id (kReadDone or kWriteDone) for name into out; false (out then
// empty) when it would not fit.
bool completion_text(int id, const char* name, char (&out)[kBufferSize]);

// The message box of an outcome: its id (0: none), icon and text. A completion reports name;
// should its text not fit, the action's failure is reported instead of a cut name. renamed
// (PAYLOAD_RENAMED_* bits) adds why the name read is not the stored one, when it fits; why
// (English words, may be null or empty) follows a failure's text on a line of its own; pages
// (the lines of a file's later pictures, each after a newline; may be null) follow last, when
// they fit.
struct Report {
    Message message;
    char text[kBufferSize] = "";
};
Report report_for(Outcome outcome, const char* name, uint32_t renamed = 0,
                  const char* why = nullptr, const char* pages = nullptr);

}  // namespace quorvelw
