// kobarun-make-tavek: writes a daily-report package (.tavek) with generated reports, site records,
// companions and real JPEG photos, for trying the program and for large test data.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/import/importer.h"
#include "core/model/errors.h"
#include "core/storage/file_io.h"
#include "support/sample_package.h"

using namespace kobarun;

namespace {

// Prints the message to stderr after the tool's name and returns 2, so `main` can exit through
// `return fail(...)` with the same status that the count checks return.
int fail(const QString& message) {
    std::fprintf(stderr, "kobarun-make-tavek: %s\n", message.toUtf8().constData());
    return 2;
}

// Accepts only a whole number from lo to hi inclusive and writes it to `out` only then; otherwise
// it prints the allowed range and returns false, leaving `out` unchanged. For example, `--blocks
// 21` fails because its upper bound is 20.
bool readCount(const QCommandLineParser& parser, const QString& option, int lo, int hi, int& out) {
    bool ok = false;
    // Text that is not a number, such as "3x" or an empty value, leaves `ok` false and is rejected
    // like an out-of-range value.
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < lo || value > hi) {
        fail(QStringLiteral("--%1 must be a whole number from %2 to %3").arg(option).arg(lo).arg(hi));
        return false;
    }
    out = value;
    return true;
}

}  // namespace

// Checks each option in turn and stops at the first bad one with status 2. It then fills
// `sample::Options`, builds the package, turns it into bytes and writes the file, returning 0 only
// when all of this succeeds.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kobarun-make-tavek"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a sample daily-report package (.tavek): one person's reports with site records, companions\n"
        "of every type and real JPEG photos. The same options and seed always give the same file."));
    parser.addHelpOption();
    parser.addOptions({
        {{QStringLiteral("o"), QStringLiteral("output")},
         QStringLiteral("File to write (must end in .tavek)."),
         QStringLiteral("path")},
        {QStringLiteral("person-name"), QStringLiteral("Name of the reporting person (default 山田太郎)."),
         QStringLiteral("name"), QStringLiteral("山田太郎")},
        {QStringLiteral("person-id"),
         QStringLiteral("Phone-side id (UUID) of the person; default drawn from the seed."), QStringLiteral("uuid")},
        {QStringLiteral("reports"), QStringLiteral("Number of daily reports (default 5)."), QStringLiteral("n"),
         QStringLiteral("5")},
        {QStringLiteral("start-date"),
         QStringLiteral("Date of the first report, yyyy-MM-dd (default 2025-04-01); Sundays are skipped."),
         QStringLiteral("date"), QStringLiteral("2025-04-01")},
        {QStringLiteral("site"), QStringLiteral("A site as \"name|address\"; repeat for more. Default: three sites."),
         QStringLiteral("site")},
        {QStringLiteral("blocks"), QStringLiteral("Site records (work blocks) per report (default 1)."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("companion"),
         QStringLiteral("A companion as \"type|name|affiliation\" (type: employee, externalSupport, other, unknown);\n"
                        "repeat for more. Default: a roster with every type."),
         QStringLiteral("companion")},
        {QStringLiteral("companions"), QStringLiteral("Companions per block (default 2)."), QStringLiteral("n"),
         QStringLiteral("2")},
        {QStringLiteral("photos"), QStringLiteral("Photos per block, at most 6 (default 2)."), QStringLiteral("n"),
         QStringLiteral("2")},
        {QStringLiteral("photo-kb"),
         QStringLiteral("Approximate size of each photo in KB, at most 9000; 0 (default) gives small photos."),
         QStringLiteral("kb"), QStringLiteral("0")},
        {QStringLiteral("revision"),
         QStringLiteral("0 for the first version; N > 0 writes a later revision of the same reports (same seed)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("seed"), QStringLiteral("Seed of all ids and content (default 1)."), QStringLiteral("n"),
         QStringLiteral("1")},
    });
    // Qt's `process` handles `--help` and rejects unknown options on its own, ending the program
    // before any value is read.
    parser.process(app);

    const QString output = parser.value(QStringLiteral("output"));
    // `--output` is the one option with no default, so an empty value means it was not given.
    if (output.isEmpty()) return fail(QStringLiteral("--output is required"));
    // The suffix check ignores case, so "data.TAVEK" is accepted as well.
    if (!output.endsWith(QStringLiteral(".tavek"), Qt::CaseInsensitive))
        return fail(QStringLiteral("--output must end in .tavek"));

    sample::Options o;
    o.personName = parser.value(QStringLiteral("person-name"));
    o.personId = parser.value(QStringLiteral("person-id"));
    // An empty id skips the UUID check, so only an id that is actually given must be valid.
    if (!o.personId.isEmpty() && !Importer::valid(o.personId))
        return fail(QStringLiteral("--person-id must be a UUID"));
    // A string that does not match the format, or an impossible date such as 2025-02-30, gives an
    // invalid `QDate`, which is rejected here.
    o.startDate = QDate::fromString(parser.value(QStringLiteral("start-date")), QStringLiteral("yyyy-MM-dd"));
    if (!o.startDate.isValid()) return fail(QStringLiteral("--start-date must be a date such as 2025-04-01"));
    // A photo's base64 text may hold at most 12,582,912 characters, that is 9,216 KB of JPEG.
    if (!readCount(parser, QStringLiteral("reports"), 0, 100000, o.reports) ||
        !readCount(parser, QStringLiteral("blocks"), 1, 20, o.blocksPerReport) ||
        !readCount(parser, QStringLiteral("companions"), 0, 50, o.companionsPerBlock) ||
        !readCount(parser, QStringLiteral("photos"), 0, int(Importer::kMaxPhotosPerSite), o.photosPerBlock) ||
        !readCount(parser, QStringLiteral("photo-kb"), 0, 9000, o.photoKB) ||
        !readCount(parser, QStringLiteral("revision"), 0, 1000, o.revision))
        return 2;
    bool seedOk = false;
    // `toULongLong` rejects negative numbers, non-digits and values beyond 64 bits.
    o.seed = parser.value(QStringLiteral("seed")).toULongLong(&seedOk);
    if (!seedOk) return fail(QStringLiteral("--seed must be a whole number"));

    for (const QString& s : parser.values(QStringLiteral("site"))) {
        // A missing address gives an empty string through `value(1)`, so "本町" alone is a site with
        // no address, and fields after the second are ignored.
        const QStringList parts = s.split(QLatin1Char('|'));
        if (parts.value(0).trimmed().isEmpty()) return fail(QStringLiteral("--site needs a name: ") + s);
        o.sites.push_back({parts.value(0).trimmed(), parts.value(1).trimmed()});
    }
    // Companion types are matched exactly and case-sensitively.
    static const QStringList types = {QStringLiteral("employee"), QStringLiteral("externalSupport"),
                                      QStringLiteral("other"), QStringLiteral("unknown")};
    for (const QString& c : parser.values(QStringLiteral("companion"))) {
        const QStringList parts = c.split(QLatin1Char('|'));
        // Only the name is trimmed before it is checked, not the type, so " employee" with a
        // leading space is rejected.
        if (!types.contains(parts.value(0)) || parts.value(1).trimmed().isEmpty())
            return fail(QStringLiteral("--companion must be \"type|name|affiliation\": ") + c);
        // The affiliation may be missing, in which case it is stored as an empty string.
        o.companions.push_back({parts.value(0), parts.value(1).trimmed(), parts.value(2).trimmed()});
    }

    // Exceptions from building or writing the package are turned into a message by `errorMessage`
    // and end the program with status 2.
    try {
        const Json package = sample::makePackage(o);
        const std::string bytes = sample::packageBytes(package);
        // An oversized package only gets a warning and is still written, so test files larger than
        // the import limit can be made on purpose.
        if (std::int64_t(bytes.size()) > Importer::kMaxFileBytes)
            std::fprintf(stderr, "warning: %zu bytes is more than the program accepts (%lld)\n", bytes.size(),
                         static_cast<long long>(Importer::kMaxFileBytes));
        fileio::writeFile(output, bytes, true);
        // The summary goes to stdout, apart from the warnings and errors on stderr.
        std::printf("%s: %d reports, %zu bytes\n", output.toUtf8().constData(), o.reports, bytes.size());
    } catch (const std::exception& e) {
        return fail(errorMessage(e));
    }
    return 0;
}
