// Output plug-in host: finds "*.qvp" beside the program, lists them and has one render a chain.
// Nothing is cached: each listing and each rendering searches and loads the libraries anew.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "own.h"
#include "plot_internal.h"
#include "platform.h"
#include "quorvel.h"
#include "search_internal.h"

namespace {
struct OutputPlugin {
    QvInfoFn info;
    QvPlotFn plot;
};

// Loads every "*.qvp" beside the program in search order and hands the ones exporting both
// functions to use, with the 1024-byte name buffer, until use answers true. Each library is
// unloaded right after use. Returns false when the search found nothing to try.
template <class Use>
bool for_each_plugin(Use use) {
    std::string folder;
    std::vector<std::string> files;
    if (!search_beside_program("*.qvp", folder, files)) return false;
    char name[QV_PATH_MAX];
    for (const std::string& file : files) {
        // Unloaded on every way out of the turn, an exception from use included.
        qv::Library library(platform_load((folder + file).c_str()));
        if (!library) continue;
        OutputPlugin plugin{reinterpret_cast<QvInfoFn>(platform_symbol(library.get(), "qvinfo")),
                            reinterpret_cast<QvPlotFn>(platform_symbol(library.get(), "qvplot"))};
        if (plugin.info && plugin.plot && use(plugin, name)) break;
    }
    return true;
}

// The description a plug-in writes, read as at most 1023 characters: the last byte of the
// buffer stays 0 whatever the plug-in does with the 1023 it is offered.
bool describe(const OutputPlugin& plugin, char* name) {
    name[QV_PATH_MAX - 1] = '\0';
    bool usable = plugin.info(name, QV_PATH_MAX - 1) != 0;
    name[QV_PATH_MAX - 1] = '\0';
    return usable;
}
}  // namespace

bool program_folder(std::string& folder) {
    char name[QV_PATH_MAX];
    if (!platform_module_path(name, QV_PATH_MAX - 1)) return false;
    const char* slash = std::strrchr(name, PLATFORM_SEP);
    folder.assign(name, size_t(slash ? slash + 1 - name : 0));
    return true;
}

bool search_beside_program(const char* pattern, std::string& folder,
                           std::vector<std::string>& files) {
    std::string home;
    if (!program_folder(home)) return false;
    const std::string search = home + pattern;
    if (search.size() >= QV_PATH_MAX) return false;
    if (!platform_find_files(search.c_str(), files)) return false;
    folder = std::move(home);
    return true;
}

int32_t plugin_list(PluginListFn add, void* context) noexcept {
    if (!add) return 0;
    int32_t listed = 0;
    try {
        for_each_plugin([&](const OutputPlugin& plugin, char* name) {
            if (describe(plugin, name)) {
                add(context, name);
                listed = 1;
            }
            return false;
        });
    } catch (...) {
    }
    return listed;
}

int32_t plugin_plot_report(const Dot* chain, int16_t minx, int16_t miny, int16_t maxx,
                           int16_t maxy, char* path, const char* choice,
                           PlotReport* report) noexcept {
    *report = PlotReport{};
    const size_t length = choice ? std::strlen(choice) : 0;
    int32_t result = 0;
    try {
        // A plug-in that says why it wrote nothing leaves the name it speaks of in path; the
        // next plug-in gets the path as it was.
        const std::string given(path, strnlen(path, QV_PATH_MAX - 1));
        for_each_plugin([&](const OutputPlugin& plugin, char* name) {
            // strncmp stops at the description's end, so a shorter description never matches.
            if (length && (!describe(plugin, name) || std::strncmp(name, choice, length) != 0))
                return false;
            ++report->asked;
            errno = 0;
            result = plugin.plot(chain, minx, miny, maxx, maxy, path);
            if (result > 0) return true;
            if (result < 0 && result >= QV_PLOT_WRITE_FAILED && !report->refusal) {
                report->refusal = result;
                report->error = errno;
                std::memcpy(report->refused, path, strnlen(path, QV_PATH_MAX - 1));
            }
            std::memcpy(path, given.c_str(), given.size() + 1);
            result = 0;
            return false;
        });
    } catch (...) {
    }
    return result;
}

int32_t plugin_plot(const Dot* chain, int16_t minx, int16_t miny, int16_t maxx, int16_t maxy,
                    char* path, const char* choice) noexcept {
    if (!path) return 0;
    PlotReport report;
    return plugin_plot_report(chain, minx, miny, maxx, maxy, path, choice, &report);
}

size_t plot_refusal_words(int32_t refusal, const char* name, int32_t error, char* out,
                          size_t capacity) noexcept {
    if (!out || !capacity) return 0;
    out[0] = '\0';
    if (!name) return 0;
    const char* why = error ? std::strerror(error) : "unknown error";
    int n = -1;
    switch (refusal) {
        case QV_PLOT_LINK:
            n = std::snprintf(out, capacity, "%s is a symbolic link; never written through", name);
            break;
        case QV_PLOT_NOT_FILE:
            n = std::snprintf(out, capacity, "%s is a folder, a pipe or a device; never written to",
                              name);
            break;
        case QV_PLOT_EXISTS:
            n = std::snprintf(out, capacity, "%s exists; not replaced", name);
            break;
        case QV_PLOT_CANNOT_CREATE:
            n = std::snprintf(out, capacity, "cannot create %s: %s", name, why);
            break;
        case QV_PLOT_WRITE_FAILED:
            n = std::snprintf(out, capacity, "cannot write %s: %s; what was there is kept", name,
                              why);
            break;
    }
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return size_t(n);
}

size_t dot_encode_words(const EncodeReport* report, const char* choice, char* out,
                        size_t capacity) noexcept {
    if (!out || !capacity) return 0;
    out[0] = '\0';
    if (!report) return 0;
    const EncodeReport& r = *report;
    if (r.outcome == DOT_WRITE_NOT_RENDERED && r.refusal)
        return plot_refusal_words(r.refusal, r.refused, r.error, out, capacity);
    const int64_t width = int64_t(r.maxx) - r.minx + 1, height = int64_t(r.maxy) - r.miny + 1;
    int n = -1;
    switch (r.outcome) {
        case DOT_WRITE_EMPTY:
            n = std::snprintf(out, capacity, "empty file: nothing to keep");
            break;
        case DOT_WRITE_CORNERED:
            n = std::snprintf(out, capacity,
                              "too large for one picture: the spiral closed after %u of %u bytes",
                              r.placed, r.bytes);
            break;
        case DOT_WRITE_NO_PLUGIN:
            n = std::snprintf(out, capacity, "no output plug-in starts with \"%s\"",
                              choice ? choice : "");
            break;
        case DOT_WRITE_NOT_RENDERED:
            // A bitmap holds at most 4096 pixels a side, one pixel a dot unit; the pages the
            // same, for the reader's sake.
            if (width > QV_MAX_SIDE || height > QV_MAX_SIDE)
                n = std::snprintf(out, capacity,
                                  "the chain spans %lldx%lld dot units, over %d a side",
                                  static_cast<long long>(width), static_cast<long long>(height),
                                  QV_MAX_SIDE);
            else if (choice && *choice)
                n = std::snprintf(out, capacity, "\"%s\" wrote no picture", choice);
            else
                n = std::snprintf(out, capacity, "no output plug-in wrote the picture");
            break;
    }
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return size_t(n);
}

