#include "actions.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "own.h"
#include "platform.h"
#include "platform_files.h"
#include "quorvel.h"

namespace quorvelw {
using qv::File;

FileFacts file_facts(const Session& session, bool listed) {
    FileFacts facts;
    // Only a test: the picture itself is read again by the Read action.
    GrayImage* image = image_import(session.path);
    facts.picture = image != nullptr;
    gray_free(image);
    facts.listed = listed;
    facts.nameLength = std::strlen(session.path + session.name);
    if (File file{platform_open_regular(session.path, nullptr)}) {
        facts.opens = true;
        facts.length = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
        // Laid out once here, so that Write says what fits before it is pressed.
        File payload(platform_temp_file());
        std::rewind(file.get());
        if (payload && payload_pack_stream(file.get(), session.path + session.name, payload.get(),
                                           nullptr)) {
            std::rewind(payload.get());
            EncodeReport report;
            facts.fits = dot_measure(payload.get(), &report) &&
                         int32_t(report.maxx) - report.minx < QV_MAX_SIDE &&
                         int32_t(report.maxy) - report.miny < QV_MAX_SIDE;
        }
    }
    return facts;
}

namespace {
struct PictureCloser {
    void operator()(PictureFile* file) const noexcept { picture_close(file); }
};

// Reads picture index of the file and writes the data file it carries, as Read does.
Outcome read_picture(Session& session, PictureFile* picture, uint32_t index, AskReplace ask,
                     void* context) {
    File stream(platform_temp_file());
    if (!stream) return Outcome::NoTemporaryFile;
    DotReport report{};
    if (!dot_decode_picture(picture, index, stream.get(), &report)) {
        dot_report_words(&report, session.why, sizeof session.why);
        return Outcome::ReadNoPicture;
    }
    PayloadResult result;
    for (uint32_t flags = 0;; flags = PAYLOAD_REPLACE) {
        std::rewind(stream.get());
        session.path[session.name] = '\0';  // the picture's folder, its separator kept
        // The capacity leaves room for the completion text around the stored name; a longer
        // name is refused before anything is written.
        const bool done = payload_unpack_to(stream.get(), session.path,
                                            unpack_capacity(session.name), flags, &result);
        session.renamed = result.renamed;
        if (done) return Outcome::ReadDone;
        // Asked once: a file that is still in the way after a yes is not asked about again.
        if (result.status != PAYLOAD_EXISTS || result.damaged || flags || !ask) break;
        // The user chose to keep the file: nothing failed.
        if (!ask(context, session.path + session.name)) return Outcome::ReadKept;
    }
    // Dots that carry no payload were read wrongly: how the careful reading lost the chain
    // says more than the bytes do.
    if (result.status == PAYLOAD_NOT_PAYLOAD && report.outcome < 0)
        dot_report_words(&report, session.why, sizeof session.why);
    else
        payload_status_words(&result, session.path + session.name, session.why,
                             sizeof session.why);
    switch (result.status) {
        case PAYLOAD_DAMAGED:
            return Outcome::ReadDamaged;
        case PAYLOAD_EXISTS:
            return Outcome::ReadNotReplaced;
        case PAYLOAD_LINK:
            return Outcome::ReadLinkRefused;
        case PAYLOAD_PROGRAM_FOLDER:
            return Outcome::ReadProgramFolder;
        default:
            return Outcome::ReadUnpackFailed;
    }
}

// Appends text to the lines of the later pages, when it fits whole.
void add_line(Session& session, const std::string& text) {
    const size_t used = std::strlen(session.pages);
    if (used + 1 + text.size() < sizeof session.pages)
        std::snprintf(session.pages + used, sizeof session.pages - used, "\n%s", text.c_str());
}
}  // namespace

Outcome read_action(Session& session, AskReplace ask, void* context) {
    session.pages[0] = '\0';
    DotReport opened{};
    // The file is read once; every picture in it (a PDF's pages, a multi-page TIFF) is read
    // from those bytes.
    std::unique_ptr<PictureFile, PictureCloser> picture(
        picture_open(session.path, &opened.picture));
    if (!picture) {
        opened.outcome = DOT_FAIL_PICTURE;
        dot_report_words(&opened, session.why, sizeof session.why);
        return Outcome::ReadNoPicture;
    }
    const Session before = session;  // each later page starts from the picture's own path
    const Outcome first = read_picture(session, picture.get(), 0, ask, context);
    auto page = [&](uint32_t index) {
        char words[kBufferSize];
        picture_page_words(picture.get(), index, words, sizeof words);
        return std::string(words);
    };
    if (first != Outcome::ReadDone && session.why[0] && !page(0).empty()) {
        const size_t used = std::strlen(session.why);
        std::snprintf(session.why + used, sizeof session.why - used, " (%s)", page(0).c_str());
    }
    // One line a later page: the file it gave, or why it gave none.
    for (uint32_t index = 1; index < picture_count(picture.get()); ++index) {
        Session later = before;
        const Outcome outcome = read_picture(later, picture.get(), index, ask, context);
        if (outcome == Outcome::ReadDone)
            add_line(session, std::string("-> ") + (later.path + later.name));
        else
            add_line(session, page(index) + ": " + (later.why[0] ? later.why : "not read"));
    }
    // Pictures past the most read make one more line.
    if (const std::string unread = page(QV_IMPORT_MAX_PAGES); !unread.empty())
        add_line(session, unread);
    return first;
}

Outcome write_action(Session& session) {
    File stream(platform_temp_file());
    if (!stream) return Outcome::NoTemporaryFile;
    const char* bare = session.path + session.name;
    if (!payload_pack(bare, stream.get())) {
        // Write is offered only for a file that fits a payload: it is empty, or it changed or
        // failed under the reading.
        File file{platform_open_regular(bare, nullptr)};
        const bool empty =
            file && std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) == 0;
        std::snprintf(session.why, sizeof session.why, "%s",
                      empty ? "empty file: nothing to keep" : "the file cannot be read whole");
        return Outcome::WritePackFailed;
    }
    // Refused before the picture is drawn: its name could not be reported.
    if (!write_name_fits(std::strlen(bare))) return Outcome::WriteEncodeFailed;
    std::rewind(stream.get());
    EncodeReport report;
    if (!dot_encode_report(stream.get(), session.path, session.selection, &report)) {
        dot_encode_words(&report, session.selection, session.why, sizeof session.why);
        return Outcome::WriteEncodeFailed;
    }
    return Outcome::WriteDone;
}

Outcome run_action(Session& session, Action action, AskReplace ask, void* context) {
    switch (action) {
        case Action::Read:
            return read_action(session, ask, context);
        case Action::Write:
            return write_action(session);
        case Action::Failed:
            return Outcome::DialogFailed;
        case Action::None:
            break;
    }
    return Outcome::DialogClosed;
}

}  // namespace quorvelw
