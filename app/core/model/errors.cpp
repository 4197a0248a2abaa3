/*
 * Turns exceptions and operating system error codes into Japanese messages for the user.
 * errorMessage returns the program's own Error messages unchanged. Other exceptions get a text
 * chosen by their type, and that text is logged next to the original what(). System codes are
 * looked up by linear search in a POSIX table or a Windows table, with "システムエラー n" as the fallback
 * when the code is not listed.
 */
#include "core/model/errors.h"
#include "core/model/error_text.h"

#include <QtDebug>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kobarun {

namespace {

struct CodeText {
    long code;
    const char* text;
};

// POSIX numbers as Linux and the C runtime of Windows give them.
constexpr CodeText kPosix[] = {
    {EPERM, "この操作は許可されていません"},
    {ENOENT, "ファイルまたはフォルダが見つかりません"},
    {EIO, "ディスクの読み書きでエラーが発生しました"},
    {ENOMEM, "メモリが不足しています"},
    {EACCES, "アクセスが拒否されました"},
    {EBUSY, "ファイルが使用中です"},
    {EEXIST, "同じ名前のファイルがすでにあります"},
    {EXDEV, "別のドライブへは移動できません"},
    {ENOTDIR, "フォルダではありません"},
    {EISDIR, "フォルダのためファイルとして扱えません"},
    {EINVAL, "値が不正です"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "開いているファイルが多すぎます"},
    {EFBIG, "ファイルが大きすぎます"},
    {ENOSPC, "ディスクの空き容量が不足しています"},
    {EROFS, "書き込みが禁止された場所です"},
    {ENAMETOOLONG, "ファイル名またはパスが長すぎます"},
    {ENOTEMPTY, "フォルダが空ではありません"},
#ifdef EDQUOT
    {EDQUOT, "ディスクの割り当て容量を超えました"},
#endif
};

// Win32 error numbers, matched by value against what GetLastError or std::system_category gives on
// Windows.
constexpr CodeText kWindows[] = {
    {2, "ファイルが見つかりません"},
    {3, "フォルダが見つかりません"},
    {5, "アクセスが拒否されました"},
    {8, "メモリが不足しています"},
    {14, "メモリが不足しています"},
    {15, "ドライブが見つかりません"},
    {17, "別のドライブへは移動できません"},
    {19, "書き込みが禁止されたメディアです"},
    {21, "ドライブの準備ができていません"},
    {23, "データエラーが発生しました（巡回冗長検査）"},
    {32, "ファイルが他のプログラムで使用中です"},
    {33, "ファイルの一部が他のプログラムにロックされています"},
    {39, "ディスクの空き容量が不足しています"},
    {53, "ネットワークパスが見つかりません"},
    {67, "ネットワーク名が見つかりません"},
    {80, "同じ名前のファイルがすでにあります"},
    {112, "ディスクの空き容量が不足しています"},
    {123, "ファイル名、フォルダ名またはボリュームラベルの構文が正しくありません"},
    {145, "フォルダが空ではありません"},
    {183, "同じ名前のファイルがすでにあります"},
    {206, "ファイル名またはパスが長すぎます"},
    {1224, "ファイルが他のプログラムで開かれています"},
    {1392, "ファイルまたはフォルダが壊れているため読み取れません"},
};

// The first entry with an equal code wins. A code that is not listed, such as 9999, gives "システムエラー
// 9999" with no descriptive text.
template <std::size_t N>
QString codeText(const CodeText (&table)[N], long code) {
    for (const CodeText& entry : table)
        if (entry.code == code) return QStringLiteral("%1（エラー %2）").arg(QString::fromUtf8(entry.text)).arg(code);
    return QStringLiteral("システムエラー %1").arg(code);
}

// nlohmann's exception ids: 1xx parse, 2xx iterator, 3xx type, 4xx out of range, 5xx other.
QString jsonErrorText(const nlohmann::json::exception& e) {
    // Parse, type and out-of-range errors each get their own text. Every other nlohmann exception
    // kind falls through to the generic reading failure.
    if (dynamic_cast<const nlohmann::json::parse_error*>(&e)) return QStringLiteral("JSONの形式が不正です");
    if (dynamic_cast<const nlohmann::json::type_error*>(&e)) return QStringLiteral("データの型が不正です");
    if (dynamic_cast<const nlohmann::json::out_of_range*>(&e))
        return QStringLiteral("データに必要な項目がないか、値が範囲外です");
    return QStringLiteral("データを読み取れませんでした");
}

QString systemErrorText(const std::error_code& code) {
#ifdef _WIN32
    // On Windows, system_category carries Win32 codes; elsewhere it carries errno values.
    // generic_category is errno on every platform.
    if (code.category() == std::system_category()) return windowsErrorText((unsigned long)code.value());
#else
    if (code.category() == std::system_category()) return posixErrorText(code.value());
#endif
    if (code.category() == std::generic_category()) return posixErrorText(code.value());
    return QStringLiteral("システムエラー %1").arg(code.value());
}

}  // namespace

QString posixErrorText(int errnum) { return codeText(kPosix, errnum); }

QString windowsErrorText(unsigned long code) { return codeText(kWindows, long(code)); }

QString lastSystemErrorText() {
#ifdef _WIN32
    // The code is read before the logging call, so the logging cannot replace it with a later
    // error.
    const unsigned long code = GetLastError();
    qWarning().noquote() << "Windows error" << code;
    return windowsErrorText(code);
#else
    // errno is copied first because the stream output below may change it.
    const int errnum = errno;
    qWarning().noquote() << std::strerror(errnum);
    return posixErrorText(errnum);
#endif
}

QString errorMessage(const std::exception& e) {
    // The program's own errors already carry a user message, so they are returned without logging.
    if (auto* k = dynamic_cast<const Error*>(&e)) return k->message();
    QString text;
    // This catches the base class, so every nlohmann exception kind reaches jsonErrorText.
    if (auto* json = dynamic_cast<const nlohmann::json::exception*>(&e))
        text = jsonErrorText(*json);
    else if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        text = systemErrorText(fs->code());
    else if (auto* sys = dynamic_cast<const std::system_error*>(&e))
        text = systemErrorText(sys->code());
    else if (dynamic_cast<const std::bad_alloc*>(&e))
        text = QStringLiteral("メモリが不足しています");
    else
        text = QStringLiteral("予期しないエラーが発生しました");
    // The English original is for whoever reads the diagnostic output.
    qWarning().noquote() << text << "/" << QString::fromLocal8Bit(e.what());
    // Only the Japanese text is returned; what() appears only in the diagnostic output.
    return text;
}

}  // namespace kobarun
