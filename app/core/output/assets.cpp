/*
 * Finds the program's assets folder (an environment override, then the executable's folder, then a
 * compiled-in source path) and reads the third-party notices text from it, turning every failure
 * into a FormatError that names the file's place.
 */
#include "core/output/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core/model/errors.h"
#include "core/storage/file_io.h"

namespace kobarun {

QString assetsDir() {
    const QString env = qEnvironmentVariable("KOBARUN_ASSETS_DIR");
    // Made absolute and cleaned, so a relative override does not depend on the current directory.
    if (!env.isEmpty()) return QDir::cleanPath(QFileInfo(env).absoluteFilePath());
    // applicationDirPath needs a QCoreApplication; without one, the beside-executable check is
    // skipped.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
        if (QFileInfo(beside).isDir()) return beside;
    }
    return QStringLiteral(KOBARUN_ASSETS_SOURCE_DIR);
}

QString assetFile(const QString& relative) { return assetsDir() + QLatin1Char('/') + relative; }

QString thirdPartyNoticesFile() { return assetFile(QStringLiteral("THIRD-PARTY-NOTICES.txt")); }

QString readThirdPartyNotices() {
    const QString path = thirdPartyNoticesFile();
    const QString where = QDir::toNativeSeparators(path);
    const QString reinstall = QStringLiteral("プログラムをインストールし直すと元に戻ります。");
    if (!QFileInfo::exists(path))
        throw FormatError(
            QStringLiteral("ライセンス情報のファイルが見つかりません。\n場所: %1\n%2").arg(where, reinstall));
    std::string bytes;
    try {
        bytes = fileio::readFile(path);
    } catch (const FileError&) {
        // A read failure is raised again as FormatError, so missing, unreadable and empty files
        // all reach the caller as one kind.
        throw FormatError(
            QStringLiteral("ライセンス情報のファイルを読み込めません。\n場所: %1\n%2").arg(where, reinstall));
    }
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (text.trimmed().isEmpty())
        throw FormatError(QStringLiteral("ライセンス情報のファイルが空です。\n場所: %1\n%2").arg(where, reinstall));
    return text;
}

}  // namespace kobarun
