// The locale's paper on glibc: a locale object made from the environment for LC_PAPER alone,
// so the program's own locale (which the console keeps at "C") stays untouched; on Windows the
// user's regional settings.
#include "paper.h"

#include <cstdlib>
#include <initializer_list>

#ifdef __GLIBC__
#include <langinfo.h>
#include <locale.h>
#endif
#ifdef _WIN32
#include <windows.h>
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
#elif defined(_WIN32)
    // Windows keeps the paper with the user's regional settings, as a printer's paper number:
    // Letter (1) and Legal (5) are 216 mm wide, A4 (9) 210, A3 (8) 297.
    DWORD paper = 0;
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPSTR>(&paper), sizeof paper / sizeof(char)))
        return 0;
    switch (paper) {
        case 1:
        case 5:
            return 216;
        case 9:
            return 210;
        case 8:
            return 297;
        default:
            return 0;
    }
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
