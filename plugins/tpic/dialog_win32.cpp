// The size dialog on Windows, from the plug-in's own resources: caption "Qvtpic", one field
// that starts at 4000, a default button and a menu bar whose one item opens the About box.
// Where no window can be made (no desktop, as under Wine without a display) it asks on the
// terminal instead, as the GTK face does without a display.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "qvconst.h"
#include "tpic_internal.h"

const char tpic_build_date[] = __DATE__;

namespace {
// What the size dialog is opened with, kept in the window's user data.
struct SizeQuestion {
    const char* caption;
    uint32_t least;
};

// The plug-in's own module: its resources, not the host's.
HINSTANCE own_module() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&own_module), &module);
    return module;
}

// The About box: "Build: " and the module's date, appended afresh at every opening.
INT_PTR CALLBACK about_proc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        char line[QV_PATH_MAX];
        GetDlgItemTextA(window, QV_ID_BUILD, line, sizeof line - 1);
        if (std::strlen(line) + sizeof tpic_build_date <= sizeof line)
            std::strcat(line, tpic_build_date);
        SetDlgItemTextA(window, QV_ID_BUILD, line);
        return TRUE;
    }
    if (message == WM_CLOSE) {
        EndDialog(window, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK size_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(window, GWLP_USERDATA, lparam);
            SetWindowTextA(window, reinterpret_cast<const SizeQuestion*>(lparam)->caption);
            HMENU menu = CreateMenu();
            AppendMenuA(menu, MF_STRING, QV_CMD_ABOUT, "&About");
            SetMenu(window, menu);
            SetDlgItemInt(window, QV_ID_SIZE, kTpicDefaultSize, FALSE);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == QV_CMD_ABOUT) {
                DialogBoxParamA(own_module(), "ABOUTDIALOG", window, about_proc, 0);
                return TRUE;
            }
            if (LOWORD(wparam) == QV_ID_SET) {
                // The field read as the GTK face reads it; 0 or a size out of range keeps the
                // dialog open.
                const auto* question =
                    reinterpret_cast<const SizeQuestion*>(GetWindowLongPtrA(window, GWLP_USERDATA));
                char text[32] = "";
                GetDlgItemTextA(window, QV_ID_SIZE, text, sizeof text);
                const uint32_t size = tpic_parse_size(text);
                if (size && question && tpic_size_ok(size, question->least))
                    EndDialog(window, size);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(window, 0);
            return TRUE;
        case WM_DESTROY:
            if (HMENU menu = GetMenu(window)) DestroyMenu(menu);
            return TRUE;
    }
    return FALSE;
}
}  // namespace

// The About box's name line is the resource's own: each plug-in that asks builds its own in.
uint32_t tpic_ask_size(const char* caption, const char*, uint32_t least) noexcept {
    uint32_t given = 0;
    if (tpic_given_size(least, given)) return given;
    SizeQuestion question{caption, least};
    const INT_PTR result = DialogBoxParamA(own_module(), "MAINDIALOG", nullptr, size_proc,
                                           reinterpret_cast<LPARAM>(&question));
    if (result == -1) return tpic_prompt(stdin, stderr, caption, least);
    return uint32_t(result);
}
