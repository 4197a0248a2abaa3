#pragma once

#include <string>
#include <vector>

// Windows only (the functions exist only in Windows builds). Free of Qt.
namespace kobarun::win {

// The command line read as UTF-16 and split by the shell's rules, without the program path, each argument
// converted to UTF-8 (an argument that does not convert becomes an empty text).
std::vector<std::string> commandLineArguments();

// One UTF-16 text as UTF-8; empty when it is not valid UTF-16.
std::string toUtf8(const wchar_t* text);

}  // namespace kobarun::win
