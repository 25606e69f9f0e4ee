#pragma once
// Internal consistency checks of the importers and their business rules. A
// failed check is an exception that names the source file and line; it never
// ends the process.

#include <stdexcept>
#include <string>
#include <string_view>

// "Assertion failed: <what> (<file name>, line <n>)"; File() is the whole
// path the compiler gave.
class ELumo4Assertion : public std::logic_error {
public:
    ELumo4Assertion(std::string_view what, const char* file, int line);
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_;
};

// Raises ELumo4Assertion with `message`, or with the condition's text when
// `message` is empty.
[[noreturn]] void RaiseLumo4Assertion(const char* file, int line, std::string_view condition,
                                      std::string_view message = {});

// LUMO4_CHECK(cond) or LUMO4_CHECK(cond, message): raises ELumo4Assertion
// when `cond` is false.
#define LUMO4_CHECK(cond, ...)                                                               \
    do {                                                                                     \
        if (!(cond)) RaiseLumo4Assertion(__FILE__, __LINE__, #cond __VA_OPT__(, ) __VA_ARGS__); \
    } while (false)
