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
    BOOL(WINAPI* setFileInformationByHandle)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    BOOL(WINAPI* moveFileEx)(LPCWSTR, LPCWSTR, DWORD);
    BOOL(WINAPI* deleteFile)(LPCWSTR);
    HANDLE(WINAPI* findFirstFile)(LPCWSTR, LPWIN32_FIND_DATAW);
};

// The table in force.
SystemCalls& Calls() noexcept;

// The table of the real calls, for a test to fall back on.
const SystemCalls& RealCalls() noexcept;

}  // namespace os::windows
