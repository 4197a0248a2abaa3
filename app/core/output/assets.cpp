#include "core/output/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kobarun {

QString assetsDir() {
    const QString env = qEnvironmentVariable("KOBARUN_ASSETS_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(QFileInfo(env).absoluteFilePath());
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
        if (QFileInfo(beside).isDir()) return beside;
    }
    return QStringLiteral(KOBARUN_ASSETS_SOURCE_DIR);
}

QString assetFile(const QString& relative) { return assetsDir() + QLatin1Char('/') + relative; }

}  // namespace kobarun
