/*
 * Checks that errorMessage and the system-code tables turn exceptions from the JSON library, the
 * standard library and the operating system into Japanese messages, while the program's own errors
 * keep their message unchanged. messageOf runs a callable and returns the user's message for
 * whatever std::exception escapes it. POSIX and Windows codes are looked up in separate tables,
 * and codes outside them still show their number. A real failed read ends the file with a check
 * that the reason part holds no English word.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/model/error_text.h"
#include "core/model/errors.h"
#include "core/model/models.h"
#include "core/storage/file_io.h"
#include "support/temp_root.h"

using namespace kobarun;

namespace {

// The message a user sees for an exception thrown by `f`.
template <class F>
QString messageOf(F&& f) {
    // Only std::exception is caught; when nothing is thrown, a marker text is returned so that the
    // comparison fails visibly.
    try {
        f();
    } catch (const std::exception& e) {
        return errorMessage(e);
    }
    return QStringLiteral("(nothing thrown)");
}

// Three ASCII letters in a row count as a word, and any other character resets the run: "ab1cd"
// has none, "abc" has one.
bool hasLatinWord(const QString& text) {
    int run = 0;
    for (const QChar c : text) {
        run = (c.isLetter() && c.unicode() < 128) ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

}  // namespace

// What the JSON reader, the standard library and the operating system say in English reaches the user in
// Japanese.
TEST(ErrorTextTest, ForeignErrorsAreSaidInJapanese) {
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* message;
    } cases[] = {
        {"json parse",
         [] {
             // A truncated object makes the parse throw.
             const Json j = Json::parse("{\"a\":");
             (void)j;
         },
         "JSONの形式が不正です"},
        {"json type", [] { (void)Json(1).get<std::string>(); }, "データの型が不正です"},
        {"json missing key", [] { (void)Json::object().at("reports"); }, "データに必要な項目がないか、値が範囲外です"},
        {"json index", [] { (void)Json::array().at(3); }, "データに必要な項目がないか、値が範囲外です"},
        {"json other",
         [] {
             Json a = Json::array({1}), b = Json::array({1});
             // Erasing with another array's iterator throws the JSON library's invalid-iterator
             // error, which falls to the general message.
             a.erase(b.begin());  // an iterator of another value
         },
         "データを読み取れませんでした"},
        {"disk full", [] { throw std::system_error(ENOSPC, std::generic_category()); },
         "ディスクの空き容量が不足しています（エラー 28）"},
        {"no access",
         [] { throw std::filesystem::filesystem_error("copy", std::make_error_code(std::errc::permission_denied)); },
         "アクセスが拒否されました（エラー 13）"},
        {"memory", [] { throw std::bad_alloc(); }, "メモリが不足しています"},
        {"anything else", [] { throw std::runtime_error("boom"); }, "予期しないエラーが発生しました"},
        {"our own", [] { throw FormatError(QStringLiteral("拡張子が .tavek ではありません")); },
         "拡張子が .tavek ではありません"},
    };
    // Each case's name is printed on failure, so a mismatch says which exception was wrong.
    for (const auto& c : cases) EXPECT_EQ(messageOf(c.raise), QString::fromUtf8(c.message)) << c.name;
}

TEST(ErrorTextTest, SystemCodesOfBothPlatforms) {
    const struct {
        int code;
        const char* text;
    } posix[] = {
        {ENOENT, "ファイルまたはフォルダが見つかりません（エラー 2）"},
        {EACCES, "アクセスが拒否されました（エラー 13）"},
        {ENOSPC, "ディスクの空き容量が不足しています（エラー 28）"},
        {EROFS, "書き込みが禁止された場所です（エラー 30）"},
        {ENAMETOOLONG, "ファイル名またはパスが長すぎます（エラー 36）"},
        {EIO, "ディスクの読み書きでエラーが発生しました（エラー 5）"},
        {9999, "システムエラー 9999"},
    };
    // A code missing from the table falls back to the bare form with the number, as with 9999.
    for (const auto& c : posix) EXPECT_EQ(posixErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
    const struct {
        unsigned long code;
        const char* text;
    } windows[] = {
        {2, "ファイルが見つかりません（エラー 2）"},
        {5, "アクセスが拒否されました（エラー 5）"},
        {32, "ファイルが他のプログラムで使用中です（エラー 32）"},
        {112, "ディスクの空き容量が不足しています（エラー 112）"},
        {1224, "ファイルが他のプログラムで開かれています（エラー 1224）"},
        {31, "システムエラー 31"},
    };
    // The tables are separate because a number means different things: 5 is an I/O error in POSIX
    // but access denied on Windows.
    for (const auto& c : windows) EXPECT_EQ(windowsErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
}

// A real failing file operation: the message names the file and says why in Japanese.
TEST(ErrorTextTest, AFailedFileOperationSaysWhyInJapanese) {
    kobarun::testing::TempRoot root;
    // Folders that do not exist make the read fail with not-found.
    const QString missing = root.file(QStringLiteral("ない/フォルダ/data.json"));
    const QString message = messageOf([&] { (void)fileio::readFile(missing); });
    EXPECT_TRUE(message.contains(QStringLiteral("見つかりません"))) << message.toStdString();
    // The path, whose data.json alone forms a Latin word, comes before the reason; only the text
    // after the first '(' is checked.
    EXPECT_FALSE(hasLatinWord(message.section(QLatin1Char('('), 1))) << message.toStdString();
}
