// The size dialog on Windows.
#include <cstdio>

#include "tpic_internal.h"

const char tpic_build_date[] = __DATE__;

uint32_t tpic_ask_size() noexcept { return tpic_prompt(stdin, stderr); }
