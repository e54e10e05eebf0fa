// Files made from names that come from outside (a stored name read from a picture): created
// inside a folder that was opened once, never through a symbolic link, never over an existing
// entry unless that was asked, and only whole (a temporary file moved into place once every
// byte and the close succeeded).
//
// Failure is a null or false result, or a status; errno then tells the cause where the system
// gave one. A Windows build meets the same contract with handles: a folder is opened with
// CreateFile (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, a reparse point
// refused) and held without FILE_SHARE_DELETE so that no folder on the way can be swapped, a
// new file is made with CREATE_NEW, and the move is MoveFileEx, with
// MOVEFILE_REPLACE_EXISTING only when replacing was asked.
#pragma once

#include <stddef.h>
#include <stdio.h>

// What a name inside a folder is, looked at without following a link.
enum PlatformEntry {
    PLATFORM_ENTRY_NONE = 0,  // nothing of that name
    PLATFORM_ENTRY_FILE,      // a regular file
    PLATFORM_ENTRY_FOLDER,
    PLATFORM_ENTRY_LINK,   // a symbolic link (a reparse point on Windows), whatever it points to
    PLATFORM_ENTRY_OTHER,  // a pipe, a device, a socket
    PLATFORM_ENTRY_ERROR,  // it could not be looked at
};

// How moving a finished file into place ended.
enum PlatformMove {
    PLATFORM_MOVE_DONE = 0,
    PLATFORM_MOVE_EXISTS,    // an entry of that name is there and was left alone
    PLATFORM_MOVE_FAILED,    // the bytes or the close failed (a full disk), or the move itself
};

struct PlatformFolder;
struct PlatformNewFile;

// Opens the folder at path ("" is the current folder). The path is the user's own choice, so
// links in it are followed. Null when it is no folder or cannot be opened.
PlatformFolder* platform_folder_open(const char* path);
// Opens the folder name (one component, no separator) inside parent without following a link;
// with create it is made first when missing. Null on failure, with *found (when given) telling
// what stands there instead: a link, a file, something else, or nothing.
PlatformFolder* platform_folder_enter(const PlatformFolder* parent, const char* name, bool create,
                                      PlatformEntry* found);
// Opens the folder that holds path (the part before its last separator; the current folder
// when there is none), links followed as in platform_folder_open. For writing a file the user
// named through a temporary file beside it.
PlatformFolder* platform_folder_of(const char* path);
// The last component of path (after its last separator), the name to commit the file under.
const char* platform_last_component(const char* path);
// Releases a folder; null does nothing.
void platform_folder_close(PlatformFolder* folder);
// What name (one component) inside folder is, without following a link.
PlatformEntry platform_entry(const PlatformFolder* folder, const char* name);
// True when both open folders are the same folder on the same disk, whatever paths led there;
// false when either is null or cannot be looked at.
bool platform_folder_same(const PlatformFolder* a, const PlatformFolder* b);

// A new empty file under a name of its own inside folder, made exclusively (no entry of that
// name may exist, not even a dangling link). With owner_only it is readable and writable by its
// owner alone (0600; Windows keeps the folder's default). Null on failure. The folder may be
// closed after.
PlatformNewFile* platform_new_file(const PlatformFolder* folder, bool owner_only = false);
// The stream that writes the new file (binary, buffered); the file keeps it.
FILE* platform_new_file_stream(PlatformNewFile* file);
// Flushes and closes the new file, makes sure its bytes reached the disk, then gives it name
// (one component) in its folder. Without replace an existing entry of that name is never
// touched (PLATFORM_MOVE_EXISTS), with no window between the check and the move; with replace
// only a regular file is replaced, never a link, a folder or anything else. On every result but
// PLATFORM_MOVE_DONE the new file is removed. The file is released in every case.
PlatformMove platform_new_file_commit(PlatformNewFile* file, const char* name, bool replace);
// Removes the unfinished file and releases it; null does nothing.
void platform_new_file_discard(PlatformNewFile* file);

// What platform_open_regular found where a regular file was wanted.
enum PlatformKind {
    PLATFORM_KIND_FILE = 0,  // a regular file, or nothing could be looked at
    PLATFORM_KIND_FOLDER,
    PLATFORM_KIND_PIPE,
    PLATFORM_KIND_DEVICE,
    PLATFORM_KIND_OTHER,  // a socket, or a kind the system does not name
};

// How writing a whole file ended: written, or why nothing was (what stood there is kept).
enum PlatformWrite {
    PLATFORM_WRITE_DONE = 0,
    PLATFORM_WRITE_LINK,           // a symbolic link stands at the name: never written through
    PLATFORM_WRITE_NOT_FILE,       // a folder, a pipe or a device stands there
    PLATFORM_WRITE_EXISTS,         // a file stands there and replacing was not asked
    PLATFORM_WRITE_CANNOT_CREATE,  // the folder cannot be opened or written in; errno tells why
    PLATFORM_WRITE_FAILED,         // the bytes, the close or the move failed (a full disk); errno
};
// Writes the file's bytes to the stream it is given; false on any failure of its own.
using PlatformFill = bool (*)(FILE* stream, void* context);
// Writes the file at path whole: fill writes the bytes into a new file beside the name, which
// is then moved into place (with replace over a regular file only). A link, a folder, a pipe or
// a device at the name is refused before anything is made; on every result but
// PLATFORM_WRITE_DONE nothing new is left and what stood there is untouched. The one writer of
// every file the programs create from their own outputs.
PlatformWrite platform_write_whole(const char* path, bool replace, PlatformFill fill,
                                   void* context);

// Makes new files no more readable than the open file data is to others (a picture of a 0600
// key is made 0600), until platform_new_files_restore; returns what to restore. Windows keeps
// the folder's default and does nothing.
unsigned platform_new_files_like(FILE* data);
void platform_new_files_restore(unsigned saved);

// A new empty folder only its owner can enter, in the system's place for temporary files, for
// outputs that are made under a name of their own and then copied where they belong (a pipe, a
// name the user gave). Its path, with a trailing separator, goes to out; false on failure.
bool platform_scratch_folder(char* out, size_t capacity);
// Removes the file name (one component) and then the scratch folder at path; quiet on failure.
void platform_scratch_remove(const char* path, const char* name);

// The output plug-ins' answer for a write that did not end in PLATFORM_WRITE_DONE: a QV_PLOT_*
// value, in the same order.
inline int platform_write_plot_result(PlatformWrite result) {
    return -int(result);
}

// Opens path for reading only when it is a regular file, looked at on the descriptor that is
// then read: a pipe, a device or a folder is refused at once, without waiting for a writer.
// *size (when given) receives the file's length. Null on failure; errno is EINVAL for a file
// of another kind, and *kind (when given) then tells which.
FILE* platform_open_regular(const char* path, unsigned long long* size,
                            PlatformKind* kind = nullptr);

// Owners that release a folder or discard an unfinished file on every early return.
#include <memory>
struct PlatformFolderCloser {
    void operator()(PlatformFolder* folder) const { platform_folder_close(folder); }
};
using PlatformFolderPtr = std::unique_ptr<PlatformFolder, PlatformFolderCloser>;
struct PlatformNewFileDiscarder {
    void operator()(PlatformNewFile* file) const { platform_new_file_discard(file); }
};
using PlatformNewFilePtr = std::unique_ptr<PlatformNewFile, PlatformNewFileDiscarder>;
