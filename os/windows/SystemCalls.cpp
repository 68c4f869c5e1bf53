#include "os/windows/SystemCalls.h"

namespace os::windows {
namespace {

const SystemCalls kReal = {
    ::CreateFileW, ::ReadFile,    ::WriteFile,      ::FlushFileBuffers, ::SetEndOfFile, ::SetFileInformationByHandle,
    ::MoveFileExW, ::DeleteFileW, ::FindFirstFileW,
};

SystemCalls current = kReal;

}  // namespace

SystemCalls& Calls() noexcept { return current; }
const SystemCalls& RealCalls() noexcept { return kReal; }

}  // namespace os::windows
