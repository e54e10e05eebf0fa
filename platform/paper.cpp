// The locale's paper on glibc: a locale object made from the environment for LC_PAPER alone,
// so the program's own locale (which the console keeps at "C") stays untouched.
#include "paper.h"

#include <cstdlib>
#include <initializer_list>

#ifdef __GLIBC__
#include <langinfo.h>
#include <locale.h>
#endif

uint32_t platform_paper_width_mm() noexcept {
#ifdef __GLIBC__  // the paper items are glibc's own
    locale_t paper = newlocale(LC_PAPER_MASK, "", locale_t(0));
    if (!paper) return 0;  // the environment names a locale that is not installed
    // The paper items are numbers that glibc hands back in the place of the string pointer.
    union {
        const char* string;
        uint32_t word;
    } width;
    width.string = nl_langinfo_l(_NL_PAPER_WIDTH, paper);
    freelocale(paper);
    return width.word;
#else
    return 0;
#endif
}

const char* platform_paper_locale_name() noexcept {
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return nullptr;
}
