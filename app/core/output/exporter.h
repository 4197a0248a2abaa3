#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

#include "core/labour/labor.h"
#include "core/ledger/contractor_ledger.h"
#include "core/model/models.h"

namespace kobarun {

class Store;

// One line of the report ledger: a block of a report with its figures.
struct ReportLedgerLine {
    const Report* report = nullptr;
    const Work* work = nullptr;
    QString employee;  // the employee's name, else the report's worker
    QString site;
    std::int64_t minutes = 0;
    std::int64_t units = 0;            // the reporter's man-days by the rule, in its units
    std::optional<std::int64_t> cost;  // of the reporter's minutes; none without a rate or a positive basis
    LaborSummary summary;              // of this block alone
};

// The office's files: report CSV, photo ZIP, per-site bundle folders and the contractor ledger CSV.
class Exporter {
public:
    // File-name text: \ / : * ? " < > | and control characters (line feeds, tabs, …) become "_"; nothing
    // else changes.
    static QString safe(const QString& text);
    // A whole file, folder or ZIP entry name made from texts of the data, as Windows accepts it: `safe`,
    // then a device name that Windows reserves (CON, PRN, AUX, NUL, COM0–9, LPT0–9, also before an
    // extension) gets "_" after it, and dots and spaces at the end become "_".
    static QString fileName(const QString& name);
    // A period as file names give it: "2025-06" for a whole month, "2025" for a whole year, "2025-06-01" for
    // one day, else "2025-06-01_2025-07-15".
    static QString periodName(const LedgerDateRange& range);

    // The report ledger: one line per work block (only blocks linked to `siteId` when given).
    static std::vector<ReportLedgerLine> reportLines(const Store& store, const RecordList<Report>& reports,
                                                     const std::optional<QString>& siteId = std::nullopt);
    static QString csv(const Store& store, const RecordList<Report>& reports,
                       const std::optional<QString>& siteId = std::nullopt);
    static void writeCsv(const QString& path, const Store& store, const RecordList<Report>& reports,
                         const std::optional<QString>& siteId = std::nullopt);

    // The photos of the blocks as one ZIP archive (Deflate, UTF-8 names), built in memory.
    // FormatError when a photo path leaves the data root, FileError when a file cannot be read.
    static std::string photoZip(const Store& store, const RecordList<Report>& reports,
                                const std::optional<QString>& siteId = std::nullopt);
    static void writePhotoZip(const QString& path, const Store& store, const RecordList<Report>& reports,
                              const std::optional<QString>& siteId = std::nullopt);

    // Writes "{folder}/{site}_{yyyy}-{MM}" (or "_2", "_3", … when taken) with PDF, CSV and Photos inside,
    // for the reports from `start` to the end of `end`'s day with a block at the site; returns the folder.
    static QString bundle(const Store& store, const Site& site, const QString& folder, const DateTime& start,
                          const DateTime& end);

    static QString contractorLedgerCsv(const ContractorLedgerResult& result);
    static void writeContractorLedgerCsv(const QString& path, const ContractorLedgerResult& result);

    // Replaces the file at `path` with the bytes, flushed to disk. The bytes go to a temporary file
    // beside it first, so a failed write never leaves the old file half overwritten.
    static void replaceFile(const QString& path, std::string_view bytes);

    // One CSV line: every field quoted, inner quotes doubled.
    static QString csvLine(const QStringList& fields);
    // Text that came from outside (names, contents) is kept from being read as a spreadsheet formula.
    static QString csvText(const QString& text);

private:
    static void writeBundle(const Store& store, const Site& site, const QString& target, const QDate& first,
                            const QDate& last);
};

}  // namespace kobarun
