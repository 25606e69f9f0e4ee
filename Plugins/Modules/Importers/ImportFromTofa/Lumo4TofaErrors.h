#pragma once
// Failures of the takeoff import: errors whose message the user sees, and
// internal consistency checks that name the source file and line.

#include <stdexcept>
#include <string>

class ELumo4TofaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed consistency check: "Assertion failed: <what> (<file>, line <n>)".
class ELumo4TofaAssertion : public std::logic_error {
public:
    ELumo4TofaAssertion(const std::string& what, const char* file, int line)
        : std::logic_error("Assertion failed: " + what + " (" + file + ", line " + std::to_string(line) + ")") {}
};

#define LUMO4_TOFA_ASSERT(cond)                                                  \
    do {                                                                         \
        if (!(cond)) throw ELumo4TofaAssertion(#cond, __FILE__, __LINE__);       \
    } while (false)

// Messages of the takeoff sources and adaptor.
inline constexpr const char* kNoSuchBidMode = "无此标书模式";
inline constexpr const char* kNoSuchEstiType = "无此计价模式";
inline constexpr const char* kNoOpenTofaFile = "没有打开的Tofa工程文件";
inline constexpr const char* kNoOpenProject = "没有打开的工程，不能导入Tofa工程文件";
inline constexpr const char* kConnectTofaFailed = "连接Tofa数据库文件失败";
inline constexpr const char* kUnknownFileFormat = "未知的文件格式。";
inline constexpr const char* kProjectEmptyOrDamaged = "工程文件可能为空或已经损坏";
inline constexpr const char* kMissingOptionTable = "Tofa工程文件错误,缺少属性表[Option]";
