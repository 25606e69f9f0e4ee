/*
 * Builds and throws the exception behind VELA_GRID_ASSERT, with the bare file name and the line
 * both in its text and as fields.
 */
#include "GridAssert.h"

#include <cstring>

namespace {

std::string BaseName(const char* file) {
    // A path without a slash is kept whole.
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

std::string AssertionText(const std::string& message, const std::string& file, int line) {
    std::string text = message.empty() ? std::string("Assertion failure") : message;
    text += " (" + file + ", line " + std::to_string(line) + ")";
    return text;
}

}  // namespace

EGridAssertion::EGridAssertion(const std::string& message, const char* file, int line)
    : std::logic_error(AssertionText(message, BaseName(file), line)), file_(BaseName(file)), line_(line) {}

void RaiseGridAssertion(const char* message, const char* file, int line) {
    // A null message becomes empty, which AssertionText shows as "Assertion failure".
    throw EGridAssertion(message ? message : "", file, line);
}
