#pragma once
// Runs a command line through the shell and collects what it prints on
// standard output (add " 2>&1" to the command for its errors as well).

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct TProgramRun {
    int status = -1;  // the exit status; -1 when it did not start or did not exit
    std::string output;
};

inline TProgramRun RunProgram(const std::string& command) {
    TProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
