#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/model/date_time.h"

// Reproducible data roots for the benchmarks: a firm's daily reports over a span of working days, imported
// report by report through the importer's own parsing (photos written as the importer writes them, names
// matched to masters), then saved once as the program saves.
namespace kobarun::bench {

struct Preset {
    QString name;
    int people = 30;
    int workingDays = 306;       // Monday to Saturday, counted back from the last day
    double reportChance = 0.82;  // a person hands in a report on a working day
    int sites = 60;
    int photoBases = 160;  // distinct pictures; every photo gets its own bytes from one of them
    int minPhotoKB = 100;
    int maxPhotoKB = 300;
    std::uint64_t seed = 20250101;
    // What a root made with it holds, with room for changes of the generator: the bench measures no other.
    int minReports = 7000;
    int maxReports = 8100;
    std::int64_t minDataFileBytes = std::int64_t(2500) * 1000 * 1000;
    std::int64_t maxDataFileBytes = std::int64_t(3800) * 1000 * 1000;
};

// "small" (≈ 500 reports, ≈ 100 MB data file) and "year" (a 30-person firm, ≈ 7,500 reports, ≈ 15,000
// photos, a data file of about 3 GB). None for another name.
std::optional<Preset> preset(const QString& name);

// Why `root` is not a root that `preset` makes, or none: its data file's size, and, when given, the number
// of reports it loaded with (the files alone can be checked before loading it).
std::optional<QString> mismatch(const Preset& preset, const QString& root,
                                std::optional<std::size_t> loadedReports = std::nullopt);

// The last working day of every preset, and the instant the benchmarks run at: that evening. The data's
// last backup is set to it, so loading a root never starts the daily backup.
QDate lastDay();
DateTime benchNow();

struct Summary {
    int reports = 0;
    int photos = 0;
    std::int64_t photoBytes = 0;
    std::int64_t dataFileBytes = 0;
};

// Makes the data root `root` (which must not hold a data file yet): a compacted data file without a journal,
// checked against the preset. `progress` is told the reports done.
Summary generate(const Preset& preset, const QString& root,
                 const std::function<void(int done, int total)>& progress = {});

// A valid JPEG that differs from `jpeg` only by a comment segment carrying `tag` (placed right after the
// start-of-image marker), so every photo can have its own SHA-256 without encoding a new picture.
std::string withComment(const std::string& jpeg, const std::string& tag);

}  // namespace kobarun::bench
