/*
 * Checks the text that the CSV exporter and the PDF builder make from a contractor ledger result.
 * The fixture holds one company "c1" with two people in it (s1, s2) and one person without a
 * company (s3), whose name has double quotes in it. addEntry adds one report per entry, with one
 * work and one external-support companion. calc runs ContractorLedger::calculate over February
 * 2025 by default, and each test passes the result to Exporter::contractorLedgerCsv or
 * ContractorLedgerPdfService::build. The PDF checks read the text through pdftotext, so they skip
 * or stop early when that tool is missing.
 */
#include <gtest/gtest.h>

#include "core/model/format.h"
#include "core/output/contractor_ledger_pdf.h"
#include "core/output/exporter.h"
#include "output_support.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Data for a ledger: a company with two people, one person on his own, and many entries when asked.
class LedgerOutputTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so every helper appends to this store and calc reads it as
    // it stands.
    Data data;

    void SetUp() override {
        // The company is stored before the people so that s1 and s2 can name "c1" as their
        // company.
        auto company = std::make_shared<ExternalSupportCompany>();
        company->id = QStringLiteral("c1");
        company->name = QStringLiteral("田中工業");
        company->createdAt = DateTime::local(2024, 1, 1);
        data.externalSupportCompanies.push_back(company);
        addSupport(QStringLiteral("s1"), QStringLiteral("一郎"), QStringLiteral("c1"));
        addSupport(QStringLiteral("s2"), QStringLiteral("二郎"), QStringLiteral("c1"));
        // s3 has no company, so the expected output uses its own name as the contractor, and its
        // quotes show how the CSV doubles them.
        addSupport(QStringLiteral("s3"), QStringLiteral("三郎 \"サブ\""), std::nullopt);
    }
    void addSupport(const QString& id, const QString& name, std::optional<QString> company) {
        auto s = std::make_shared<ExternalSupport>(id, name, QString(), DateTime::local(2024, 1, 1));
        s->companyId = std::move(company);
        data.externalSupports.push_back(s);
    }
    // The report id becomes the work id with "-w" added ("r1" gives "r1-w"), which the CSV lists
    // as the Work ID. A rate of nullopt means no rate is set.
    void addEntry(const QString& reportId, const DateTime& date, const QString& supportId, std::int64_t minutes,
                  std::optional<std::int64_t> rate, const QString& site = QStringLiteral("駅前ビル")) {
        auto r = std::make_shared<Report>();
        r->id = reportId;
        r->date = date;
        Work w;
        w.id = reportId + QStringLiteral("-w");
        w.sourceSite = site;
        CompanionDetail c;
        c.type = CompanionType::externalSupport;
        c.externalSupportId = supportId;
        c.workMinutes = minutes;
        c.appliedRate = rate;
        w.companionDetails.push_back(c);
        r->works.push_back(w);
        data.reports.push_back(r);
    }
    // The default period is all of February 2025, and the fixture's entries fall inside it.
    ContractorLedgerResult calc(const QDate& from = QDate(2025, 2, 1), const QDate& to = QDate(2025, 2, 28)) {
        return ContractorLedger::calculate(data, LedgerDateRange(from, to));
    }
};

}  // namespace

// Trace: r1 is 480 min at 18000, so 1.00 man-day and 18000. r3 is 480 min at 2469134, so 2469134.
// The company totals 2487134, 960 min and 2.00. r2 is 240 min with no rate, so 0.50, "未設定" and
// "算出未完了".
TEST_F(LedgerOutputTest, CsvHasBothTablesInOrder) {
    addEntry(QStringLiteral("r1"), DateTime::local(2025, 2, 3, 8), QStringLiteral("s1"), 480, 18000);
    addEntry(QStringLiteral("r2"), DateTime::local(2025, 2, 3, 9), QStringLiteral("s3"), 240, std::nullopt,
             QStringLiteral("=倉庫"));
    // 1234567 × 2 = 2469134, which is big enough to check that no thousands separators appear in
    // the CSV.
    addEntry(QStringLiteral("r3"), DateTime::local(2025, 2, 4, 8), QStringLiteral("s2"), 480, 1234567 * 2);
    const QString csv = Exporter::contractorLedgerCsv(calc());
    // The expected text starts with a BOM, ends each line with CRLF and has no CRLF after the last
    // row. Every field is quoted, and the site "=倉庫" comes out with a leading apostrophe.
    const QString expected =
        QString(QChar(0xFEFF)) +
        QStringLiteral(
            "\"外注先別 稼働・支払予定台帳\"\r\n"
            "\"期間\",\"2025/02/01〜2025/02/28\"\r\n"
            "\r\n"
            "\"外注先\",\"出勤日数\",\"延べ人数\",\"合計人工\",\"支払予定額\",\"確認\",\"作業時間（分）\"\r\n"
            "\"三郎 \"\"サブ\"\"\",\"1\",\"1\",\"0.50\",\"算出未完了\",\"\",\"240\"\r\n"
            "\"田中工業\",\"2\",\"2\",\"2.00\",\"2487134\",\"\",\"960\"\r\n"
            "\r\n"
            "\"日付\",\"外注先\",\"人物\",\"現場\",\"人工\",\"適用単価\",\"支払予定額\",\"Report ID\",\"Work "
            "ID\",\"確認\",\"作業時間（分）\"\r\n"
            "\"2025/02/03\",\"田中工業\",\"一郎\",\"駅前ビル\",\"1.00\",\"18000\",\"18000\",\"r1\",\"r1-w\",\"\","
            "\"480\"\r\n"
            "\"2025/02/03\",\"三郎 \"\"サブ\"\"\",\"三郎 "
            "\"\"サブ\"\"\",\"'=倉庫\",\"0.50\",\"未設定\",\"算出未完了\",\"r2\",\"r2-w\",\"\",\"240\"\r\n"
            "\"2025/02/04\",\"田中工業\",\"二郎\",\"駅前ビル\",\"1.00\",\"2469134\",\"2469134\",\"r3\",\"r3-w\",\"\","
            "\"480\"");
    EXPECT_EQ(csv, expected);
}

// With no entries there are six lines (title, period, blank, summary header, blank, detail
// header), so five CRLF separators.
TEST_F(LedgerOutputTest, EmptyCsvEndsAfterTheSecondHeader) {
    const QString csv = Exporter::contractorLedgerCsv(calc());
    EXPECT_TRUE(csv.endsWith(QStringLiteral("\"Report ID\",\"Work ID\",\"確認\",\"作業時間（分）\"")));
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("外注先台帳.csv"));
    Exporter::writeContractorLedgerCsv(path, calc());
    // The file's bytes must equal the UTF-8 of the returned string, and they begin with the BOM's
    // three bytes.
    EXPECT_EQ(fileio::readFile(path), csv.toStdString());
    EXPECT_EQ(fileio::readFile(path).substr(0, 3), "\xEF\xBB\xBF");
}

// Two team mates naming the same helper on one day at one site: both entries are paid and listed, the later
// one is marked, and the summary says how many and how much.
TEST_F(LedgerOutputTest, PossibleDoublePaymentsAreMarkedInBothOutputs) {
    // r1 and r2 are the same person on the same day at the same site in two reports. The later
    // one, r2 (17:00), is the one marked.
    addEntry(QStringLiteral("r1"), DateTime::local(2025, 2, 3, 8), QStringLiteral("s1"), 480, 18000);
    addEntry(QStringLiteral("r2"), DateTime::local(2025, 2, 3, 17), QStringLiteral("s1"), 480, 18000);
    addEntry(QStringLiteral("r3"), DateTime::local(2025, 2, 3, 9), QStringLiteral("s3"), 240, 20000);
    const ContractorLedgerResult result = calc();

    // The 11 lines are four heading lines, two summary rows, a blank line, the detail header and
    // three entries.
    const QStringList lines = Exporter::contractorLedgerCsv(result).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 11);
    // 田中工業 counts one day and one person, because s1 counts once that day, but pays both entries:
    // 2 × 18000 = 36000, of which 18000 may be paid twice.
    EXPECT_EQ(lines[5],
              "\"田中工業\",\"1\",\"1\",\"2.00\",\"36000\",\"同日・同現場の重複の可能性 1件（¥18,000）\",\"960\"");
    // s3 works 240 min at 20000: 240/480 × 20000 = 10000.
    EXPECT_EQ(lines[4], "\"三郎 \"\"サブ\"\"\",\"1\",\"1\",\"0.50\",\"10000\",\"\",\"240\"");
    const QString r1 =
        "\"2025/02/03\",\"田中工業\",\"一郎\",\"駅前ビル\",\"1.00\",\"18000\",\"18000\",\"r1\",\"r1-w\",";
    const QString r2 =
        "\"2025/02/03\",\"田中工業\",\"一郎\",\"駅前ビル\",\"1.00\",\"18000\",\"18000\",\"r2\",\"r2-w\",";
    EXPECT_EQ(lines[8], r1 + "\"\",\"480\"");
    EXPECT_EQ(lines[9], r2 + "\"同日・同現場の重複の可能性\",\"480\"");

    // Returning early here keeps the CSV checks above counting when pdftotext is absent.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) return;
    const PdfFile pdf(ContractorLedgerPdfService::build(result));
    const QString text = pdf.text();
    // The group's name cell holds the mark on a line of its own.
    EXPECT_TRUE(withoutSpaces(text).contains(
        QStringLiteral("田中工業※同日・同現場の重複の可能性1件（¥18,000）1日1人2.00¥36,000")))
        << text.toStdString();
    // Each entry's time stands beside its man-days; the footer says how both make the amount.
    EXPECT_TRUE(text.contains(QStringLiteral("1.00 8時間 ¥18,000 ※¥18,000 r2"))) << text.toStdString();
    // r1 is the unmarked entry, so no "※" stands before its amount, unlike r2's.
    EXPECT_TRUE(text.contains(QStringLiteral("1.00 8時間 ¥18,000 ¥18,000 r1")));
    EXPECT_TRUE(withoutSpaces(text).contains(
        QStringLiteral("人工＝作業時間÷8時間、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("※同日・同現場の重複の可能性 1件（¥18,000）：同じ日・同じ現場の別の日報")));
    // No "確認事項" note is expected here. The page-overflow test shows the note once duplicateCount
    // is set.
    EXPECT_FALSE(text.contains(QStringLiteral("確認事項")));
}

TEST_F(LedgerOutputTest, EmptyPdfHasHeadingsAndHeaderRowsOnly) {
    SKIP_WITHOUT_TOOL("pdftotext");
    const PdfFile pdf(ContractorLedgerPdfService::build(calc()));
    // An empty ledger still prints both headings and header rows, on one page with the footer "1 /
    // 1".
    EXPECT_EQ(pdf.pages(), 1);
    const QString text = pdf.text();
    for (const char* expected :
         {"外注先別 稼働・支払予定台帳", "2025/02/01〜2025/02/28", "外注先別集計", "出勤日数", "延べ人数", "合計人工",
          "支払予定額", "稼働明細", "日付", "人物", "現場", "適用単価", "Report ID", "1 / 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains(QStringLiteral("確認事項")));
}

TEST_F(LedgerOutputTest, PdfTablesRunOverPagesWithTheirHeaderRows) {
    SKIP_WITHOUT_TOOL("pdftotext");
    // 84 entries: s1 and s2 at 1234567 each day and s3 with no rate, enough rows for at least
    // three pages.
    for (int day = 1; day <= 28; ++day)
        for (int i = 0; i < 3; ++i)
            addEntry(QStringLiteral("report-%1-%2").arg(day).arg(i), DateTime::local(2025, 2, day, 8),
                     QStringLiteral("s%1").arg(i + 1), 480,
                     i == 2 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(1234567));
    ContractorLedgerResult result = calc();
    // duplicateCount is set on the result directly, so that the note has a nonzero count to print.
    result.duplicateCount = 2;
    const PdfFile pdf(ContractorLedgerPdfService::build(result));
    const int pages = pdf.pages();
    ASSERT_GE(pages, 3);
    // Each page repeats the title, the period, its "p / pages" footer and the detail header row.
    for (int p = 1; p <= pages; ++p) {
        const QString page = pdf.pageText(p);
        EXPECT_TRUE(page.contains(QStringLiteral("外注先別 稼働・支払予定台帳"))) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("2025/02/01〜2025/02/28"))) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("%1 / %2").arg(p).arg(pages))) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("日付 外注先 人物 現場 人工 作業時間 適用単価 支払予定額 Report ID")))
            << p;
    }
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(QStringLiteral("¥1,234,567")));
    // 56 entries × 1234567 = 69,135,752, over 28 days and 56 person-days.
    EXPECT_TRUE(text.contains(QStringLiteral("田中工業 28日 56人 56.00 ¥69,135,752")));
    EXPECT_TRUE(text.contains(QStringLiteral("三郎 \"サブ\" 28日 28人 28.00 算出未完了")));
    EXPECT_TRUE(text.contains(QStringLiteral("未設定")));
    for (int day = 1; day <= 28; ++day) EXPECT_TRUE(text.contains(QStringLiteral("report-%1-2").arg(day))) << day;
    // The note is on the last page, after the last row.
    const QString last = pdf.pageText(pages);
    EXPECT_TRUE(last.contains(QStringLiteral("確認事項：重複除外 2件／未紐付け除外 0件")));
    EXPECT_GT(last.indexOf(QStringLiteral("確認事項")), last.indexOf(QStringLiteral("report-28-2")));
    int exit = -1;
    // The structure check runs only when runTool reports that qpdf ran, and then qpdf must exit
    // with 0.
    if (runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf.path()}, &exit)) {
        EXPECT_EQ(exit, 0);
    }
}

// The PDF closes both tables with the grand total of every contractor over the whole period, on its last
// page: the amount is the sum of the amounts listed above it (as the CSV lists them), the man-days the sum of
// the entries' man-days, and one entry without a rate makes the amount "算出未完了".
TEST_F(LedgerOutputTest, PdfEndsWithTheGrandTotalOfItsRows) {
    SKIP_WITHOUT_TOOL("pdftotext");
    // Minutes in steps of 24 (0.05人工), so that the listed man-days add up without rounding; amounts with
    // odd yen.
    const std::int64_t minutes[] = {456, 240, 480, 360, 504};
    // (day*3 + i) % 3 equals i % 3, so each person keeps one rate (s1 18500, s2 21000, s3 19990),
    // while minutes[(day + i) % 5] varies by day.
    const std::int64_t rates[] = {18500, 21000, 19990};
    for (int day = 1; day <= 28; ++day)
        for (int i = 0; i < 3; ++i)
            addEntry(QStringLiteral("report-%1-%2").arg(day).arg(i), DateTime::local(2025, 2, day, 8),
                     QStringLiteral("s%1").arg(i + 1), minutes[(day + i) % 5], rates[(day * 3 + i) % 3]);

    // complete turns false once any amount field does not parse as an integer, as "算出未完了" does.
    struct Sums {
        double labor = 0;
        std::int64_t amount = 0;
        bool complete = true;
        int rows = 0;
    };
    const auto sums = [](const ContractorLedgerResult& result) {
        // The detail lines of the CSV: after the second header, 人工 in column 5 and the amount in column 7.
        const QStringList lines = Exporter::contractorLedgerCsv(result).split(QStringLiteral("\r\n"));
        // This finds the index of the first line that holds "\"Report ID\"", the detail header.
        // The detail rows follow it to the end.
        const qsizetype header = lines.indexOf(lines.filter(QStringLiteral("\"Report ID\"")).value(0));
        Sums out;
        for (qsizetype i = header + 1; i < lines.size(); ++i) {
            // The outer quotes are stripped and the line is split on "\",\"". Fields 4 and 6
            // (zero-based) are the man-days and the amount.
            const QStringList fields = lines[i].mid(1, lines[i].size() - 2).split(QStringLiteral("\",\""));
            out.labor += fields.value(4).toDouble();
            bool number = false;
            out.amount += fields.value(6).toLongLong(&number);
            out.complete = out.complete && number;
            ++out.rows;
        }
        return out;
    };

    {
        const ContractorLedgerResult result = calc();
        const Sums csv = sums(result);
        ASSERT_EQ(csv.rows, 84);
        ASSERT_TRUE(csv.complete);
        // The expected total is built from the CSV's own numbers with the same format helpers, so
        // the PDF is checked against the listed rows and not against a recomputation.
        const QString total = format::fixed(csv.labor, 2) + QLatin1Char(' ') + format::yen(csv.amount);
        const PdfFile pdf(ContractorLedgerPdfService::build(result));
        const int pages = pdf.pages();
        ASSERT_GE(pages, 3);
        // The summary closes with the total of its groups: 84 person-days (three people a day).
        EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("合計 84人 ") + total)) << total.toStdString();
        const QString last = pdf.pageText(pages);
        std::int64_t detailMinutes = 0;
        for (const auto& d : result.details) detailMinutes += d.minutes();
        const QString detailTotal = QStringLiteral("合計 ") + format::fixed(csv.labor, 2) + QLatin1Char(' ') +
                                    format::duration(detailMinutes) + QLatin1Char(' ') + format::yen(csv.amount);
        ASSERT_TRUE(last.contains(detailTotal)) << last.toStdString();
        EXPECT_GT(last.lastIndexOf(detailTotal), last.indexOf(QStringLiteral("report-28-2")));
        // The total is printed once per table, nowhere else.
        EXPECT_EQ(pdf.text().count(QStringLiteral("合計 ")), 2);
    }

    // One more entry, without a rate, of a person already counted that day: the amounts can no longer be
    // added up, the person-days stay.
    addEntry(QStringLiteral("report-x"), DateTime::local(2025, 2, 14, 8), QStringLiteral("s2"), 240, std::nullopt);
    const ContractorLedgerResult result = calc();
    const Sums csv = sums(result);
    ASSERT_FALSE(csv.complete);
    const PdfFile pdf(ContractorLedgerPdfService::build(result));
    const QString pending = format::fixed(csv.labor, 2) + QStringLiteral(" 算出未完了");
    EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("合計 84人 ") + pending));
    std::int64_t allMinutes = 0;
    for (const auto& d : result.details) allMinutes += d.minutes();
    EXPECT_TRUE(pdf.pageText(pdf.pages())
                    .contains(QStringLiteral("合計 ") + format::fixed(csv.labor, 2) + QLatin1Char(' ') +
                              format::duration(allMinutes) + QStringLiteral(" 算出未完了")));
}
