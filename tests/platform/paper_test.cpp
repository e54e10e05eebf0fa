// The locale's paper: read from the environment at each call, the process's own locale left
// alone. C's paper is A4; a locale that is not installed says nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "paper.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
#ifdef _WIN32
// Windows always has a paper in the user's regional settings (Wine's follow its locale): A4 or
// Letter, as the settings' own paper number says.
TEST(PlatformPaper, FromTheUsersRegionalSettings) {
    DWORD paper = 0;
    ASSERT_NE(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPSTR>(&paper), sizeof paper / sizeof(char)),
              0);
    EXPECT_EQ(platform_paper_width_mm(), paper == 9 ? 210u : 216u) << "paper number " << paper;
}
#else
void set(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(PlatformPaper, FromTheEnvironmentAtEachCall) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the locale's paper is read from glibc's locale data only";
#endif
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const struct {
        const char *all, *paper, *lang;
        uint32_t width;
    } cases[] = {
        {nullptr, "C", nullptr, 210},
        {nullptr, nullptr, "C.UTF-8", 210},
        {nullptr, "xx_NOWHERE.UTF-8", "C", 0},  // named but not installed
        {"C", "xx_NOWHERE.UTF-8", nullptr, 210},  // LC_ALL goes first
    };
    for (const auto& c : cases) {
        set("LC_ALL", c.all);
        set("LC_PAPER", c.paper);
        set("LANG", c.lang);
        EXPECT_EQ(platform_paper_width_mm(), c.width)
            << (c.all ? c.all : "-") << ' ' << (c.paper ? c.paper : "-") << ' '
            << (c.lang ? c.lang : "-");
    }
    set("LC_ALL", nullptr);
    set("LC_PAPER", nullptr);
    set("LANG", nullptr);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}
#endif
}  // namespace
