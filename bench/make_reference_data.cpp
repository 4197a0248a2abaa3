// kobarun-bench-data: makes a reference data root for the benchmarks ("small" or "year").

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/model/errors.h"
#include "reference_data.h"

using namespace kobarun;

// Command-line entry that builds one benchmark data root. It pins the time zone, expects exactly a
// preset name and a target directory, and resolves the preset. It then runs bench::generate,
// printing a throttled progress counter to stderr and a one-line summary of counts, sizes and
// elapsed time to stdout. Exit code 2 means bad arguments, 1 means generation threw, and 0 means
// success.
int main(int argc, char** argv) {
    // The data's dates are Japanese calendar days, also when run by hand.
    if (qEnvironmentVariableIsEmpty("TZ")) {
        // An explicitly set TZ is left alone; tzset must follow so the C library rereads TZ before
        // any local-time conversion.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kobarun-bench-data small|year <new data root>\n");
        return 2;
    }
    const auto preset = bench::preset(args[1]);
    if (!preset) {
        std::fprintf(stderr, "kobarun-bench-data: unknown preset %s (small or year)\n", qUtf8Printable(args[1]));
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        const auto summary = bench::generate(*preset, args[2], [](int done, int total) {
            // Prints every 250 reports and always on the last one; the carriage return keeps the
            // counter on one line.
            if (done % 250 == 0 || done == total) std::fprintf(stderr, "\r%d / %d reports", done, total);
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Ends the overwritten progress line so the summary starts on its own line.
        std::fprintf(stderr, "\n");
        std::printf("%s: %d reports, %d photos (%.0f MB), data file %.0f MB, made in %.0f s\n", qUtf8Printable(args[2]),
                    summary.reports, summary.photos, double(summary.photoBytes) / 1e6,
                    double(summary.dataFileBytes) / 1e6, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kobarun-bench-data: %s\n", qUtf8Printable(errorMessage(e)));
        return 1;
    }
    return 0;
}
