// The dialog program's work on the chosen file, apart from its windows: what set-up learns
// about the file, and the Read and Write conversions. Plain functions over the program's
// buffers; each returns how it ended and leaves the message to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decisions.h"

namespace quorvelw {

// The program's state from the file dialog to the end of the run.
struct Session {
    char path[kBufferSize] = "";       // the chosen file's full path, extended by the engine
    size_t name = 0;                   // where the bare name begins in path
    char selection[kBufferSize] = "";  // the chosen output plug-in's description
    uint32_t renamed = 0;  // after Read: why the written name is not the stored one (bits)
    char why[kBufferSize] = "";  // after a failed conversion: why, in the console's English
    char pages[kBufferSize] = "";  // after Read of several pictures: a line for each later one
};

// Whether an image-import plug-in delivers the file, and whether it opens and how long it is;
// listed says whether any output plug-in was listed.
FileFacts file_facts(const Session& session, bool listed);

// Read: decodes the picture at path and writes the data file it carries into the picture's
// folder; path then holds that file's path, its stored name at name. A file of several pictures
// (a PDF's pages, a multi-page TIFF) has every picture read, and a picture every chain in it:
// the outcome is the first chain's, and pages gets a line for each later chain ("-> file", or
// the page and the chain and why it gave none; a copy of an earlier chain is not written
// again, and a rival of an earlier chain's stored name never replaces its file).
// When the stored name is taken by a regular file, ask(context, name) decides whether it is
// replaced (a no ends the run as ReadKept); without ask it is kept. A damaged payload never
// replaces a file and is not asked. A failure leaves its English words in why.
using AskReplace = bool (*)(void* context, const char* name);
Outcome read_action(Session& session, AskReplace ask = nullptr, void* context = nullptr);
// Write: packs the bare name (relative to the current folder, which is the file's folder) and
// renders the picture with the selected plug-in; path then holds the picture's path.
Outcome write_action(Session& session);
// What the main dialog's ending leads to: Read or Write as above, or how the dialog ended.
Outcome run_action(Session& session, Action action, AskReplace ask = nullptr,
                   void* context = nullptr);

}  // namespace quorvelw
