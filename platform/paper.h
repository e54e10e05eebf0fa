// The paper the user's locale prints on, for output plug-ins that lay out whole pages.
#pragma once

#include <stdint.h>

// The width in millimetres of the locale's paper (LC_PAPER, as the environment sets it; on
// Windows the user's regional settings: 210 for A4, 216 for Letter); 0 when the platform or the
// locale does not say. The process's own locale is left as it is.
uint32_t platform_paper_width_mm() noexcept;
// The name of the locale that decides the paper, as the environment gives it: LC_ALL, else
// LC_PAPER, else LANG, the first that is set and not empty; null when none is.
const char* platform_paper_locale_name() noexcept;
