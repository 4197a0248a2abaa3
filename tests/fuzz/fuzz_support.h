#pragma once

// Shared by the fuzz targets: a fixed clock and time zone, a scratch folder on a memory file system when
// there is one, quiet diagnostics, and the check that turns a broken property into a finding.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "core/model/date_time.h"
#include "core/storage/file_io.h"

namespace kobarun::fuzz {

inline const DateTime& fixedNow() {
    static const DateTime now = DateTime::local(2025, 6, 10, 9, 30);
    return now;
}

// Everything that makes two runs of one input differ is fixed here, once per process.
inline void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    // The code under test reports damaged input on the diagnostic output; a fuzzer feeds little else.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
            std::abort();
        }
    });
    clock::setNowForTesting([] { return fixedNow(); });
}

// A property of the code under test does not hold: a finding, with the reason on the error output.
[[noreturn]] inline void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "property broken: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool condition, const char* what, const std::string& detail = {}) {
    if (!condition) broken(what, detail);
}

// A folder for the whole run, removed at exit; on /dev/shm when it exists, since the targets write and
// flush files for every input.
inline const QString& scratch() {
    static std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto d = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kobarun-fuzz-XXXXXX"));
        if (!d->isValid()) broken("no scratch folder");
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kobarun::fuzz
