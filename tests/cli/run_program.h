// Runs a built program as a user would: in a folder, with arguments, capturing both streams.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {
// The program name in folder as the system spells it: ".exe" and native separators on Windows.
inline std::string program_path(const std::filesystem::path& folder, const std::string& name) {
#ifdef _WIN32
    return (folder / (name + ".exe")).make_preferred().string();
#else
    return (folder / name).string();
#endif
}

struct Run {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

// Whatever a console run printed after its two banner lines.
inline std::string after_banner(const std::string& out) {
    const size_t first = out.find('\n');
    const size_t second = first == std::string::npos ? first : out.find('\n', first + 1);
    return second == std::string::npos ? "" : out.substr(second + 1);
}

// Runs program with args in folder cwd; input (if any) is fed to its standard input.
Run run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& cwd, const std::string& input = "");
}  // namespace qvtest
