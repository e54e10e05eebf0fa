// The writer: lays a payload out as a chain with the placement rule and hands the chain to the
// output plug-ins.
#include <cstdio>
#include <cstring>

#include "plot_internal.h"
#include "quorvel.h"

namespace {
// Lays out every byte from in behind a start dot and a marker, as the encoder does, filling the
// report's counts and box; once the spiral has closed the rest is only counted. Null without
// memory for the first two dots; *cornered tells whether the spiral closed.
Dot* lay_out(FILE* in, EncodeReport& r, bool& cornered) {
    cornered = false;
    Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
    if (!chain) return nullptr;
    Dot* marker = dot_place(QV_MARKER_SIZE, QV_GAP, chain);
    if (!marker) {
        dot_free_chain(chain);
        return nullptr;
    }
    chain = marker;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        ++r.bytes;
        for (int mask = 1; mask <= 128 && !cornered; mask <<= 1) {
            Dot* dot = dot_place((c & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
            if (!dot) {
                cornered = true;
                break;
            }
            chain = dot;
        }
        if (!cornered) ++r.placed;
    }
    dot_bounds(&r.minx, &r.miny, &r.maxx, &r.maxy, chain);
    r.outcome = !r.bytes ? DOT_WRITE_EMPTY : cornered ? DOT_WRITE_CORNERED : 0;
    return chain;
}
}  // namespace

uint32_t dot_encode_report(FILE* in, char* path, const char* choice,
                           EncodeReport* report) noexcept {
    EncodeReport ignored;
    EncodeReport& r = report ? *report : ignored;
    r = EncodeReport{};
    if (!in || !path) return 0;
    bool cornered = false;
    Dot* chain = lay_out(in, r, cornered);
    if (!chain) return 0;
    int32_t plotted = 0;
    if (r.outcome == 0) {
        PlotReport plot;
        plotted = plugin_plot_report(chain, r.minx, r.miny, r.maxx, r.maxy, path, choice, &plot);
        r.outcome = plotted ? DOT_WROTE : plot.asked ? DOT_WRITE_NOT_RENDERED : DOT_WRITE_NO_PLUGIN;
        r.refusal = plot.refusal;
        r.error = plot.error;
        std::memcpy(r.refused, plot.refused, sizeof r.refused);
    }
    dot_free_chain(chain);
    return plotted ? r.bytes : 0;
}

int32_t dot_measure(FILE* in, EncodeReport* report) noexcept {
    if (!in || !report) return 0;
    *report = EncodeReport{};
    bool cornered = false;
    Dot* chain = lay_out(in, *report, cornered);
    dot_free_chain(chain);
    return chain && report->outcome == 0 ? 1 : 0;
}

uint32_t dot_encode(FILE* in, char* path, const char* choice) noexcept {
    return dot_encode_report(in, path, choice, nullptr);
}
