/*
 * Hands a document to the desktop's opener program, or to an opener object installed in its place.
 * OpenDocument builds the argument list and looks at one process-wide slot: while it is null,
 * SpawnDetached starts the program and leaves the child's exit to a detached thread. ProgramExists
 * is a separate check that OpenDocument does not make itself.
 */
#include "OpenDocument.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "SystemSettings.h"

extern char** environ;

namespace {

// Returns the slot by reference so that SetDocumentOpener can assign it. The slot does not own the
// opener, which must outlive its installation.
IDocumentOpener*& CurrentOpener() {
    static IDocumentOpener* opener = nullptr;
    return opener;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories usually carry the execute bit too, so access() alone would accept one.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Waits for the child on a thread of its own, so the caller goes on at once
// and the child does not linger as a zombie.
void ReapWhenDone(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

std::string DocumentOpenerProgram() {
    const std::string& configured = SystemSettings().openerProgram;
    return configured.empty() ? std::string("xdg-open") : configured;
}

bool ProgramExists(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return IsExecutableFile(program);
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // An empty entry means the current folder, and `<=` keeps a trailing one: "/usr/bin:" (size 9)
    // yields "/usr/bin", then "." at start 9.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        if (IsExecutableFile(folder + "/" + program)) return true;
        start = end + 1;
    }
    return false;
}

void SpawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers borrow the strings of `arguments`, which outlive the spawn call; the list must
    // end with a null.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number instead of setting errno.
    if (error != 0)
        throw std::runtime_error("Cannot start the program \"" + program + "\": " + std::strerror(error));
    ReapWhenDone(child);
}

void OpenDocument(const std::string& path) {
    const std::string program = DocumentOpenerProgram();
    const std::vector<std::string> arguments{program, path};
    if (IDocumentOpener* opener = CurrentOpener()) opener->Start(program, arguments);
    else SpawnDetached(program, arguments);
}

IDocumentOpener* SetDocumentOpener(IDocumentOpener* opener) {
    IDocumentOpener* previous = CurrentOpener();
    CurrentOpener() = opener;
    return previous;
}
