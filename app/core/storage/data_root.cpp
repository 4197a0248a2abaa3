/*
 * Picks the data root: KOBARUN_DATA_DIR when it is set and not empty, otherwise the per-user
 * generic data folder plus /HanamokuManager, made absolute and cleaned.
 */
#include "core/storage/data_root.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kobarun {

QString dataRootFromEnvironment() {
    QString root = qEnvironmentVariable("KOBARUN_DATA_DIR");
    if (root.isEmpty())
        root =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/HanamokuManager");
    return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

}  // namespace kobarun
