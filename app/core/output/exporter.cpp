/*
 * Builds the office's export files and writes each one through replaceFile. Report CSV rows come
 * from reportLines, one ReportLedgerLine per work block, and the contractor ledger CSV comes from
 * a ContractorLedgerResult. Both CSV texts start with a byte-order mark and join their lines with
 * CRLF. Photo ZIPs are assembled in memory with libzip. bundle creates a fresh folder, fills it
 * with PDFs, a CSV and a temporary photos.zip that readZip unpacks into Photos, and removes the
 * whole folder again if any step throws. Every name built from data passes through safe or
 * fileName first.
 */
#include "core/output/exporter.h"

#include <zip.h>
#include <QDir>
#include <QFileInfo>
#include <memory>

#include "core/labour/labor.h"
#include "core/model/format.h"
#include "core/output/pdf_service.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// The CSV texts put a CRLF between lines only, so the last line has no trailing line break.
const QString kCrLf = QStringLiteral("\r\n");
const QChar kBom(0xFEFF);

// The mark U+FEFF goes once, before the first line, and becomes the UTF-8 byte-order mark when the
// text is converted to bytes.
QString withBom(const QStringList& lines) { return QString(kBom) + lines.join(kCrLf); }

// Returns the whole id when it has n characters or fewer, so with n = 8 "abc" stays "abc" and
// "abcdefghij" becomes "abcdefgh".
QString firstChars(const QString& id, int n) { return id.size() > n ? id.left(n) : id; }

// With no site given, every block passes; otherwise only blocks whose siteId equals the given one.
bool inSite(const Work& work, const std::optional<QString>& siteId) { return !siteId || work.siteId == siteId; }

// ---- ZIP helpers ---------------------------------------------------------------------------------

QString zipMessage(zip_error_t* error) {
    // Wraps libzip's own text for the error in the program's message.
    return QStringLiteral("ZIPを作成できません（%1）").arg(QString::fromUtf8(zip_error_strerror(error)));
}

// The archive refers to `bytes` without copying it, so the entry must stay alive until zip_close
// in encodeZip has written the archive.
struct ZipEntry {
    QString name;
    std::string bytes;
};

// An archive with no entries: only the end-of-central-directory record (libzip writes nothing at all).
std::string emptyZip() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

// Writes the entries, each Deflate-compressed with a UTF-8 name, into a growable in-memory buffer
// source and copies the finished archive out as a string. Any libzip failure discards the archive
// and throws Error.
std::string encodeZip(const std::vector<ZipEntry>& entries) {
    if (entries.empty()) return emptyZip();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw Error(zipMessage(&error));
    // zip_close releases the archive's reference to its source, so an extra reference keeps the
    // buffer alive for reading back afterwards; the unique_ptr drops that reference on every exit
    // path.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    // ZIP_TRUNCATE treats the empty buffer as a new archive instead of trying to read one from it.
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) throw Error(zipMessage(&error));
    for (const ZipEntry& e : entries) {
        // Flag 0 tells libzip not to free the bytes; they still belong to the entry.
        zip_source_t* data = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        const QByteArray name = e.name.toUtf8();
        // A failed zip_source_buffer becomes index -1, so both failures share the error path
        // below.
        const zip_int64_t index = data ? zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0) {
            // Once zip_file_add has succeeded the archive owns the data source, so it is freed
            // here only when the add failed.
            if (data && index < 0) zip_source_free(data);
            // The message is taken while the archive still exists, because zip_strerror reads the
            // archive's error state and zip_discard frees it.
            const QString message =
                QStringLiteral("ZIPに追加できません: %1（%2）").arg(e.name, QString::fromUtf8(zip_strerror(archive)));
            zip_discard(archive);
            throw Error(message);
        }
    }
    // Only zip_close compresses and writes the archive into the buffer; before this the buffer
    // holds nothing.
    if (zip_close(archive) < 0) {
        const QString message = zipMessage(zip_get_error(archive));
        zip_discard(archive);
        throw Error(message);
    }
    // The buffer source is reopened to read the finished bytes, measuring their size by seeking to
    // the end and back to the start.
    if (zip_source_open(buffer) < 0) throw Error(zipMessage(zip_source_error(buffer)));
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    // A failed tell gives a negative size, which is clamped to zero here; read then stays 0,
    // differs from the negative size, and the check below throws.
    std::string out(std::size_t(std::max<zip_int64_t>(size, 0)), '\0');
    const zip_int64_t read = size > 0 ? zip_source_read(buffer, out.data(), zip_uint64_t(size)) : 0;
    zip_source_close(buffer);
    // Also throws on a short read, so a partial archive is never returned.
    if (read != size) throw Error(zipMessage(zip_source_error(buffer)));
    return out;
}

// Calls `take(name, bytes)` for every file entry of the archive.
template <class Take>
void readZip(const std::string& bytes, Take take) {
    // Opens `bytes` read-only in place, so they must outlive the call; any entry that cannot be
    // listed or fully read throws Error.
    zip_error_t error;
    zip_error_init(&error);
    // Flag 0 means the buffer does not copy or free the caller's bytes.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw Error(zipMessage(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // The source belongs to the caller until zip_open_from_source succeeds, so it is freed
        // only on this path; after success the guard's zip_discard releases both.
        zip_source_free(source);
        throw Error(QStringLiteral("ZIPを読み込めません（%1）").arg(QString::fromUtf8(zip_error_strerror(&error))));
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // An entry without a known name or size cannot be unpacked, so the whole read fails rather
        // than skipping it.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw Error(QStringLiteral("ZIPを読み込めません（%1）").arg(QString::fromUtf8(zip_strerror(archive))));
        const QString name = QString::fromUtf8(stat.name);
        // Folder entries end with "/" and carry no data; `take` sees files only.
        if (name.endsWith(QLatin1Char('/'))) continue;
        std::string content(std::size_t(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // The entry is read in one call into a string of its stated size; a missing file handle
        // counts as -1 bytes read.
        const zip_int64_t n = file ? zip_fread(file, content.data(), stat.size) : -1;
        if (file) zip_fclose(file);
        // A read shorter than the stated size, for example 0 of 1200 bytes, fails with the entry's
        // name.
        if (n != zip_int64_t(stat.size)) throw Error(QStringLiteral("ZIPを読み込めません: %1").arg(name));
        take(name, content);
    }
}

}  // namespace

// ---- Files and CSV basics ------------------------------------------------------------------------

QString Exporter::safe(const QString& text) {
    // Replaces characters one for one, so the length never changes: "a/b:c" becomes "a_b_c".
    QString out = text;
    for (QChar& c : out) {
        switch (c.unicode()) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                c = QLatin1Char('_');
                break;
            default:
                // Windows refuses C0 controls in names; C1 and DEL are no part of a name either.
                if (c.category() == QChar::Other_Control) c = QLatin1Char('_');
                break;
        }
    }
    return out;
}

namespace {

// CON, PRN, AUX, NUL, COM0–COM9 and LPT0–LPT9 (with ¹ ² ³ as digits too), in any letter case.
bool isWindowsDevice(const QString& stem) {
    // Matching is done on the upper-cased stem, so "con", "Con" and "CON" all count.
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    const QString upper = stem.toUpper();
    if (plain.contains(upper)) return true;
    // Only four-character stems beginning COM or LPT go on to the digit test, so "COM10" (five
    // characters) and "COMX" are plain names.
    if (upper.size() != 4 || !(upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))))
        return false;
    // The fourth character must be an ASCII digit or one of the superscript digits U+00B9, U+00B2,
    // U+00B3.
    const QChar digit = upper[3];
    return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
           digit == QChar(0x00B2) || digit == QChar(0x00B3);
}

}  // namespace

// The steps run in order: safe, then end dots and spaces, then the device test, then the empty
// fallback. Traced on "nul .txt": nothing is at the end, the first dot is at index 4, the stem
// "nul " loses its space, "nul" is a device, and "_" goes in at index 3, giving "nul_ .txt".
QString Exporter::fileName(const QString& name) {
    QString out = safe(name);
    // Windows drops dots and spaces at the end of a name; the file would not be the one written.
    for (qsizetype i = out.size() - 1; i >= 0 && (out[i] == QLatin1Char('.') || out[i] == QLatin1Char(' ')); --i)
        out[i] = QLatin1Char('_');
    // A device name is recognised up to the first dot, spaces before it ignored ("nul .txt").
    const qsizetype dot = out.indexOf(QLatin1Char('.'));
    // With no dot the whole name is the stem, so a plain "AUX" becomes "AUX_".
    QString stem = dot < 0 ? out : out.left(dot);
    while (stem.endsWith(QLatin1Char(' '))) stem.chop(1);
    // The "_" goes right after the trimmed stem, ahead of any spaces or extension that follow it.
    if (isWindowsDevice(stem)) out.insert(stem.size(), QLatin1Char('_'));
    // An empty input would otherwise name nothing at all; ".." also never gets here unchanged,
    // since the end loop has already turned it into "__".
    if (out.isEmpty()) out = QStringLiteral("_");
    return out;
}

// The whole-month test comes first, so a range that passes both tests is named by its month.
QString Exporter::periodName(const LedgerDateRange& range) {
    const QDate s = range.startDate(), e = range.endDate();
    if (range.isWholeMonth()) return s.toString(QStringLiteral("yyyy-MM"));
    if (range.isWholeYear()) return QString::number(s.year());
    const QString day = QStringLiteral("yyyy-MM-dd");
    // A single day gives one date; any other range gives start and end joined by "_".
    return s == e ? s.toString(day) : s.toString(day) + QLatin1Char('_') + e.toString(day);
}

// The temporary file takes the target path plus ".kobarun-tmp".
void Exporter::replaceFile(const QString& path, std::string_view bytes) {
    fileio::writeFileAtomically(path, bytes, QStringLiteral(".kobarun-tmp"));
}

// An empty field list gives an empty line, which the ledger CSV uses as a blank separator row.
QString Exporter::csvLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    // Each field is taken by value, so doubling the quotes leaves the caller's list untouched: He
    // said "hi" becomes "He said ""hi""".
    for (QString f : fields)
        quoted << QLatin1Char('"') + f.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

QString Exporter::csvText(const QString& text) {
    // Texts shorter than two characters are left alone, so a lone "-" or "=" stays as it is.
    if (text.size() < 2) return text;
    switch (text.front().unicode()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            // A leading apostrophe goes before texts that start with = + - @, tab or CR:
            // "=SUM(A1)" becomes "'=SUM(A1)".
            return QLatin1Char('\'') + text;
        default:
            return text;
    }
}

// ---- Report CSV ----------------------------------------------------------------------------------

std::vector<ReportLedgerLine> Exporter::reportLines(const Store& store, const RecordList<Report>& reports,
                                                    const std::optional<QString>& siteId) {
    const Data& data = store.data;
    // The labour rule is read once from the store's data and shared by every line.
    const LaborRule rule = LaborRule::of(data);
    std::vector<ReportLedgerLine> out;
    for (const auto& report : reports) {
        // The report's worker text is the fallback; it is replaced only when employeeId matches an
        // employee in the data, and stays when no employee matches.
        QString employee = report->worker;
        if (report->employeeId) {
            for (const auto& e : data.employees) {
                if (e->id == *report->employeeId) {
                    employee = e->name;
                    break;
                }
            }
        }
        for (const Work& work : report->works) {
            if (!inSite(work, siteId)) continue;
            ReportLedgerLine line;
            // The line points into the report and its block, so it is valid only while `reports`
            // and its records live.
            line.report = report.get();
            line.work = &work;
            line.employee = employee;
            line.site = siteName(data, work);
            line.minutes = work.minutes();
            line.units = rule.units(line.minutes);
            // Without a positive basis there is no man-day and no cost to print.
            if (report->appliedRate && rule.minutesPerDay > 0)
                line.cost = rule.cost(line.minutes, *report->appliedRate);
            // The summary is built from this one block alone, so its figures describe the row and
            // not the whole report.
            line.summary = summarizeLabor(data, {ReportWork{report.get(), &work}});
            out.push_back(std::move(line));
        }
    }
    return out;
}

QString Exporter::csv(const Store& store, const RecordList<Report>& reports, const std::optional<QString>& siteId) {
    const LaborRule rule = LaborRule::of(store.data);
    QStringList lines;
    // The man-days stand with two decimals; the minutes behind them follow after the columns readers knew
    // before, so that a sum of rows can be redone exactly (a man-day of the standard rule has no finite
    // decimal form).
    lines << csvLine(
        {QStringLiteral("日付"),           QStringLiteral("社員"),           QStringLiteral("現場"),
         QStringLiteral("作業内容"),       QStringLiteral("人工"),           QStringLiteral("人工代"),
         QStringLiteral("受信日時"),       QStringLiteral("本人人工"),       QStringLiteral("自社同行人工"),
         QStringLiteral("応援人工"),       QStringLiteral("その他人工"),     QStringLiteral("総人工"),
         QStringLiteral("自社人工代"),     QStringLiteral("応援人工代"),     QStringLiteral("合計人工代"),
         QStringLiteral("作業時間（分）"), QStringLiteral("自社同行（分）"), QStringLiteral("応援（分）"),
         QStringLiteral("その他（分）"),   QStringLiteral("総時間（分）")});
    // Man-days are printed with two decimals, while the minute columns carry the exact figures.
    const auto days = [&rule](std::int64_t units) { return format::fixed(rule.days(units), 2); };
    const auto number = [](std::int64_t n) { return QString::number(n); };
    for (const ReportLedgerLine& line : reportLines(store, reports, siteId)) {
        const LaborSummary& s = line.summary;
        const QString unpriced = QStringLiteral("単価未設定");
        // Saturating sums keep the total minutes at the largest value instead of wrapping when the
        // counts are huge.
        const std::int64_t allMinutes = saturatingAdd(saturatingAdd(s.reporterMinutes, s.companyCompanionMinutes),
                                                      saturatingAdd(s.supportMinutes, s.otherMinutes));
        // Twenty fields, in the same order as the twenty header titles above; a missing reporter
        // cost leaves its field empty.
        lines << csvLine({format::date(line.report->date),
                          csvText(line.employee),
                          csvText(line.site),
                          csvText(line.work->content),
                          days(line.units),
                          line.cost ? number(*line.cost) : QString(),
                          format::dateTimeMinutes(line.report->receivedAt),
                          days(s.reporterUnits),
                          days(s.companyCompanionUnits),
                          days(s.supportUnits),
                          days(s.otherUnits),
                          days(s.totalUnits()),
                          number(s.companyCost()),
                          s.missingSupportRate ? unpriced : number(s.supportCost),
                          s.missingSupportRate ? unpriced : number(s.totalCost()),
                          number(line.minutes),
                          number(s.companyCompanionMinutes),
                          number(s.supportMinutes),
                          number(s.otherMinutes),
                          number(allMinutes)});
    }
    return withBom(lines);
}

void Exporter::writeCsv(const QString& path, const Store& store, const RecordList<Report>& reports,
                        const std::optional<QString>& siteId) {
    // toStdString converts to UTF-8, so the byte-order mark becomes its three UTF-8 bytes.
    replaceFile(path, csv(store, reports, siteId).toStdString());
}

// ---- Photo ZIP -----------------------------------------------------------------------------------

std::string Exporter::photoZip(const Store& store, const RecordList<Report>& reports,
                               const std::optional<QString>& siteId) {
    std::vector<ZipEntry> entries;
    for (const auto& report : reports) {
        for (const Work& work : report->works) {
            if (!inSite(work, siteId)) continue;
            // k counts from 1 within the block and goes into the entry name, so two photos of one
            // block differ even when their id prefixes agree.
            for (std::size_t k = 1; k <= work.photos.size(); ++k) {
                const Photo& photo = work.photos[k - 1];
                const QString file = store.resolveManagedPath(photo.path);
                // A photo whose file is not present is left out of the archive without an error.
                if (!fileio::isFile(file)) continue;
                // The extension of the file name only: a point in a folder name is no extension.
                const QString leaf = QFileInfo(file).fileName();
                const qsizetype dot = leaf.lastIndexOf(QLatin1Char('.'));
                // No dot in the leaf gives ".jpg"; otherwise the text after the last dot,
                // lower-cased, so "IMG_01.JPEG" gives ".jpeg".
                const QString extension =
                    dot >= 0 ? QLatin1Char('.') + leaf.mid(dot + 1).toLower() : QStringLiteral(".jpg");
                // The first arg call fills %1 to %5 (date, site, worker, report-id prefix,
                // photo-id prefix), the next fills %6 with k and the last fills %7 with the
                // extension.
                const QString name =
                    fileName(QStringLiteral("%1_%2_%3_%4_%5_%6%7")
                                 .arg(format::compactDate(report->date), safe(work.sourceSite), safe(report->worker),
                                      safe(firstChars(report->id, 8)), safe(firstChars(photo.id, 8)))
                                 .arg(k)
                                 .arg(extension));
                // Each photo's bytes are held in memory until encodeZip has written the archive.
                entries.push_back({name, fileio::readFile(file)});
            }
        }
    }
    return encodeZip(entries);
}

void Exporter::writePhotoZip(const QString& path, const Store& store, const RecordList<Report>& reports,
                             const std::optional<QString>& siteId) {
    replaceFile(path, photoZip(store, reports, siteId));
}

// ---- Bundle --------------------------------------------------------------------------------------

QString Exporter::bundle(const Store& store, const Site& site, const QString& folder, const DateTime& start,
                         const DateTime& end) {
    // Only the calendar days of start and end count; their times of day are dropped.
    const QDate first = start.date(), last = end.date();
    // The folder is named "{site}_{yyyy}-{MM}" from the start's year and zero-padded month, so
    // month 6 gives "06".
    const QString base = QDir::cleanPath(QDir(folder).filePath(fileName(
        safe(site.name) + QStringLiteral("_%1-%2").arg(first.year()).arg(first.month(), 2, 10, QLatin1Char('0')))));
    QString target = base;
    // Tries "_2", "_3" and so on after the base until no file or folder of that name exists.
    for (int n = 2; fileio::exists(target); ++n) target = base + QStringLiteral("_%1").arg(n);
    try {
        writeBundle(store, site, target, first, last);
    } catch (...) {
        // Half a bundle would pass for a whole one; the folder is new, so nothing else goes with it.
        try {
            // A failure to remove is only logged, so the caller still receives the original
            // exception.
            fileio::removeTree(target);
        } catch (const std::exception& e) {
            qWarning("cannot remove the unfinished bundle %s: %s", qUtf8Printable(target),
                     qUtf8Printable(errorMessage(e)));
        }
        // Rethrows the error from writeBundle, not any error from the removal.
        throw;
    }
    return target;
}

void Exporter::writeBundle(const Store& store, const Site& site, const QString& target, const QDate& first,
                           const QDate& last) {
    const QString pdfFolder = target + QStringLiteral("/PDF");
    const QString csvFolder = target + QStringLiteral("/CSV");
    const QString photoFolder = target + QStringLiteral("/Photos");
    // The three subfolders are made before anything is written into them.
    for (const QString& f : {pdfFolder, csvFolder, photoFolder}) fileio::makeDirs(f);

    // A report is taken when its day lies from first to last inclusive and at least one of its
    // blocks is at the site; the break keeps it from being added once per block.
    RecordList<Report> selected;
    for (const auto& report : store.data.reports) {
        const QDate day = report->date.date();
        if (day < first || day > last) continue;
        for (const Work& work : report->works) {
            if (work.siteId == site.id) {
                selected.push_back(report);
                break;
            }
        }
    }

    for (const auto& report : selected) {
        // PDF names are "{date}_{worker}_{first 8 characters of the id}.pdf".
        const QString name = fileName(
            QStringLiteral("%1_%2_%3.pdf")
                .arg(format::compactDate(report->date), safe(report->worker), safe(firstChars(report->id, 8))));
        ReportPdfService::write(pdfFolder + QLatin1Char('/') + name, store, *report);
    }
    // The CSV is limited to the site's blocks, even though the selected reports may have blocks at
    // other sites.
    writeCsv(csvFolder + QStringLiteral("/日報台帳.csv"), store, selected, site.id);

    // The photos are packed first and then unpacked into Photos, so the files there carry exactly
    // the entry names that photoZip built.
    const QString zipPath = target + QStringLiteral("/photos.zip");
    writePhotoZip(zipPath, store, selected, site.id);
    const QDir photos(photoFolder);
    readZip(fileio::readFile(zipPath), [&](const QString& name, const std::string& bytes) {
        // The names are made from file-safe texts; still, nothing may land outside the Photos folder.
        const QString path = QDir::cleanPath(photos.filePath(name));
        // A name with a path separator, "." or "..", or whose cleaned path lands in a folder other
        // than Photos, stops the export with FormatError.
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".") ||
            name == QLatin1String("..") || QFileInfo(path).absolutePath() != photos.absolutePath())
            throw FormatError(QStringLiteral("写真の名前が不正なため出力できません: %1").arg(name));
        fileio::writeFile(path, bytes, true);
    });
    // The temporary archive goes only after every photo has been written; if unpacking throws,
    // bundle removes the whole folder instead.
    fileio::removeFile(zipPath);
}

// ---- Contractor ledger CSV -----------------------------------------------------------------------

QString Exporter::contractorLedgerCsv(const ContractorLedgerResult& result) {
    // Shown wherever a cost cannot be given yet.
    const QString pending = QStringLiteral("算出未完了");
    QStringList lines;
    // The layout is a title row, a period row, a blank row, the per-contractor summary, another
    // blank row and then one row per detail entry.
    lines << csvLine({QStringLiteral("外注先別 稼働・支払予定台帳")});
    lines << csvLine({QStringLiteral("期間"), format::date(result.range.startDate()) + QStringLiteral("〜") +
                                                  format::date(result.range.endDate())});
    lines << csvLine({});
    // Later columns ("確認", then the minutes behind the man-days) come after the earlier ones, so that
    // those keep their places.
    lines << csvLine({QStringLiteral("外注先"), QStringLiteral("出勤日数"), QStringLiteral("延べ人数"),
                      QStringLiteral("合計人工"), QStringLiteral("支払予定額"), QStringLiteral("確認"),
                      QStringLiteral("作業時間（分）")});
    for (const auto& g : result.groups) {
        // projectedCost gives no value when the cost is not known, and the row then shows the
        // pending text.
        const auto cost = g.projectedCost();
        const PossibleDuplicates duplicates = g.possibleDuplicates();
        // The check column stays empty unless the group reports any possible duplicate.
        lines << csvLine({csvText(g.name), QString::number(g.attendanceDays()), QString::number(g.extendedPeople()),
                          format::fixed(g.totalLabor(), 2), cost ? QString::number(*cost) : pending,
                          duplicates.any() ? possibleDuplicatesText(duplicates) : QString(),
                          QString::number(g.totalMinutes())});
    }
    lines << csvLine({});
    lines << csvLine({QStringLiteral("日付"), QStringLiteral("外注先"), QStringLiteral("人物"), QStringLiteral("現場"),
                      QStringLiteral("人工"), QStringLiteral("適用単価"), QStringLiteral("支払予定額"),
                      QStringLiteral("Report ID"), QStringLiteral("Work ID"), QStringLiteral("確認"),
                      QStringLiteral("作業時間（分）")});
    for (const auto& d : result.details) {
        // The rate is the companion's applied rate; a missing one shows "未設定".
        const auto rate = d.companion->appliedRate;
        const auto cost = d.projectedCost();
        // Report and work ids are written as they are, without csvText, unlike the names and site.
        lines << csvLine({format::date(d.date()), csvText(d.contractor()), csvText(d.personName), csvText(d.siteName),
                          format::fixed(d.labor(), 2), rate ? QString::number(*rate) : QStringLiteral("未設定"),
                          cost ? QString::number(*cost) : pending, d.report->id, d.work->id,
                          d.possibleDuplicate ? possibleDuplicateMark() : QString(), QString::number(d.minutes())});
    }
    return withBom(lines);
}

void Exporter::writeContractorLedgerCsv(const QString& path, const ContractorLedgerResult& result) {
    replaceFile(path, contractorLedgerCsv(result).toStdString());
}

}  // namespace kobarun
