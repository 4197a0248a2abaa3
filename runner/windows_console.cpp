#ifdef _WIN32

#include "windows_console.h"

// windows.h first: the other Windows headers rely on what it declares.
#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>

namespace kobarun::win {

namespace {

// Points `stream` at the console, or at the standard output's descriptor when the console cannot be opened.
void reopenOnConsole(FILE* stream, int fd) {
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stream) != 0) _dup2(_fileno(stdout), fd);
}

bool hasUsableHandle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A GUI program's streams lead nowhere even with a console; keep redirections (kobarun 2> log.txt).
        if (!hasUsableHandle(STD_OUTPUT_HANDLE)) reopenOnConsole(stdout, 1);
        if (!hasUsableHandle(STD_ERROR_HANDLE)) reopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio();
        return;
    }
    if (IsDebuggerPresent() && AllocConsole()) {
        reopenOnConsole(stdout, 1);
        reopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio();
    }
}

ComApartment::ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised on this thread, which still needs its matching uninitialise.
    initialised_ = SUCCEEDED(hr);
}

ComApartment::~ComApartment() {
    if (initialised_) CoUninitialize();
}

}  // namespace kobarun::win

#endif  // _WIN32
