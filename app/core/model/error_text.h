#pragma once

#include <QString>

namespace kobarun {

// errorMessage (errors.h) says the JSON reader's, the standard library's and the operating system's English
// texts in Japanese; the original text goes to the diagnostic output.

// An operating system's error code in Japanese, with its number: "ディスクの空き容量が不足しています（エラー 28）".
QString posixErrorText(int errnum);
QString windowsErrorText(unsigned long code);
// The error of the last failed system call on this platform (errno, or GetLastError on Windows); the system's
// own text goes to the diagnostic output.
QString lastSystemErrorText();

}  // namespace kobarun
