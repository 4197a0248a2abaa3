#include <gtest/gtest.h>
#include <ctime>

#include <QCoreApplication>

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
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
