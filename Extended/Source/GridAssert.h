#pragma once
// Internal consistency checks of the mapping grid. A failed check is an
// exception that names the source file and line; it never ends the process.

#include <stdexcept>
#include <string>

class EGridAssertion : public std::logic_error {
public:
    EGridAssertion(const std::string& message, const char* file, int line);
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_;
};

[[noreturn]] void RaiseGridAssertion(const char* message, const char* file, int line);

// Checks `cond`; on failure raises EGridAssertion with `message` (may be empty).
#define VELA_GRID_ASSERT(cond, message)                                   \
    do {                                                                  \
        if (!(cond)) RaiseGridAssertion((message), __FILE__, __LINE__);   \
    } while (false)
