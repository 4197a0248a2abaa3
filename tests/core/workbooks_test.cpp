#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/ledger/attendance_sheet.h"
#include "core/model/format.h"
#include "core/output/workbooks.h"
#include "core/output/xlsx.h"
#include "output_fixture.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Debian's Python, which has openpyxl (python3-openpyxl); another Python on PATH may not.
const QString kPython = QStringLiteral("/usr/bin/python3");

// What openpyxl reads from a workbook: per sheet its name, frozen cell, printed title rows, column widths
// and every cell that holds something (type, value, number format, bold, fill). Warnings are errors, so a
// file that a spreadsheet program would complain about fails here. With a second argument a formula cell
// gives the value stored with it (what a program that shows the file without calculating shows).
const char* const kReader = R"(
import json, sys, warnings
warnings.simplefilter("error")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1], data_only=len(sys.argv) > 2)
out = []
for ws in book.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            fill = c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type == "solid" else None
            if c.value is None and fill is None:
                continue
            v = c.value
            if hasattr(v, "isoformat"):
                v = v.isoformat()
            cells[c.coordinate] = {"type": c.data_type, "date": bool(c.is_date), "value": v,
                                   "format": c.number_format, "bold": bool(c.font.b), "fill": fill}
    widths = {k: d.width for k, d in ws.column_dimensions.items()}
    out.append({"name": ws.title, "freeze": ws.freeze_panes, "titles": ws.print_title_rows,
                "widths": widths, "cells": cells})
print(json.dumps(out, ensure_ascii=False))
)";

bool haveOpenpyxl() {
    if (!QFile::exists(kPython)) return false;
    int code = -1;
    runTool(kPython, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}, &code);
    return code == 0;
}

#define SKIP_WITHOUT_OPENPYXL()                                                              \
    if (!haveOpenpyxl()) {                                                                   \
        GTEST_SKIP() << "openpyxl for /usr/bin/python3 is not installed (python3-openpyxl)"; \
    }

struct Read {
    QJsonArray sheets;
    QJsonObject sheet(int i) const { return sheets.at(i).toObject(); }
    static QJsonObject cell(const QJsonObject& sheet, const QString& ref) {
        return sheet.value(QStringLiteral("cells")).toObject().value(ref).toObject();
    }
};

Read readBack(const QString& path, bool values = false) {
    int code = -1;
    QStringList arguments{QStringLiteral("-c"), QString::fromUtf8(kReader), path};
    if (values) arguments << QStringLiteral("values");
    const QString json = runTool(kPython, arguments, &code).value_or(QString());
    EXPECT_EQ(code, 0) << "openpyxl could not read the workbook";
    return {QJsonDocument::fromJson(json.toUtf8()).array()};
}

QString value(const QJsonObject& sheet, const QString& ref) {
    const QJsonValue v = Read::cell(sheet, ref).value(QStringLiteral("value"));
    return v.isDouble() ? QString::number(v.toDouble()) : v.toString();
}
QString numberFormat(const QJsonObject& sheet, const QString& ref) {
    return Read::cell(sheet, ref).value(QStringLiteral("format")).toString();
}
QString type(const QJsonObject& sheet, const QString& ref) {
    return Read::cell(sheet, ref).value(QStringLiteral("type")).toString();
}

CompanionDetail support(const QString& id, std::int64_t minutes, std::optional<std::int64_t> rate) {
    return supportEntry(QStringLiteral("佐藤"), id, minutes, rate);
}

class WorkbookTest : public OutputFixture {
protected:
    QTemporaryDir dir;

    void SetUp() override {
        OutputFixture::SetUp();
        store.data.employees.push_back(
            std::make_shared<Employee>(QStringLiteral("e1"), QStringLiteral("山田太郎"), DateTime::local(2024, 1, 1)));
        auto company = std::make_shared<ExternalSupportCompany>();
        company->id = QStringLiteral("c1");
        company->name = QStringLiteral("鈴木工業");
        store.data.externalSupportCompanies.push_back(company);
        auto s = std::make_shared<ExternalSupport>(QStringLiteral("s1"), QStringLiteral("佐藤"), QString(),
                                                   DateTime::local(2024, 1, 1));
        s->companyId = QStringLiteral("c1");
        store.data.externalSupports.push_back(s);
        addSite(QStringLiteral("A"), QStringLiteral("港南区マンション新築工事"));

        // 2 June 2025 (Monday) with a priced helper, 3 June without a rate for the reporter or the helper.
        auto r1 = addReport(QStringLiteral("r1"), DateTime::local(2025, 6, 2, 7), QStringLiteral("山田太郎"));
        r1->employeeId = QStringLiteral("e1");
        r1->appliedRate = 18000;
        Work w1 =
            makeWork(QStringLiteral("w1"), QStringLiteral("港南区"), QStringLiteral("型枠組立"), QStringLiteral("A"));
        w1.companionDetails = {support(QStringLiteral("s1"), 480, 20000)};
        r1->works.push_back(w1);
        auto r2 = addReport(QStringLiteral("r2"), DateTime::local(2025, 6, 3, 7), QStringLiteral("山田太郎"));
        r2->employeeId = QStringLiteral("e1");
        Work w2 =
            makeWork(QStringLiteral("w2"), QStringLiteral("港南区"), QStringLiteral("=SUM(1)"), QStringLiteral("A"));
        w2.companionDetails = {support(QStringLiteral("s1"), 240, std::nullopt)};
        r2->works.push_back(w2);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(WorkbookTest, ReportWorkbookHasTypedCellsAndFormulaTotals) {
    SKIP_WITHOUT_OPENPYXL();
    const QString file = path(QStringLiteral("日報台帳.xlsx"));
    writeReportWorkbook(file, store, store.data.reports, LedgerDateRange(QDate(2025, 6, 1), QDate(2025, 6, 30)));
    const Read read = readBack(file);
    ASSERT_EQ(read.sheets.size(), 1);
    const QJsonObject s = read.sheet(0);
    EXPECT_EQ(s.value(QStringLiteral("name")).toString(), QStringLiteral("2025年6月"));
    EXPECT_EQ(s.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    EXPECT_EQ(value(s, "A1"), QStringLiteral("日付"));
    EXPECT_TRUE(Read::cell(s, "A1").value(QStringLiteral("bold")).toBool());

    // Dates and date-times are real dates; man-days are numbers with two decimals; yen are yen.
    EXPECT_TRUE(Read::cell(s, "A2").value(QStringLiteral("date")).toBool());
    EXPECT_EQ(value(s, "A2"), QStringLiteral("2025-06-02T00:00:00"));
    EXPECT_EQ(numberFormat(s, "A2"), QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(value(s, "G2"), QStringLiteral("2025-06-02T17:00:00"));
    EXPECT_EQ(numberFormat(s, "G2"), QStringLiteral("yyyy/mm/dd hh:mm"));
    EXPECT_EQ(type(s, "E2"), QStringLiteral("n"));
    EXPECT_EQ(value(s, "E2"), QStringLiteral("1"));
    EXPECT_EQ(numberFormat(s, "E2"), QStringLiteral("0.00"));
    EXPECT_EQ(value(s, "F2"), QStringLiteral("18000"));
    EXPECT_EQ(numberFormat(s, "F2"), QString::fromUtf8("¥#,##0"));
    EXPECT_EQ(value(s, "O2"), QStringLiteral("38000"));
    EXPECT_EQ(value(s, "F3"), QStringLiteral("単価未設定"));
    EXPECT_EQ(value(s, "O3"), QStringLiteral("単価未設定"));
    // Text that looks like a formula stays text.
    EXPECT_EQ(type(s, "D3"), QStringLiteral("s"));
    EXPECT_EQ(value(s, "D3"), QStringLiteral("=SUM(1)"));

    // Row 4 is left empty so that rows added at the end fall inside the totals of row 5.
    EXPECT_TRUE(Read::cell(s, "A4").isEmpty());
    EXPECT_EQ(value(s, "A5"), QStringLiteral("合計"));
    EXPECT_EQ(type(s, "E5"), QStringLiteral("f"));
    EXPECT_EQ(value(s, "E5"), QStringLiteral("=SUM(E2:E4)"));
    EXPECT_EQ(value(s, "M5"), QStringLiteral("=SUM(M2:M4)"));
    EXPECT_EQ(value(s, "O5"), QString::fromUtf8("=IF(COUNTIF(O2:O4,\"単価未設定\")>0,\"算出未完了\",SUM(O2:O4))"));

    // Columns are wide enough for their Japanese text (full-width characters count two).
    const QJsonObject widths = s.value(QStringLiteral("widths")).toObject();
    EXPECT_GE(widths.value(QStringLiteral("C")).toDouble(), xlsxTextWidth(QStringLiteral("港南区マンション新築工事")));
    EXPECT_GE(widths.value(QStringLiteral("A")).toDouble(), 10.0);
}

TEST_F(WorkbookTest, ContractorWorkbookHasASummaryAndADetailSheet) {
    SKIP_WITHOUT_OPENPYXL();
    const QString file = path(QStringLiteral("外注先台帳.xlsx"));
    const auto result = ContractorLedger::calculate(store.data, LedgerDateRange(QDate(2025, 6, 1), QDate(2025, 6, 15)));
    writeContractorLedgerWorkbook(file, result);
    const Read read = readBack(file);
    ASSERT_EQ(read.sheets.size(), 2);
    const QJsonObject summary = read.sheet(0), details = read.sheet(1);
    EXPECT_EQ(summary.value(QStringLiteral("name")).toString(), QStringLiteral("2025.06.01〜2025.06.15"));
    EXPECT_EQ(details.value(QStringLiteral("name")).toString(), QStringLiteral("2025.06.01〜2025.06.15 明細"));
    EXPECT_EQ(value(summary, "A2"), QStringLiteral("鈴木工業"));
    EXPECT_EQ(value(summary, "B2"), QStringLiteral("2"));
    EXPECT_EQ(value(summary, "D2"), QStringLiteral("1.5"));
    EXPECT_EQ(numberFormat(summary, "D2"), QStringLiteral("0.00"));
    EXPECT_EQ(value(summary, "E2"), QStringLiteral("算出未完了"));
    EXPECT_EQ(value(summary, "D4"), QStringLiteral("=SUM(D2:D3)"));
    EXPECT_EQ(value(summary, "E4"),
              QString::fromUtf8("=IF(COUNTIF(E2:E3,\"算出未完了\")>0,\"算出未完了\",SUM(E2:E3))"));

    EXPECT_EQ(details.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    EXPECT_TRUE(Read::cell(details, "A3").value(QStringLiteral("date")).toBool());
    EXPECT_EQ(value(details, "A3"), QStringLiteral("2025-06-03T00:00:00"));
    EXPECT_EQ(value(details, "F2"), QStringLiteral("20000"));
    EXPECT_EQ(numberFormat(details, "F2"), QString::fromUtf8("¥#,##0"));
    EXPECT_EQ(value(details, "F3"), QStringLiteral("未設定"));
    EXPECT_EQ(value(details, "G3"), QStringLiteral("算出未完了"));
    EXPECT_EQ(value(details, "E5"), QStringLiteral("=SUM(E2:E4)"));
    // The minutes behind each man-day stand in a last column, with their total.
    EXPECT_EQ(value(details, "K1"), QStringLiteral("作業時間（分）"));
    EXPECT_EQ(value(details, "J1"), QStringLiteral("確認"));
    ASSERT_EQ(result.details.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(value(details, QStringLiteral("K%1").arg(i + 2)), QString::number(result.details[i].minutes()));
    EXPECT_EQ(numberFormat(details, "K2"), QStringLiteral("0"));
    EXPECT_EQ(value(details, "K5"), QStringLiteral("=SUM(K2:K4)"));
}

TEST_F(WorkbookTest, AttendanceWorkbookShadesHolidaysAndAddsUpWithSubtotals) {
    SKIP_WITHOUT_OPENPYXL();
    const QString file = path(QStringLiteral("出面表.xlsx"));
    const AttendanceSheet sheet = attendanceSheet(store.data, QDate(2025, 6, 1), {});
    writeAttendanceWorkbook(file, sheet);
    const Read read = readBack(file);
    ASSERT_EQ(read.sheets.size(), 1);
    const QJsonObject s = read.sheet(0);
    EXPECT_EQ(s.value(QStringLiteral("name")).toString(), QStringLiteral("2025年6月"));
    EXPECT_EQ(s.value(QStringLiteral("freeze")).toString(), QStringLiteral("C3"));
    EXPECT_EQ(s.value(QStringLiteral("titles")).toString(), QStringLiteral("$1:$2"));
    // Day columns: real dates shown as their day, the weekday below; 1 June 2025 is a Sunday. (openpyxl
    // takes only formats of two or more letters for dates, so the serial day number is compared.)
    const auto serial = [](const QDate& d) { return QString::number(QDate(1899, 12, 30).daysTo(d)); };
    EXPECT_EQ(type(s, "C1"), QStringLiteral("n"));
    EXPECT_EQ(value(s, "C1"), serial(QDate(2025, 6, 1)));
    EXPECT_EQ(numberFormat(s, "C1"), QStringLiteral("d"));
    EXPECT_EQ(value(s, "C2"), QStringLiteral("日"));
    const auto fill = [&](const char* ref) { return Read::cell(s, ref).value(QStringLiteral("fill")).toString(); };
    EXPECT_TRUE(fill("C1").endsWith(QStringLiteral("FCE8E6"))) << qPrintable(fill("C1"));
    EXPECT_TRUE(fill("C3").endsWith(QStringLiteral("FCE8E6")));
    EXPECT_TRUE(fill("D1").endsWith(QStringLiteral("EEEEEE")));  // a working day: the header's own shade
    EXPECT_TRUE(fill("D3").isEmpty());
    EXPECT_EQ(value(s, "AF1"), serial(QDate(2025, 6, 30)));
    EXPECT_EQ(value(s, "AG1"), QStringLiteral("出勤日数"));

    // Rows: 山田太郎, 社員 計, 佐藤, 鈴木工業 計, empty, 人工, 人数.
    EXPECT_EQ(value(s, "A3"), QStringLiteral("山田太郎"));
    EXPECT_EQ(value(s, "D3"), QStringLiteral("1"));
    EXPECT_EQ(numberFormat(s, "D3"), QStringLiteral("0.00"));
    EXPECT_EQ(value(s, "AG3"), QStringLiteral("=COUNT(C3:AF3)"));
    EXPECT_EQ(value(s, "AH3"), QStringLiteral("=SUM(C3:AF3)"));
    EXPECT_EQ(value(s, "AI3"), QStringLiteral("算出未完了"));
    EXPECT_EQ(value(s, "A4"), QStringLiteral("社員 計"));
    EXPECT_EQ(value(s, "D4"), QStringLiteral("=SUBTOTAL(9,D3:D3)"));
    EXPECT_EQ(value(s, "A5"), QStringLiteral("佐藤"));
    EXPECT_EQ(value(s, "B5"), QStringLiteral("鈴木工業"));
    EXPECT_EQ(value(s, "E5"), QStringLiteral("0.5"));
    EXPECT_EQ(value(s, "A6"), QStringLiteral("鈴木工業 計"));
    EXPECT_EQ(value(s, "AI6"),
              QString::fromUtf8("=IF(COUNTIF(AI5:AI5,\"算出未完了\")>0,\"算出未完了\",SUBTOTAL(9,AI5:AI5))"));
    EXPECT_EQ(value(s, "A8"), QStringLiteral("人工"));
    EXPECT_EQ(value(s, "D8"), QStringLiteral("=SUBTOTAL(9,D3:D7)"));
    EXPECT_EQ(value(s, "A9"), QStringLiteral("人数"));
    EXPECT_EQ(value(s, "D9"), QStringLiteral("=SUBTOTAL(2,D3:D7)"));
    EXPECT_EQ(value(s, "AG9"), QStringLiteral("=SUM(C9:AF9)"));
}

// Under a rounding rule the workbooks hold the rounded man-days and their yen, their totals (the stored
// results of the formulas) are the sums of those rows as the screen shows them, and a note says the rule.
TEST_F(WorkbookTest, UnderARoundingRuleTheWorkbooksHoldWhatTheScreenShowsAndSayTheRule) {
    SKIP_WITHOUT_OPENPYXL();
    store.data.laborRounding = LaborRounding{25, LaborRoundingDirection::nearest};
    // 2 June: 山田 450 min (0.9375 → 1.00, ¥18,000) with 佐藤 400 min (0.8333 → 0.75, ¥15,000); 3 June: 山田
    // 480 min without a rate, 佐藤 180 min (0.375 → 0.50) without one.
    Work& first = store.data.reports[0]->works[0];
    first.end = 990;
    first.companionDetails[0].workMinutes = 400;
    store.data.reports[1]->works[0].companionDetails[0].workMinutes = 180;
    const QString note = QStringLiteral(
        "計算方法：人工＝明細ごとに作業時間÷8時間を0.25人工単位で四捨五入、人工代＝人工×単価（円未満四捨五入）");
    const auto shown = [](const QJsonObject& sheet, const char* ref) {
        return format::manDays(Read::cell(sheet, QString::fromLatin1(ref)).value(QStringLiteral("value")).toDouble());
    };

    // The 出面表: each cell and total as the grid shows it.
    const AttendanceSheet sheet = attendanceSheet(store.data, QDate(2025, 6, 1), {});
    const QString attendance = path(QStringLiteral("出面表.xlsx"));
    writeAttendanceWorkbook(attendance, sheet);
    const QJsonObject a = readBack(attendance, true).sheet(0);
    ASSERT_EQ(sheet.rows[0].name, QStringLiteral("山田太郎"));
    ASSERT_EQ(sheet.rows[2].name, QStringLiteral("佐藤"));
    const auto grid = [&](std::int64_t units) { return format::manDays(sheet.labor(units)); };
    EXPECT_EQ(shown(a, "D3"), grid(sheet.rows[0].units[1]));
    EXPECT_EQ(shown(a, "D3"), QStringLiteral("1.00"));
    EXPECT_EQ(shown(a, "D5"), QStringLiteral("0.75"));
    EXPECT_EQ(shown(a, "E5"), QStringLiteral("0.50"));
    EXPECT_EQ(shown(a, "AH3"), grid(sheet.rows[0].totalUnits));
    EXPECT_EQ(shown(a, "AH5"), QStringLiteral("1.25"));
    EXPECT_EQ(shown(a, "D8"), QStringLiteral("1.75"));
    EXPECT_EQ(shown(a, "AH8"), grid(sheet.totalUnits));
    EXPECT_EQ(shown(a, "AH8"), QStringLiteral("3.25"));
    EXPECT_EQ(value(a, "A12"), note);
    EXPECT_LT(a.value(QStringLiteral("widths")).toObject().value(QStringLiteral("A")).toDouble(), 30)
        << "the note runs on over the next cells instead of widening the name column";

    // The report workbook: rows and totals.
    const QString reports = path(QStringLiteral("日報台帳.xlsx"));
    writeReportWorkbook(reports, store, store.data.reports, LedgerDateRange(QDate(2025, 6, 1), QDate(2025, 6, 30)));
    const QJsonObject r = readBack(reports, true).sheet(0);
    EXPECT_EQ(shown(r, "E2"), QStringLiteral("1.00"));
    EXPECT_EQ(value(r, "F2"), QStringLiteral("18000"));
    EXPECT_EQ(shown(r, "J2"), QStringLiteral("0.75"));
    EXPECT_EQ(value(r, "N2"), QStringLiteral("15000"));
    EXPECT_EQ(value(r, "O2"), QStringLiteral("33000"));
    EXPECT_EQ(shown(r, "J3"), QStringLiteral("0.50"));
    EXPECT_EQ(shown(r, "E5"), QStringLiteral("2.00"));
    EXPECT_EQ(shown(r, "J5"), QStringLiteral("1.25"));
    EXPECT_EQ(shown(r, "L5"), QStringLiteral("3.25"));
    EXPECT_EQ(value(r, "A7"), note);

    // The contractor ledger: the company's total is the sum of its entries.
    const auto result = ContractorLedger::calculate(store.data, LedgerDateRange(QDate(2025, 6, 1), QDate(2025, 6, 30)));
    const QString ledger = path(QStringLiteral("外注先台帳.xlsx"));
    writeContractorLedgerWorkbook(ledger, result);
    const Read l = readBack(ledger, true);
    EXPECT_EQ(shown(l.sheet(0), "D2"), format::manDays(result.groups[0].totalLabor()));
    EXPECT_EQ(shown(l.sheet(0), "D2"), QStringLiteral("1.25"));
    EXPECT_EQ(shown(l.sheet(1), "E2"), QStringLiteral("0.75"));
    EXPECT_EQ(value(l.sheet(1), "G2"), QStringLiteral("15000"));
    EXPECT_EQ(value(l.sheet(1), "K2"), QStringLiteral("400"));
    EXPECT_EQ(shown(l.sheet(1), "E3"), QStringLiteral("0.50"));
    EXPECT_EQ(shown(l.sheet(1), "E5"), QStringLiteral("1.25"));
    EXPECT_EQ(value(l.sheet(0), "A6"), note);
    EXPECT_EQ(value(l.sheet(1), "A7"), note);
}

TEST_F(WorkbookTest, AFailedWriteLeavesTheEarlierFileAsItWas) {
    const QString file = path(QStringLiteral("出面表.xlsx"));
    fileio::writeFile(file, "earlier", false);
    const AttendanceSheet sheet = attendanceSheet(store.data, QDate(2025, 6, 1), {});
    for (const fileio::Op failing : {fileio::Op::write, fileio::Op::flush, fileio::Op::rename}) {
        fileio::setFaultInjectorForTesting([failing](fileio::Op op, const QString& p) {
            if (op == failing) throw FileError(QStringLiteral("失敗（テスト）: %1").arg(p));
        });
        EXPECT_THROW(writeAttendanceWorkbook(file, sheet), FileError);
        fileio::setFaultInjectorForTesting({});
        EXPECT_EQ(fileio::readFile(file), "earlier");
        EXPECT_EQ(entryNames(dir.path()), QStringList{QStringLiteral("出面表.xlsx")});
    }
    // The library's own failure (the folder is gone) is a message, not a crash.
    try {
        writeAttendanceWorkbook(path(QStringLiteral("ない/出面表.xlsx")), sheet);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Excelファイルを書き込めません"))) << qPrintable(e.message());
    }
    writeAttendanceWorkbook(file, sheet);
    EXPECT_EQ(fileio::readFile(file).rfind("PK", 0), 0u);
}

TEST(XlsxTest, NamesAndReferences) {
    EXPECT_EQ(xlsxCell(0, 0), QStringLiteral("A1"));
    EXPECT_EQ(xlsxCell(11, 25), QStringLiteral("Z12"));
    EXPECT_EQ(xlsxCell(2, 26), QStringLiteral("AA3"));
    EXPECT_EQ(xlsxCell(0, 16383), QStringLiteral("XFD1"));
    EXPECT_DOUBLE_EQ(xlsxTextWidth(QStringLiteral("山田 Taro")), 9);
    XlsxWorkbook book;
    EXPECT_EQ(book.addSheet(QStringLiteral("2025/06[1]:*?")).name(), QStringLiteral("2025_06_1____"));
    EXPECT_EQ(book.addSheet(QStringLiteral("明細")).name(), QStringLiteral("明細"));
    EXPECT_EQ(book.addSheet(QStringLiteral("明細")).name(), QStringLiteral("明細 (2)"));
    EXPECT_EQ(book.addSheet(QString(40, QLatin1Char('x'))).name().size(), 31);
    EXPECT_EQ(periodSheetName(LedgerDateRange(QDate(2024, 2, 1), QDate(2024, 2, 29))), QStringLiteral("2024年2月"));
    EXPECT_EQ(periodSheetName(LedgerDateRange(QDate(2025, 1, 1), QDate(2025, 12, 31))), QStringLiteral("2025年"));
}

TEST_F(WorkbookTest, AttendancePdfFitsAMonthAcrossAndRepeatsItsHeader) {
    SKIP_WITHOUT_TOOL("pdftotext");
    // Enough people for two pages in a 31-day month.
    for (int i = 0; i < 70; ++i) {
        auto r = addReport(QStringLiteral("x%1").arg(i), DateTime::local(2025, 7, 1 + i % 31),
                           QStringLiteral("応援%1").arg(i));
        Work w = makeWork(QStringLiteral("xw%1").arg(i), QStringLiteral("港南区"));
        r->works.push_back(w);
    }
    const AttendanceSheet sheet = attendanceSheet(store.data, QDate(2025, 7, 1), {});
    const PdfFile pdf(AttendanceSheetPdf::build(sheet));
    ASSERT_GE(pdf.pages(), 2);
    const auto words = pdf.words();
    for (int page = 0; page < pdf.pages(); ++page) {
        SCOPED_TRACE(page);
        const QString text = withoutSpaces(pdf.pageText(page + 1));
        EXPECT_TRUE(text.contains(QStringLiteral("出面表2025年7月")));
        EXPECT_TRUE(text.contains(QStringLiteral("人工代")));  // the header row
        // Every page's footer says how the figures are made.
        EXPECT_TRUE(text.contains(
            QStringLiteral("人工＝作業時間÷8時間、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）")));
        double right = 0;
        bool day31 = false;
        for (const auto& w : words[std::size_t(page)]) {
            right = std::max(right, w.x1);
            day31 = day31 || w.text == QStringLiteral("31");
        }
        EXPECT_TRUE(day31);
        EXPECT_LE(right, 841.89 - 28 + 0.5);
    }
    const QString all = withoutSpaces(pdf.text());
    EXPECT_TRUE(all.contains(QStringLiteral("山田太郎")));
    EXPECT_TRUE(all.contains(QStringLiteral("応援69（未紐付け）")));
    EXPECT_TRUE(all.contains(QStringLiteral("人数")));
    int exit = -1;
    if (runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf.path()}, &exit)) {
        EXPECT_EQ(exit, 0);
    }
}
