#pragma once
// Opening a document (the import log's page) for the user with the desktop's
// opener. The program is started with an argument list and no shell, so a
// path with blanks, quotes, ";" or "$(...)" reaches it as one argument and
// nothing else runs. The program is not waited for; the platform reaps it
// when it ends, so no zombie stays behind.
//
// Where the program is started is one injectable service, like the prompts:
// the host installs one that prints the path instead when it runs headless or
// has no opener, and tests install one that records the call.

#include <string>
#include <vector>

struct IDocumentOpener {
    virtual ~IDocumentOpener() = default;
    // `arguments` is the whole argument list, program name first.
    virtual void Start(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The opener program: SystemSettings().openerProgram, else "xdg-open".
std::string DocumentOpenerProgram();

// Starts the opener program with the arguments {program, path}.
void OpenDocument(const std::string& path);

// Starts `program` (searched in PATH when it has no "/") with `arguments`,
// not waited for, reaped when it ends. Raises std::runtime_error naming the
// program when it cannot be started.
void SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

// True when `program` names an executable file, directly or through PATH.
bool ProgramExists(const std::string& program);

// Installs `opener` for the process and returns the one it replaces. With
// none installed, OpenDocument spawns the program.
IDocumentOpener* SetDocumentOpener(IDocumentOpener* opener);

class TScopedDocumentOpener {
public:
    explicit TScopedDocumentOpener(IDocumentOpener& opener) : previous_(SetDocumentOpener(&opener)) {}
    ~TScopedDocumentOpener() { SetDocumentOpener(previous_); }
    TScopedDocumentOpener(const TScopedDocumentOpener&) = delete;
    TScopedDocumentOpener& operator=(const TScopedDocumentOpener&) = delete;

private:
    IDocumentOpener* previous_;
};
