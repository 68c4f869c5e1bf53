#include "os/windows/SystemCalls.h"

#include <winternl.h>

namespace os::windows {
namespace {

template <typename Function>
Function Find(LookUp lookUp, const wchar_t* module, const char* name) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(lookUp(module, name)));
}

using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

// Before Vista: NtSetInformationFile, in every ntdll since NT 3.1, which
// Vista's SetFileInformationByHandle itself calls with the same buffer for
// these kinds (their layouts are the native ones). The handle is the one
// the file layer holds, so a deletion still hits that file alone, never
// whatever bears its name by then.
BOOL WINAPI SetInformationNatively(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    static const auto set = Find<NtSetInformationFileFn>(SystemLookUp, L"ntdll.dll", "NtSetInformationFile");
    static const auto toError = Find<RtlNtStatusToDosErrorFn>(SystemLookUp, L"ntdll.dll", "RtlNtStatusToDosError");
    FILE_INFORMATION_CLASS native;
    switch (kind) {
    case FileBasicInfo:
        native = FileBasicInformation;
        break;
    case FileDispositionInfo:
        native = FileDispositionInformation;
        break;
    default:
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (set == nullptr || toError == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = set(file, &status, info, size, native);
    if (result >= 0) return TRUE;
    ::SetLastError(toError(result));
    return FALSE;
}

}  // namespace

FARPROC SystemLookUp(const wchar_t* module, const char* name) noexcept {
    const HMODULE loaded = ::GetModuleHandleW(module);
    return loaded == nullptr ? nullptr : ::GetProcAddress(loaded, name);
}

SystemCalls RealCallsFrom(LookUp lookUp) noexcept {
    using SetInformationFn = decltype(SystemCalls::setFileInformationByHandle);
    const auto setInformation = Find<SetInformationFn>(lookUp, L"kernel32.dll", "SetFileInformationByHandle");
    return {
        ::CreateFileW,      ::ReadFile,     ::WriteFile,
        ::FlushFileBuffers, ::SetEndOfFile, setInformation != nullptr ? setInformation : SetInformationNatively,
        ::MoveFileExW,      ::DeleteFileW,  ::FindFirstFileW,
    };
}

const SystemCalls& RealCalls() noexcept {
    static const SystemCalls real = RealCallsFrom(SystemLookUp);
    return real;
}

SystemCalls& Calls() noexcept {
    static SystemCalls current = RealCalls();
    return current;
}

}  // namespace os::windows
