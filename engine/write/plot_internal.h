// Shared between the output plug-in host and the encoder: how asking the plug-ins went.
#pragma once

#include <stdint.h>

#include "quorvel.h"

struct PlotReport {
    uint32_t asked = 0;         // plug-ins whose description matched and that were asked
    int32_t refusal = 0;        // the QV_PLOT_* value of the first that said why, else 0
    int32_t error = 0;          // errno as that plug-in left it
    char refused[QV_PATH_MAX] = {};  // the file it speaks of
};

// plugin_plot that fills report (path not null); a plug-in's refusal leaves path as it was.
int32_t plugin_plot_report(const Dot* chain, int16_t minx, int16_t miny, int16_t maxx,
                           int16_t maxy, char* path, const char* choice,
                           PlotReport* report) noexcept;
