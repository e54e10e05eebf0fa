// The one way a program's output reaches its name: looked at first so that a refusal can say
// why, written to a new file beside it and moved into place only when every byte and the close
// succeeded. Built on the folder and new-file seams, so each platform keeps its own rules.
#include <cerrno>

#include "platform_files.h"

namespace {
PlatformWrite refusal(PlatformEntry there) {
    switch (there) {
        case PLATFORM_ENTRY_LINK:
            return PLATFORM_WRITE_LINK;
        case PLATFORM_ENTRY_FOLDER:
        case PLATFORM_ENTRY_OTHER:
            return PLATFORM_WRITE_NOT_FILE;
        case PLATFORM_ENTRY_FILE:
            return PLATFORM_WRITE_EXISTS;
        default:
            return PLATFORM_WRITE_FAILED;
    }
}
}  // namespace

PlatformWrite platform_write_whole(const char* path, bool replace, PlatformFill fill,
                                   void* context) {
    if (!path || !*path || !fill) {
        errno = EINVAL;
        return PLATFORM_WRITE_CANNOT_CREATE;
    }
    PlatformFolderPtr folder(platform_folder_of(path));
    if (!folder) return PLATFORM_WRITE_CANNOT_CREATE;
    const char* name = platform_last_component(path);
    // Refused before a byte is made: a link is never written through, and a pipe, a device or
    // a folder is never opened (a pipe would wait for a reader for ever).
    const PlatformEntry there = platform_entry(folder.get(), name);
    if (there == PLATFORM_ENTRY_ERROR) return PLATFORM_WRITE_CANNOT_CREATE;
    if (there != PLATFORM_ENTRY_NONE && (there != PLATFORM_ENTRY_FILE || !replace))
        return refusal(there);
    PlatformNewFilePtr file(platform_new_file(folder.get()));
    if (!file) return PLATFORM_WRITE_CANNOT_CREATE;
    if (!fill(platform_new_file_stream(file.get()), context)) {
        const int error = errno;
        file.reset();
        errno = error;
        return PLATFORM_WRITE_FAILED;
    }
    switch (platform_new_file_commit(file.release(), name, replace)) {
        case PLATFORM_MOVE_DONE:
            return PLATFORM_WRITE_DONE;
        case PLATFORM_MOVE_EXISTS:
            // Something took the name meanwhile; say what it is.
            return refusal(platform_entry(folder.get(), name));
        default:
            return PLATFORM_WRITE_FAILED;
    }
}
