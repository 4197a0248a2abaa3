#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/model/models.h"

// Builds daily-report packages (.tavek) as the phone app writes them: used by the tests to make their
// fixtures and by the kobarun-make-tavek tool.
namespace kobarun::sample {

// Reproducible ids and choices from a seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // A seed made from a base seed and a few numbers, so that one part's content does not depend on how
    // many other parts were drawn before it.
    static std::uint64_t derive(std::uint64_t seed, std::initializer_list<std::uint64_t> parts);

    QString uuid();             // version 4, lower case
    int range(int lo, int hi);  // lo..hi inclusive
    std::mt19937_64& engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

// A real JPEG: a colour gradient with `number` drawn large in white; `noise` (0..127) adds texture and
// therefore bytes.
std::string makeJpeg(int width, int height, int number, std::uint64_t seed, int noise = 0, int quality = 85);
// A JPEG of about `targetBytes` bytes (within a few per cent above a few kilobytes).
std::string makeJpegOfSize(std::size_t targetBytes, int number, std::uint64_t seed);

struct CompanionEntry {
    QString type;  // "employee", "externalSupport", "other", "unknown"
    QString name;
    QString affiliation;
};

struct SiteSpec {
    QString name;
    QString address;
};

struct Options {
    QString personName = QStringLiteral("山田太郎");
    QString personId;  // empty: drawn from the seed
    int reports = 5;
    QDate startDate = QDate(2025, 4, 1);  // reports fall on the following days, Sundays skipped
    std::vector<SiteSpec> sites;          // empty: three sites in Yokohama
    int blocksPerReport = 1;
    int companionsPerBlock = 2;
    std::vector<CompanionEntry> companions;  // empty: a roster with every companion type
    int photosPerBlock = 2;
    int photoKB = 0;  // about this size per photo; 0 gives small photos of a few kilobytes
    // Above 0: a later revision of the same reports (same ids and photos, later "updatedAt", changed text).
    int revision = 0;
    std::uint64_t seed = 1;
};

// The package as a JSON document.
Json makePackage(const Options& options);
// The file bytes of a package document (two-space indentation, as the phone app writes it).
std::string packageBytes(const Json& package);

// A package around the given report objects, for tests that build reports by hand.
Json packageOf(std::vector<Json> reports,
               const QString& personId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
               const QString& personName = QStringLiteral("山田太郎"));
// A report object with one site record per site name and nothing else.
Json reportObject(const QString& id, const QString& date, const QString& updatedAt, const QStringList& siteNames);
// A photo object carrying `jpeg`.
Json photoObject(const QString& id, const std::string& jpeg);

}  // namespace kobarun::sample
