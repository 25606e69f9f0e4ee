#pragma once
// The one boundary between a command's Execute and the host: what the host
// calls runs inside RunExecute, so that no exception crosses into the host
// and every command tells a failure the same way.

#include <functional>
#include <string>

// The cause shown for a failure that is no standard exception.
inline constexpr const char* kUnknownFailure = "未知错误";
// The failure text of a command that has none of its own.
inline constexpr const char* kCommandFailed = "命令执行失败!\n\r详细信息: %s";

// Runs `work`. A failure is shown in the host's prompt box as
// `failurePattern` with its cause in the "%s" (the exception's text, or
// kUnknownFailure), and the command returns normally. A failure that cannot
// be shown goes to the host's trace.
void RunExecute(const char* failurePattern, const std::function<void()>& work) noexcept;

// Sends a cause that is left behind on purpose (the import goes on without
// what failed) to the host's trace as "<what>: <cause>".
void TraceSwallowed(const char* what, const char* cause) noexcept;
