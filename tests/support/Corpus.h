#pragma once
// Where the tests find their workbooks.
//
// The workbooks the behaviour tests open are the project's own: the build
// writes them (workbooks/make_workbooks.py) into LUMO4_WORKBOOKS_DIR.
//
// The corpus is a folder of workbooks written by other office programs,
// which the project does not hold. Its tests find it through one setting,
// LUMO4_CORPUS_DIR: the environment variable when it is set, else the
// build's cache variable of that name (cmake/Lumo4Corpus.cmake). Without it
// they are skipped, naming the folder, and fail instead under
// LUMO4_REQUIRE_CORPUS=1, so CI never skips them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

inline std::string CorpusDir() {
    if (const char* dir = std::getenv("LUMO4_CORPUS_DIR"); dir && *dir) return dir;
    return LUMO4_DEFAULT_CORPUS_DIR;
}

// A file of the corpus by its path inside it ("boq/boq-1.xls").
inline std::string CorpusFile(std::string_view name) { return CorpusDir() + "/" + std::string(name); }

// Why the tests over the corpus cannot run; empty when they can.
inline std::string CorpusMissing() {
    const std::string dir = CorpusDir();
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return {};
    return "the corpus folder \"" + dir + "\" is missing";
}

inline bool CorpusRequired() {
    const char* required = std::getenv("LUMO4_REQUIRE_CORPUS");
    return required && std::string_view(required) == "1";
}

}  // namespace test_support

// In a test body or SetUp: skips the test when the corpus is missing, or
// fails it when the run requires the corpus.
#define LUMO4_NEEDS_CORPUS()                                                              \
    do {                                                                                  \
        const std::string lumo4CorpusMissing = ::test_support::CorpusMissing();           \
        if (!lumo4CorpusMissing.empty()) {                                                \
            if (::test_support::CorpusRequired())                                         \
                FAIL() << lumo4CorpusMissing << " (LUMO4_REQUIRE_CORPUS=1)";              \
            GTEST_SKIP() << lumo4CorpusMissing << " (set LUMO4_CORPUS_DIR to run this test)"; \
        }                                                                                 \
    } while (0)
