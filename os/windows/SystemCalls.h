// The calls through which the file layer changes files go through this
// table, so that tests can fail any one of them. Nothing but tests changes it.
#pragma once

#include <windows.h>

namespace os::windows {

struct SystemCalls {
    HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* readFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* flushFileBuffers)(HANDLE);
    BOOL(WINAPI* setEndOfFile)(HANDLE);
    // Vista's; before it, the same native call that Vista's makes, for the
    // two kinds the file layer sets (FileBasicInfo, FileDispositionInfo).
    BOOL(WINAPI* setFileInformationByHandle)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    BOOL(WINAPI* moveFileEx)(LPCWSTR, LPCWSTR, DWORD);
    BOOL(WINAPI* deleteFile)(LPCWSTR);
    HANDLE(WINAPI* findFirstFile)(LPCWSTR, LPWIN32_FIND_DATAW);
};

// The table in force.
SystemCalls& Calls() noexcept;

// The table of the real calls, for a test to fall back on.
const SystemCalls& RealCalls() noexcept;

// Finds a function of a loaded system DLL; nullptr where this Windows has
// none. The program runs from Windows 5.2 on, so what later ones add is
// looked up, never imported.
using LookUp = FARPROC (*)(const wchar_t* module, const char* name);
FARPROC SystemLookUp(const wchar_t* module, const char* name) noexcept;

// The real calls with what lookUp finds: a test's look-up that finds
// nothing gives the table as it is before Vista.
SystemCalls RealCallsFrom(LookUp lookUp) noexcept;

}  // namespace os::windows
