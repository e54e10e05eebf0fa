#include "actions.h"

#include <cstdio>
#include <cstring>
#include <memory>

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

Outcome read_action(Session& session, AskReplace ask, void* context) {
    File stream(platform_temp_file());
    if (!stream) return Outcome::NoTemporaryFile;
    DotReport report{};
    if (!dot_decode_report(session.path, stream.get(), &report)) {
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
