/*
 * Turns a failed check into a thrown ELumo4Assertion whose text names the condition, or a
 * non-empty message in its place.
 */
#include "Lumo4Check.h"

#include <cstring>

namespace {

std::string CheckText(std::string_view what, const char* file, int line) {
    // "Core/Grid.cpp" is shown as "Grid.cpp"; a path without a slash is shown whole.
    const char* slash = std::strrchr(file, '/');
    return "Assertion failed: " + std::string(what) + " (" + (slash ? slash + 1 : file) + ", line " +
           std::to_string(line) + ")";
}

}  // namespace

ELumo4Assertion::ELumo4Assertion(std::string_view what, const char* file, int line)
    : std::logic_error(CheckText(what, file, line)), file_(file), line_(line) {}

void RaiseLumo4Assertion(const char* file, int line, std::string_view condition, std::string_view message) {
    throw ELumo4Assertion(message.empty() ? condition : message, file, line);
}
