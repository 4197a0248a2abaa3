/*
 * Reads the process command line as UTF-16, splits it with CommandLineToArgvW and converts each
 * argument after the program path to UTF-8.
 */
#ifdef _WIN32

#include "windows_args.h"

// windows.h first: the other Windows headers rely on what it declares.
#include <windows.h>

#include <shellapi.h>

namespace kobarun::win {

std::string toUtf8(const wchar_t* text) {
    if (!text || !*text) return {};
    // With length -1 and no buffer, the call returns the byte count including the terminating NUL;
    // WC_ERR_INVALID_CHARS makes invalid input fail, giving an empty result.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(std::size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), size, nullptr, nullptr) <= 0)
        return {};
    // For L"ab", size is 3 and the text keeps 2 bytes.
    out.resize(std::size_t(size) - 1);  // the terminating NUL
    return out;
}

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    // Index 0 is the program path; the array is freed only after every argument is copied.
    for (int i = 1; i < count; ++i) args.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace kobarun::win

#endif  // _WIN32
