#pragma once
// Temporary files of the tests. A test program's run keeps all of them in
// one folder of its own, "<temp>/lumo4-tests-<pid>", which it removes whole
// when it ends; a test takes a fresh folder inside it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class TRunFolder {
public:
    TRunFolder() : path_(std::filesystem::temp_directory_path() / ("lumo4-tests-" + std::to_string(owner_))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // Only by the process that made it, not by a forked child.
    ~TRunFolder() {
        std::error_code ignored;
        if (::getpid() == owner_) std::filesystem::remove_all(path_, ignored);
    }
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    const pid_t owner_ = ::getpid();
    const std::filesystem::path path_;
};

}  // namespace test_support

// The run's folder, made on first use.
inline const std::filesystem::path& TestRunFolder() {
    static const test_support::TRunFolder folder;
    return folder.Path();
}

// A new empty folder in the run's folder for the running test:
// "<prefix>-<suite>.<test>", the "/" of parameterised names written as "-".
inline std::filesystem::path NewTestFolder(const std::string& prefix) {
    std::string name = prefix;
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name += std::string("-") + test->test_suite_name() + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '-';
    const std::filesystem::path folder = TestRunFolder() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
