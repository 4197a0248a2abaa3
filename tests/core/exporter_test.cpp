/*
 * Checks Exporter's building blocks, which make names Windows accepts, name periods, and quote CSV
 * fields while defusing formula text, and then the outputs built from a store: the ledger CSV,
 * photo ZIP archives and the per-site bundle folder. parseCsv and readZipFile read those outputs
 * back on their own, so tests compare parsed fields and stored bytes rather than raw text.
 * ExporterFixture adds a companion-detail builder to OutputFixture's store, root folder and report
 * and photo helpers. A final test makes a rename fail to show the old file survives.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>

#include "core/output/exporter.h"
#include "core/output/pdf_service.h"
#include "output_fixture.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// The byte order mark as one character; Exporter::csv begins with it, and the written file begins
// with its UTF-8 bytes EF BB BF.
const QString kBom = QString(QChar(0xFEFF));
// Twenty quoted column names and no line end: an empty list gives exactly this after the mark.
const QString kHeader = QStringLiteral(
    "\"日付\",\"社員\",\"現場\",\"作業内容\",\"人工\",\"人工代\",\"受信日時\",\"本人人工\",\"自社同行人工\","
    "\"応援人工\","
    "\"その他人工\",\"総人工\",\"自社人工代\",\"応援人工代\",\"合計人工代\","
    // The minutes behind the man-days, after the columns that readers knew before.
    "\"作業時間（分）\",\"自社同行（分）\",\"応援（分）\",\"その他（分）\",\"総時間（分）\"");

// Splits CSV text (every field quoted) into records of fields, honouring quotes across line breaks.
std::vector<QStringList> parseCsv(const QString& text) {
    // Callers pass the text without its leading byte order mark.
    std::vector<QStringList> records;
    QStringList fields;
    QString field;
    // `any` says whether the current line has opened a quote, so a blank last line adds an empty
    // record rather than one holding an empty field.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            if (any) fields << field;
            records.push_back(fields);
            fields.clear();
            field.clear();
            any = false;
            ++i;
        } else {
            field += c;
        }
    }
    // The last record is pushed even without a closing CRLF, since the exporter writes none; a
    // text ending in CRLF would add an empty record.
    if (any) fields << field;
    records.push_back(fields);
    return records;
}

// One archive entry: its name, uncompressed bytes and compression method.
struct ZipRead {
    QString name;
    std::string bytes;
    zip_uint16_t method;
};

std::vector<ZipRead> readZipFile(const QString& path) {
    std::vector<ZipRead> out;
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged archive
    // fails here.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    // On failure the list is empty, and the callers' entry counts then fail.
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT, &st);
        // The buffer is sized from the entry's uncompressed size and filled in one read.
        std::string bytes(std::size_t(st.size), '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        out.push_back({QString::fromUtf8(st.name), bytes, st.comp_method});
    }
    // Closes without writing anything back to the archive.
    zip_discard(archive);
    return out;
}

}  // namespace

// The nine characters Windows forbids in names, and control characters, each become one '_', while
// spaces and dots stay as they are.
TEST(ExporterTest, SafeReplacesTheNineCharactersAndControlCharacters) {
    EXPECT_EQ(Exporter::safe(QStringLiteral("a\\b/c:d*e?f\"g<h>i|j")), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(Exporter::safe(QStringLiteral("  山田 太郎. ")), "  山田 太郎. ");
    EXPECT_EQ(Exporter::safe(QString()), "");
    // LF, tab, CR, 0x01, DEL, U+0085 and U+009F each become '_': one between the names, then six
    // at the end.
    EXPECT_EQ(Exporter::safe(QStringLiteral("山田\n太郎\t\r\x01") + QChar(0x7F) + QChar(0x85) + QChar(0x9F)),
              "山田_太郎______");
    // Characters that only look special stay.
    EXPECT_EQ(Exporter::safe(QStringLiteral("　港南・第２工区（A）")), "　港南・第２工区（A）");
}

// Device names, in any case and judged on the part before the first dot, get '_' after them, as
// Nul.tar.gz gives Nul_.tar.gz; COM10, CONSOLE and XCON are not device names. Trailing dots and
// spaces become '_', and an empty name becomes "_".
TEST(ExporterTest, FileNamesAvoidWhatWindowsRefuses) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"20250405_山田_太郎.pdf", "20250405_山田_太郎.pdf"},
        {"現場\n一\t二.pdf", "現場_一_二.pdf"},
        {"CON", "CON_"},
        {"con.txt", "con_.txt"},
        {"Nul.tar.gz", "Nul_.tar.gz"},
        {"AUX .pdf", "AUX_ .pdf"},
        {"prn", "prn_"},
        {"COM1", "COM1_"},
        {"lpt9.zip", "lpt9_.zip"},
        {"COM0", "COM0_"},
        {"LPT²", "LPT²_"},
        {"COM10", "COM10"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"CON_2025-04", "CON_2025-04"},
        {"XCON.txt", "XCON.txt"},
        {"現場. ", "現場__"},
        {"abc...", "abc___"},
        {"CON.", "CON_"},
        {" 先頭の空白", " 先頭の空白"},
        {"", "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exporter::fileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
}

// A whole calendar month gives yyyy-MM, a whole year gives yyyy, and one day gives its date; any
// other range gives both dates joined by '_'. February 1 to 29, 2024 is a whole month because 2024
// is a leap year.
TEST(ExporterTest, PeriodNamesForFileNames) {
    const struct {
        QDate start, end;
        const char* expected;
    } cases[] = {
        {QDate(2025, 6, 1), QDate(2025, 6, 30), "2025-06"},
        {QDate(2024, 2, 1), QDate(2024, 2, 29), "2024-02"},
        {QDate(2025, 2, 1), QDate(2025, 2, 28), "2025-02"},
        {QDate(2025, 12, 1), QDate(2025, 12, 31), "2025-12"},
        {QDate(2025, 1, 1), QDate(2025, 12, 31), "2025"},
        {QDate(2025, 6, 1), QDate(2025, 7, 15), "2025-06-01_2025-07-15"},
        {QDate(2025, 6, 1), QDate(2025, 6, 29), "2025-06-01_2025-06-29"},  // not the whole month
        {QDate(2025, 6, 2), QDate(2025, 7, 1), "2025-06-02_2025-07-01"},   // a month's length, not a month
        {QDate(2025, 1, 1), QDate(2025, 1, 31), "2025-01"},                // January is a month, not the year
        {QDate(2024, 1, 1), QDate(2025, 12, 31), "2024-01-01_2025-12-31"},
        {QDate(2025, 6, 5), QDate(2025, 6, 5), "2025-06-05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exporter::periodName(LedgerDateRange(c.start, c.end)), QString::fromUtf8(c.expected)) << c.expected;
}

// csvLine quotes every field, doubling inner quotes and keeping commas and CRLF inside; an empty
// list gives an empty line. csvText puts an apostrophe before text that starts with =, + or @, and
// leaves a lone "-" and an '=' in mid-text as they are.
TEST(ExporterTest, CsvFieldsAreQuotedAndFormulaTextIsDefused) {
    EXPECT_EQ(Exporter::csvLine({QStringLiteral("a\"b"), QStringLiteral("c,d"), QStringLiteral("e\r\nf"), QString()}),
              "\"a\"\"b\",\"c,d\",\"e\r\nf\",\"\"");
    EXPECT_EQ(Exporter::csvLine({}), "");
    EXPECT_EQ(Exporter::csvText(QStringLiteral("=HYPERLINK(\"x\")")), "'=HYPERLINK(\"x\")");
    EXPECT_EQ(Exporter::csvText(QStringLiteral("+81")), "'+81");
    EXPECT_EQ(Exporter::csvText(QStringLiteral("@SUM(A1)")), "'@SUM(A1)");
    EXPECT_EQ(Exporter::csvText(QStringLiteral("-")), "-");
    EXPECT_EQ(Exporter::csvText(QStringLiteral("配線 = 完了")), "配線 = 完了");
}

class ExporterFixture : public OutputFixture {
protected:
    // A companion with its minutes, an optional rate (nullopt means no rate set) and an optional
    // employee.
    static CompanionDetail companion(CompanionType type, std::int64_t minutes, std::optional<std::int64_t> rate,
                                     std::optional<QString> employeeId = std::nullopt) {
        CompanionDetail c;
        c.type = type;
        c.workMinutes = minutes;
        c.appliedRate = rate;
        c.employeeId = std::move(employeeId);
        return c;
    }
};

// An empty list still gives the mark and the header, and the written file holds the same with the
// mark as UTF-8 bytes.
TEST_F(ExporterFixture, EmptyListGivesBomAndHeaderOnly) {
    EXPECT_EQ(Exporter::csv(store, {}), kBom + kHeader);
    const QString path = root.file(QStringLiteral("台帳.csv"));
    Exporter::writeCsv(path, store, {});
    EXPECT_EQ(root.read(QStringLiteral("台帳.csv")), "\xEF\xBB\xBF" + kHeader.toStdString());
}

TEST_F(ExporterFixture, CsvLinesPerWorkBlock) {
    auto employee = std::make_shared<Employee>(QStringLiteral("e1"), QStringLiteral("山田 太郎（社員）"),
                                               DateTime::local(2024, 1, 1));
    store.data.employees.push_back(employee);
    addSite(QStringLiteral("s1"), QStringLiteral("駅前ビル"));

    auto r1 = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5, 8), QStringLiteral("山田"));
    r1->employeeId = QStringLiteral("e1");
    r1->appliedRate = 18000;
    r1->receivedAt = DateTime::local(2025, 4, 5, 19, 7, 30);
    Work a = makeWork(QStringLiteral("a"), QStringLiteral("駅前"), QStringLiteral("足場 \"南側\", 組立\n養生"),
                      QStringLiteral("s1"));
    // The block ends at 1050, and the test's own count for it is 510 minutes.
    a.end = 1050;  // 510 minutes
    a.companionDetails = {companion(CompanionType::employee, 480, 12000, QStringLiteral("e9")),
                          companion(CompanionType::externalSupport, 240, 20000),
                          companion(CompanionType::other, 120, std::nullopt)};
    r1->works.push_back(a);
    Work b = makeWork(QStringLiteral("b"), QStringLiteral("倉庫"), QStringLiteral("=1+1"));
    b.companionDetails = {companion(CompanionType::externalSupport, 480, std::nullopt)};
    r1->works.push_back(b);

    // No rate for the reporter: his cost stays empty, the companions' still count.
    auto r2 = addReport(QStringLiteral("r2"), DateTime::local(2025, 4, 6, 8), QStringLiteral("佐藤"));
    Work c = makeWork(QStringLiteral("c"), QStringLiteral("倉庫"));
    c.companionDetails = {companion(CompanionType::employee, 240, 16000, QStringLiteral("e8"))};
    r2->works.push_back(c);

    const QString text = Exporter::csv(store, store.data.reports);
    ASSERT_TRUE(text.startsWith(kBom + kHeader + QStringLiteral("\r\n")));
    // Records are separated by CRLF, with none after the last.
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n")));
    const auto records = parseCsv(text.mid(1));
    ASSERT_EQ(records.size(), 4u);
    // With 480 minutes to a day, 510 minutes is 1.0625 → 1.06 man-days, costing 18000 × 510 / 480
    // = 19125. Companions: 480 min → 1.00 at 12000, 240 → 0.50 at 20000 = 10000, and 120 → 0.25
    // with no rate. The total is 1350 min → 2.81; own cost is 19125 + 12000 = 31125, support is
    // 10000, and the sum is 41125.
    const QStringList expectA = {"2025/04/05",
                                 "山田 太郎（社員）",
                                 "駅前ビル",
                                 "足場 \"南側\", 組立\n養生",
                                 "1.06",
                                 "19125",
                                 "2025/04/05 19:07",
                                 "1.06",
                                 "1.00",
                                 "0.50",
                                 "0.25",
                                 "2.81",
                                 "31125",
                                 "10000",
                                 "41125",
                                 "510",
                                 "480",
                                 "240",
                                 "120",
                                 "1350"};
    EXPECT_EQ(records[1], expectA);
    // The support companion has no rate, so the support and total costs show 単価未設定 instead of a
    // number, while own cost is still 18000; the formula-like text gets its apostrophe.
    const QStringList expectB = {"2025/04/05",
                                 "山田 太郎（社員）",
                                 "倉庫",
                                 "'=1+1",
                                 "1.00",
                                 "18000",
                                 "2025/04/05 19:07",
                                 "1.00",
                                 "0.00",
                                 "1.00",
                                 "0.00",
                                 "2.00",
                                 "18000",
                                 "単価未設定",
                                 "単価未設定",
                                 "480",
                                 "0",
                                 "480",
                                 "0",
                                 "960"};
    EXPECT_EQ(records[2], expectB);
    // The reporter has no rate, so his cost is empty; the employee companion's 240 minutes at
    // 16000 give 0.50 × 16000 = 8000 as own cost and total.
    const QStringList expectC = {"2025/04/06", "佐藤", "倉庫", "",     "1.00", "",     "2025/04/06 18:00",
                                 "1.00",       "0.50", "0.00", "0.00", "1.50", "8000", "0",
                                 "8000",       "480",  "240",  "0",    "0",    "720"};
    EXPECT_EQ(records[3], expectC);

    // Restricted to one site, only the linked block remains.
    const auto site = parseCsv(Exporter::csv(store, store.data.reports, QStringLiteral("s1")).mid(1));
    ASSERT_EQ(site.size(), 2u);
    EXPECT_EQ(site[1][3], "足場 \"南側\", 組立\n養生");
}

TEST_F(ExporterFixture, CsvWithoutAPositiveBasis) {
    // With no positive basis every man-day figure is 0.00, the reporter's cost is empty and the
    // cost columns are 0, while the minute columns keep 480, 0, 480, 0 and 960.
    store.data.laborMinutesPerDay = 0;
    auto r = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5), QStringLiteral("山田"));
    r->appliedRate = 18000;
    Work w = makeWork(QStringLiteral("w"), QStringLiteral("現場"));
    w.companionDetails = {companion(CompanionType::externalSupport, 480, 20000)};
    r->works.push_back(w);
    const auto records = parseCsv(Exporter::csv(store, store.data.reports).mid(1));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].mid(4, 2), (QStringList{"0.00", ""}));
    EXPECT_EQ(records[1].mid(7),
              (QStringList{"0.00", "0.00", "0.00", "0.00", "0.00", "0", "0", "0", "480", "0", "480", "0", "960"}));
}

// Names join the date, the block's name made safe, the reporter, the first eight characters of the
// report and photo ids, the photo's position in its block and the lower-cased extension. The
// missing second photo is skipped but keeps its place, so the entries end in _1 and _3.
TEST_F(ExporterFixture, PhotoZipNamesAndMissingPhotos) {
    auto r = addReport(QStringLiteral("0a1b2c3d-aaaa-4bbb-8ccc-123456789012"), DateTime::local(2025, 4, 5),
                       QStringLiteral("山田/太郎"));
    Work w = makeWork(QStringLiteral("w1"), QStringLiteral("駅前:北"), QString(), QStringLiteral("s1"));
    addPhoto(*r, w, QStringLiteral("ffffeeee-dddd-4ccc-8bbb-aaaaaaaaaaaa"));
    addPhoto(*r, w, QStringLiteral("missing-photo-id"), QString(), false);
    addPhoto(*r, w, QStringLiteral("p3"), QString(), true, 64, 48, QStringLiteral(".JPEG"));
    r->works.push_back(w);
    Work other = makeWork(QStringLiteral("w2"), QStringLiteral("倉庫"));
    addPhoto(*r, other, QStringLiteral("elsewhere"));
    r->works.push_back(other);

    const QString path = root.file(QStringLiteral("写真.zip"));
    Exporter::writePhotoZip(path, store, store.data.reports, QStringLiteral("s1"));
    const auto entries = readZipFile(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "20250405_駅前_北_山田_太郎_0a1b2c3d_ffffeeee_1.jpg");
    EXPECT_EQ(entries[1].name, "20250405_駅前_北_山田_太郎_0a1b2c3d_p3_3.jpeg");
    EXPECT_EQ(entries[0].bytes, root.read(w.photos[0].path));
    EXPECT_EQ(entries[1].bytes, root.read(w.photos[2].path));
    for (const auto& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE);

    // Without a site every block counts.
    Exporter::writePhotoZip(path, store, store.data.reports);
    EXPECT_EQ(readZipFile(path).size(), 3u);
    // Nothing at all: still an archive, an empty one.
    Exporter::writePhotoZip(path, store, {});
    EXPECT_TRUE(readZipFile(path).empty());
}

// A photo path that climbs out of the data root stops the archive with FormatError, and no output
// file is left behind.
TEST_F(ExporterFixture, PhotoZipRefusesPathsOutsideTheDataRoot) {
    auto r = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5), QStringLiteral("山田"));
    Work w = makeWork(QStringLiteral("w1"), QStringLiteral("現場"));
    Photo p;
    p.id = QStringLiteral("p1");
    p.path = QStringLiteral("photos/../../secret.jpg");
    w.photos.push_back(p);
    r->works.push_back(w);
    const QString path = root.file(QStringLiteral("out.zip"));
    try {
        Exporter::writePhotoZip(path, store, store.data.reports);
        FAIL() << "no error";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "写真参照が管理領域外を指しています");
    }
    EXPECT_FALSE(fileio::exists(path));
}

// Reports from 23:59:59.5 on the last day are still included even though the end time given is
// 09:00, while the reports before, after and at another site are left out. A second bundle for the
// same period gets _2 instead of overwriting the first. The PDF holds the whole report, both
// blocks, but the CSV and Photos hold only the site's block.
TEST_F(ExporterFixture, BundleFoldersAndTheirContent) {
    SKIP_WITHOUT_TOOL("pdftotext");
    addSite(QStringLiteral("s1"), QStringLiteral("A/B棟"));
    auto inPeriod = addReport(QStringLiteral("12345678-aaaa-4bbb-8ccc-000000000001"),
                              DateTime::local(2025, 4, 30, 23, 59, 59, 500000), QStringLiteral("山田"));
    Work here =
        makeWork(QStringLiteral("w1"), QStringLiteral("A棟"), QStringLiteral("現場での作業"), QStringLiteral("s1"));
    addPhoto(*inPeriod, here, QStringLiteral("here-photo"));
    inPeriod->works.push_back(here);
    Work elsewhere = makeWork(QStringLiteral("w2"), QStringLiteral("別現場"), QStringLiteral("よその作業"));
    addPhoto(*inPeriod, elsewhere, QStringLiteral("away-photo"));
    inPeriod->works.push_back(elsewhere);
    auto before = addReport(QStringLiteral("r-before"), DateTime::local(2025, 3, 31, 23), QStringLiteral("佐藤"));
    before->works.push_back(makeWork(QStringLiteral("w3"), QStringLiteral("A棟"), QString(), QStringLiteral("s1")));
    auto after = addReport(QStringLiteral("r-after"), DateTime::local(2025, 5, 1), QStringLiteral("佐藤"));
    after->works.push_back(makeWork(QStringLiteral("w4"), QStringLiteral("A棟"), QString(), QStringLiteral("s1")));
    auto otherSite = addReport(QStringLiteral("r-other"), DateTime::local(2025, 4, 10), QStringLiteral("鈴木"));
    otherSite->works.push_back(makeWork(QStringLiteral("w5"), QStringLiteral("A棟")));

    const QString out = root.file(QStringLiteral("出力"));
    fileio::makeDirs(out);
    const Site& site = *store.data.sites[0];
    const QString first =
        Exporter::bundle(store, site, out, DateTime::local(2025, 4, 1), DateTime::local(2025, 4, 30, 9));
    EXPECT_EQ(first, out + QStringLiteral("/A_B棟_2025-04"));
    const QString second =
        Exporter::bundle(store, site, out, DateTime::local(2025, 4, 1), DateTime::local(2025, 4, 30));
    EXPECT_EQ(second, out + QStringLiteral("/A_B棟_2025-04_2"));
    EXPECT_EQ(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"A_B棟_2025-04", "A_B棟_2025-04_2"}));

    EXPECT_EQ(QDir(first).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"CSV", "PDF", "Photos"}));
    EXPECT_EQ(QDir(first + QStringLiteral("/PDF")).entryList(QDir::Files), QStringList{"20250430_山田_12345678.pdf"});
    const PdfFile pdf(fileio::readFile(first + QStringLiteral("/PDF/20250430_山田_12345678.pdf")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("現場での作業")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("よその作業")));

    const std::string csvBytes = fileio::readFile(first + QStringLiteral("/CSV/日報台帳.csv"));
    ASSERT_EQ(csvBytes.substr(0, 3), "\xEF\xBB\xBF");
    const auto csv = parseCsv(QString::fromUtf8(csvBytes.substr(3)));
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1][3], "現場での作業");

    EXPECT_EQ(QDir(first + QStringLiteral("/Photos")).entryList(QDir::Files),
              QStringList{"20250430_A棟_山田_12345678_here-pho_1.jpg"});
    EXPECT_EQ(fileio::readFile(first + QStringLiteral("/Photos/20250430_A棟_山田_12345678_here-pho_1.jpg")),
              root.read(here.photos[0].path));
    // Photos are copied as single files into the folder, not packed into an archive.
    EXPECT_FALSE(fileio::exists(first + QStringLiteral("/photos.zip")));
}

// Names typed on a phone may hold line feeds and tabs, or be a name Windows keeps for a device: every
// folder, file and ZIP entry made from them must still be one that Windows can create.
TEST_F(ExporterFixture, ControlCharactersAndDeviceNamesNeverReachFileNames) {
    // NUL before a dot gets '_' and the tab becomes '_', which gives NUL_._本町; CRLF in the block
    // name becomes two '_'.
    addSite(QStringLiteral("s1"), QStringLiteral("NUL.\t本町"));
    auto r = addReport(QStringLiteral("12345678-aaaa-4bbb-8ccc-000000000001"), DateTime::local(2025, 4, 10),
                       QStringLiteral("山田\n太郎\t"));
    Work w = makeWork(QStringLiteral("w1"), QStringLiteral("駅前\r\n北口"), QString(), QStringLiteral("s1"));
    addPhoto(*r, w, QStringLiteral("p1"));
    r->works.push_back(w);

    const QString zipPath = root.file(QStringLiteral("写真.zip"));
    Exporter::writePhotoZip(zipPath, store, store.data.reports);
    const auto entries = readZipFile(zipPath);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "20250410_駅前__北口_山田_太郎__12345678_p1_1.jpg");

    const QString out = root.file(QStringLiteral("出力"));
    fileio::makeDirs(out);
    const QString bundle =
        Exporter::bundle(store, *store.data.sites[0], out, DateTime::local(2025, 4, 1), DateTime::local(2025, 4, 30));
    EXPECT_EQ(bundle, out + QStringLiteral("/NUL_._本町_2025-04"));
    EXPECT_EQ(QDir(bundle + QStringLiteral("/PDF")).entryList(QDir::Files),
              QStringList{"20250410_山田_太郎__12345678.pdf"});
    EXPECT_EQ(QDir(bundle + QStringLiteral("/Photos")).entryList(QDir::Files),
              QStringList{"20250410_駅前__北口_山田_太郎__12345678_p1_1.jpg"});
}

TEST_F(ExporterFixture, ReplaceFileKeepsTheOldFileWhenWritingFails) {
    const QString path = root.file(QStringLiteral("keep.csv"));
    fileio::writeFile(path, "old", false);
    // Throwing on rename fails replaceFile after its temporary file has been written.
    fileio::setFaultInjectorForTesting([](fileio::Op op, const QString&) {
        if (op == fileio::Op::rename) throw FileError(QStringLiteral("書き込めません"));
    });
    EXPECT_THROW(Exporter::replaceFile(path, "new"), FileError);
    // The empty function removes the injector so that later file operations run normally.
    fileio::setFaultInjectorForTesting({});
    EXPECT_EQ(fileio::readFile(path), "old");
    // The failed replace leaves no temporary file beside the target.
    EXPECT_FALSE(fileio::exists(path + QStringLiteral(".kobarun-tmp")));
    Exporter::replaceFile(path, "new");
    EXPECT_EQ(fileio::readFile(path), "new");
}
