#include <gtest/gtest.h>
#include <ctime>

#include <QTemporaryDir>

#include "core/storage/external_backup.h"
#include "ui/shell/application.h"

int main(int argc, char** argv) {
    // Local dates in the tests are Japanese ones, also when the binary is run by hand.
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", "Asia/Tokyo");
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    kobarun::Application app(argc, argv);
    // The program's own settings go to a file of this run, never to the user's.
    QTemporaryDir settings;
    kobarun::setProgramSettingsFileForTesting(settings.filePath(QStringLiteral("settings.ini")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
