// quorvelw on Windows: the open-file dialog, the main dialog and the About box from the
// program's resources, one message box at the end. What it decides and converts is shared
// with the GTK program (decisions, actions).
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "actions.h"
#include "decisions.h"
#include "qvconst.h"
#include "quorvel.h"

namespace {
using namespace quorvelw;

const char kBuildDate[] = __DATE__;

struct MainDialog {
    Session* session;
    HINSTANCE instance;
};

// The texts come from the string table, in the system's code page like the names they report.
void load_text(int id, char (&out)[kBufferSize]) {
    if (LoadStringA(GetModuleHandleA(nullptr), id, out, sizeof out) <= 0) out[0] = '\0';
}

INT_PTR CALLBACK about_proc(HWND window, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        char line[kBufferSize];
        GetDlgItemTextA(window, QV_ID_BUILD, line, sizeof line - 1);
        if (std::strlen(line) + sizeof kBuildDate <= sizeof line) std::strcat(line, kBuildDate);
        SetDlgItemTextA(window, QV_ID_BUILD, line);
        return TRUE;
    }
    // OK, Escape (IDCANCEL) and the close box all end it.
    if (message == WM_CLOSE ||
        (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL))) {
        EndDialog(window, 0);
        return TRUE;
    }
    return FALSE;
}

void add_description(void* list, const char* description) {
    SendMessageA(static_cast<HWND>(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(description));
}

void set_up(HWND window, MainDialog& d) {
    d.instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, QV_CMD_ABOUT, "&About");
    SetMenu(window, menu);
    SetDlgItemTextA(window, QV_ID_FILE_NAME, display_path(d.session->path).c_str());
    HWND list = GetDlgItem(window, QV_ID_PLUGINS);
    const bool listed = plugin_list(add_description, list) != 0;
    const Enabling enabling = enabling_for(file_facts(*d.session, listed));
    if (!enabling.read) EnableWindow(GetDlgItem(window, QV_ID_READ), FALSE);
    if (enabling.write) {
        SendMessageA(list, LB_SETCURSEL, 0, 0);
    } else {
        EnableWindow(GetDlgItem(window, QV_ID_WRITE), FALSE);
        EnableWindow(list, FALSE);
    }
}

INT_PTR CALLBACK main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* d = reinterpret_cast<MainDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(window, DWLP_USER, lparam);
            set_up(window, *reinterpret_cast<MainDialog*>(lparam));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case QV_CMD_ABOUT:
                    DialogBoxParamA(d->instance, "ABOUTDIALOG", window, about_proc, 0);
                    return TRUE;
                case QV_ID_READ:
                    EndDialog(window, 1);
                    return TRUE;
                case QV_ID_WRITE: {
                    HWND list = GetDlgItem(window, QV_ID_PLUGINS);
                    const LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
                    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, index, 0);
                    // A description that the selection buffer cannot hold selects nothing.
                    d->session->selection[0] = '\0';
                    if (index != LB_ERR && length >= 0 && size_t(length) < kBufferSize)
                        SendMessageA(list, LB_GETTEXT, index,
                                     reinterpret_cast<LPARAM>(d->session->selection));
                    EndDialog(window, 2);
                    return TRUE;
                }
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(window, 0);
            return TRUE;
        case WM_DESTROY:
            if (HMENU menu = GetMenu(window)) DestroyMenu(menu);
            return FALSE;
    }
    return FALSE;
}

bool choose_file(Session& session) {
    char caption[kBufferSize];
    load_text(kCaption, caption);
    char chosen[kBufferSize] = "";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog.lpstrFilter = "All Files (*.*)\0*.*\0";
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.lpstrTitle = caption;
    dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&dialog)) return false;
    if (!take_path(chosen, session.path, session.name)) return false;
    // Write packs the bare name from the file's folder. The dialog leaves the current folder
    // there only when the file was picked in its list (not for a typed path, under Wine): made
    // so here, as the GTK program does.
    const std::string folder(session.path, session.name);
    return SetCurrentDirectoryA(folder.c_str()) != 0;
}

// text in code page into the wide text that a message box shows as it is.
std::wstring wide(const char* text, UINT code_page) {
    const int length = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(size_t(length), L'\0');
    MultiByteToWideChar(code_page, 0, text, -1, out.data(), length);
    out.resize(size_t(length) - 1);
    return out;
}

// One of the shared texts (UTF-8, "%s" once) with name (the system's code page) in its place.
std::wstring with_name(const char* text, const char* name) {
    std::wstring out = wide(text, CP_UTF8);
    const size_t at = out.find(L"%s");
    if (at != std::wstring::npos) out.replace(at, 2, wide(name, CP_ACP));
    return out;
}

std::wstring caption_text() {
    char caption[kBufferSize];
    load_text(kCaption, caption);
    return wide(caption, CP_ACP);
}

// Asked once before a file of the stored name is replaced; keeping it is the default.
bool ask_replace(void*, const char* name) {
    const std::wstring question = with_name(kReplaceQuestion, name);
    return MessageBoxW(nullptr, question.c_str(), caption_text().c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The report decides the message and its icon (and that a reported name fits its text); why
// unpacking failed follows on a line of its own, as in the GTK program.
void show_message(const Report& report, Outcome outcome, const char* name, uint32_t renamed,
                  const char* why, const char* pages) {
    if (!report.message.id) return;
    char text[kBufferSize], shown[kBufferSize];
    load_text(report.message.id, text);
    if (report.message.id == kReadDone || report.message.id == kWriteDone) {
        std::snprintf(shown, sizeof shown, text, name);
    } else {
        std::snprintf(shown, sizeof shown, "%s", text);
    }
    std::wstring message = wide(shown, CP_ACP);
    const char* reason = outcome == Outcome::ReadDamaged       ? kDamagedText
                         : outcome == Outcome::ReadNotReplaced ? kNotReplacedText
                         : outcome == Outcome::ReadLinkRefused ? kLinkRefusedText
                         : outcome == Outcome::ReadProgramFolder ? kProgramFolderText
                                                                 : nullptr;
    if (reason) message += L"\n" + with_name(reason, name);
    char words[kBufferSize];
    if (payload_renamed_words(renamed, words, sizeof words))
        message += L"\n" + with_name(kRenamedText, words);
    if (*why && report.message.icon == Icon::Warning)
        message += L"\n(" + wide(why, CP_ACP) + L")";
    // The lines of a file's later pictures, each after its newline.
    message += wide(pages, CP_ACP);
    MessageBoxW(nullptr, message.c_str(), caption_text().c_str(),
                report.message.icon == Icon::Warning ? MB_ICONEXCLAMATION : MB_OK);
}
}  // namespace

// Every path ends with status 0: the program reports through its message boxes.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    try {
        Session session;
        if (!choose_file(session)) return 0;
        MainDialog d{&session, instance};
        const INT_PTR result = DialogBoxParamA(instance, "MAINDIALOG", nullptr, main_proc,
                                               reinterpret_cast<LPARAM>(&d));
        const Outcome outcome = run_action(session, action_for(int(result)), ask_replace, nullptr);
        show_message(report_for(outcome, session.path + session.name, session.renamed), outcome,
                     session.path + session.name, session.renamed, session.why, session.pages);
    } catch (...) {  // out of memory for a text: nothing more can be shown
    }
    return 0;
}
