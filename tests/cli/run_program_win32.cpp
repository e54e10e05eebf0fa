// run_program on Windows: CreateProcessA with the three standard streams on files.
#include <windows.h>

#include <fstream>
#include <sstream>

#include "run_program.h"
#include "test_support.h"

namespace qvtest {
namespace {
// The programs' standard streams are text streams, whose lines end in CR LF there: read back
// with plain line ends, as on every platform.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    return lines;
}

// One argument as the C library's command-line parser reads it back: quotes around, a quote
// or the backslashes before one doubled.
std::string quoted(const std::string& arg) {
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

Run run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& cwd, const std::string& input) {
    TempDir streams;
    const std::string out = streams / "out", err = streams / "err", in = streams / "in";
    { std::ofstream(in, std::ios::binary) << input; }
    std::string command = quoted(program);
    for (const std::string& a : args) command += " " + quoted(a);
    Run run;
    HANDLE i = inheritable(in, GENERIC_READ, OPEN_EXISTING);
    HANDLE o = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE e = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    if (i != INVALID_HANDLE_VALUE && o != INVALID_HANDLE_VALUE && e != INVALID_HANDLE_VALUE) {
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = i, start.hStdOutput = o, start.hStdError = e;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           cwd.c_str(), &start, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD status = 0;
            if (GetExitCodeProcess(process.hProcess, &status)) run.status = int(status);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    for (HANDLE h : {i, o, e})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}
}  // namespace qvtest
