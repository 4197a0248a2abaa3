#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <map>

#include "core/labour/labor.h"
#include "core/ledger/attendance_sheet.h"
#include "core/model/format.h"
#include "core/output/exporter.h"
#include "core/output/workbooks.h"
#include "core/output/xlsx.h"
#include "core/storage/zip_archive.h"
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
// and every cell that holds something (type, value, number format, bold, fill, horizontal alignment). Warnings are
// errors, so a file that a spreadsheet program would complain about fails here. With a second argument a formula cell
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
                                   "format": c.number_format, "bold": bool(c.font.b), "fill": fill,
                                   "align": c.alignment.horizontal}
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

// A written workbook as its parts are stored (a ZIP of XML files), read without any spreadsheet library: what
// a spreadsheet program takes its page setup, column widths and print titles from.
struct XlsxParts {
    struct Sheet {
        QString name;
        QString paperSize, orientation, fitToWidth, fitToHeight;
        bool fitToPage = false;
        QString footer;
        std::map<int, double> widths;      // by column, from 0
        std::map<QString, QString> texts;  // cell reference → text, for the cells that hold text
        QString printTitles;               // "$1:$2"
    };
    std::vector<Sheet> sheets;

    explicit XlsxParts(const QString& path) {
        const auto zip = ZipReader::open(fileio::readFile(path));
        if (!zip) {
            ADD_FAILURE() << "not a ZIP archive";
            return;
        }
        const auto part = [&](const QString& name) {
            const ZipReader::Entry* e = zip->find(name);
            return e ? QByteArray::fromStdString(zip->read(*e, 64 << 20).value_or(std::string())) : QByteArray();
        };
        QStringList strings;
        for (QXmlStreamReader x(part(QStringLiteral("xl/sharedStrings.xml"))); !x.atEnd();) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si")) strings << QString();
            if (x.isStartElement() && x.name() == QLatin1String("t") && !strings.isEmpty())
                strings.last() += x.readElementText();
        }
        std::map<int, QString> titles;
        for (QXmlStreamReader x(part(QStringLiteral("xl/workbook.xml"))); !x.atEnd();) {
            x.readNext();
            if (!x.isStartElement()) continue;
            if (x.name() == QLatin1String("sheet")) {
                sheets.emplace_back();
                sheets.back().name = x.attributes().value(QLatin1String("name")).toString();
            } else if (x.name() == QLatin1String("definedName") &&
                       x.attributes().value(QLatin1String("name")) == QLatin1String("_xlnm.Print_Titles")) {
                const int sheet = x.attributes().value(QLatin1String("localSheetId")).toInt();
                const QString ref = x.readElementText();
                titles[sheet] = ref.mid(ref.lastIndexOf(QLatin1Char('!')) + 1);
            }
        }
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            Sheet& sheet = sheets[i];
            sheet.printTitles = titles[int(i)];
            QString cell, kind;
            for (QXmlStreamReader x(part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1))); !x.atEnd();) {
                x.readNext();
                if (!x.isStartElement()) continue;
                const QXmlStreamAttributes a = x.attributes();
                const auto name = x.name();
                if (name == QLatin1String("pageSetUpPr")) {
                    sheet.fitToPage = a.value(QLatin1String("fitToPage")) == QLatin1String("1");
                } else if (name == QLatin1String("pageSetup")) {
                    sheet.paperSize = a.value(QLatin1String("paperSize")).toString();
                    sheet.orientation = a.value(QLatin1String("orientation")).toString();
                    // Absent attributes have the format's defaults: one page wide and tall.
                    sheet.fitToWidth = a.hasAttribute(QLatin1String("fitToWidth"))
                                           ? a.value(QLatin1String("fitToWidth")).toString()
                                           : QStringLiteral("1");
                    sheet.fitToHeight = a.hasAttribute(QLatin1String("fitToHeight"))
                                            ? a.value(QLatin1String("fitToHeight")).toString()
                                            : QStringLiteral("1");
                } else if (name == QLatin1String("oddFooter")) {
                    sheet.footer = x.readElementText();
                } else if (name == QLatin1String("col")) {
                    const int first = a.value(QLatin1String("min")).toInt(),
                              last = a.value(QLatin1String("max")).toInt();
                    for (int c = first; c <= last; ++c)
                        sheet.widths[c - 1] = a.value(QLatin1String("width")).toDouble();
                } else if (name == QLatin1String("c")) {
                    cell = a.value(QLatin1String("r")).toString();
                    kind = a.value(QLatin1String("t")).toString();
                } else if (name == QLatin1String("v") && kind == QLatin1String("s")) {
                    sheet.texts[cell] = strings.value(x.readElementText().toInt());
                }
            }
        }
    }
};

// The printed width of columns: a column `w` characters wide takes w × 7 + 5 pixels at 96 per inch in the
// standard font; an upright A4 page holds 8.27 inches less the margins.
double printedInches(const std::map<int, double>& widths) {
    double pixels = 0;
    for (const auto& [column, width] : widths) pixels += width * 7 + 5;
    return pixels / 96;
}

// LibreOffice, when it is installed: opens a workbook as a spreadsheet program does, with every formula
// computed anew rather than the results stored beside them, and converts it.
class Calc {
public:
    static QString program() {
        for (const char* name : {"soffice", "libreoffice"})
            if (const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name)); !p.isEmpty()) return p;
        return QString();
    }

    Calc() {
        // A profile of its own that recalculates workbooks on loading (its default keeps the stored results).
        fileio::makeDirs(profile_.filePath(QStringLiteral("user")));
        fileio::writeFile(profile_.filePath(QStringLiteral("user/registrymodifications.xcu")),
                          R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)",
                          false);
    }

    // The PDF LibreOffice prints of the workbook, or none.
    std::optional<QString> print(const QString& path) {
        if (!run(QStringLiteral("pdf"), {path})) return std::nullopt;
        const QString made = out_.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".pdf"));
        if (!QFileInfo::exists(made)) return std::nullopt;
        return made;
    }

    // Every sheet of the workbooks with its cells as LibreOffice shows them, by "{file name}-{sheet name}"
    // (file name without extension): one start of the program for all of them, which takes a while.
    std::map<QString, std::vector<QStringList>> shown(const QStringList& paths) {
        std::map<QString, std::vector<QStringList>> sheets;
        // Comma, double quote, UTF-8, from line 1, …, cells as shown, …, every sheet to a file of its own.
        if (!run(QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"), paths))
            return sheets;
        for (const QFileInfo& file : QDir(out_.path()).entryInfoList({QStringLiteral("*.csv")}, QDir::Files)) {
            std::vector<QStringList>& rows = sheets[file.completeBaseName()];
            const QString text = QString::fromStdString(fileio::readFile(file.filePath()));
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                QStringList fields;
                QString field;
                bool quoted = false;
                for (const QChar c : line) {
                    if (c == QLatin1Char('"'))
                        quoted = !quoted;
                    else if (c == QLatin1Char(',') && !quoted)
                        fields << std::exchange(field, QString());
                    else if (c != QLatin1Char('\r'))
                        field += c;
                }
                rows.push_back(fields << field);
            }
            fileio::removeFile(file.filePath());
        }
        return sheets;
    }

private:
    bool run(const QString& to, const QStringList& paths) {
        QProcess p;
        p.start(program(),
                QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile_.path()).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                            to, QStringLiteral("--outdir"), out_.path()} +
                    paths);
        // Its start takes long on a busy machine; the test's own time limit is ten minutes.
        return p.waitForFinished(8 * 60 * 1000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir profile_, out_;
};

#define SKIP_WITHOUT_CALC()                                                                        \
    if (Calc::program().isEmpty()) {                                                               \
        GTEST_SKIP() << "LibreOffice is not installed (libreoffice-calc-nogui): no recalculation"; \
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
    // Lined up with the amounts of the column, not with the names.
    EXPECT_EQ(Read::cell(s, "AI3").value(QStringLiteral("align")).toString(), QStringLiteral("right"));
    EXPECT_EQ(Read::cell(s, "AI6").value(QStringLiteral("align")).toString(), QStringLiteral("right"));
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
    EXPECT_EQ(value(s, "AG9"), QStringLiteral("=SUBTOTAL(9,AG3:AG7)"));
    EXPECT_EQ(numberFormat(s, "AG9"), QStringLiteral("\"延べ\"0"));
}

// The workbook holds what the screen shows, cell by cell: a figure on one is a figure on the other, an empty
// cell is empty on both, the marks are the numbers' formats (the cells still hold the figures), and a line
// under the table explains them.
TEST_F(WorkbookTest, TheAttendanceWorkbookHoldsTheScreensFiguresAndMarks) {
    SKIP_WITHOUT_OPENPYXL();
    // 佐藤 named on 2 June by a second reporter at the same site: a possible duplicate. 山田 works 600 minutes
    // on 4 June at two blocks: more than a man-day. 田中 (active) does not work.
    store.data.employees.push_back(
        std::make_shared<Employee>(QStringLiteral("e2"), QStringLiteral("田中一郎"), DateTime::local(2024, 1, 1)));
    auto r3 = addReport(QStringLiteral("r3"), DateTime::local(2025, 6, 2, 8), QStringLiteral("川口"));
    Work w3 = makeWork(QStringLiteral("w3"), QStringLiteral("港南区"), QString(), QStringLiteral("A"));
    w3.companionDetails = {support(QStringLiteral("s1"), 312, 20000)};
    r3->works.push_back(w3);
    r3->appliedRate = 16000;
    auto r4 = addReport(QStringLiteral("r4"), DateTime::local(2025, 6, 4, 7), QStringLiteral("山田太郎"));
    r4->employeeId = QStringLiteral("e1");
    r4->appliedRate = 18000;
    r4->works.push_back(makeWork(QStringLiteral("w4"), QStringLiteral("港南区"), QString(), QStringLiteral("A")));
    Work w5 = makeWork(QStringLiteral("w5"), QStringLiteral("港南区"));
    w5.start = 1020;
    w5.end = 1140;
    w5.breakMinutes = 0;
    r4->works.push_back(w5);

    const AttendanceSheet sheet = attendanceSheet(store.data, QDate(2025, 6, 1), {});
    const QString file = path(QStringLiteral("出面表.xlsx"));
    writeAttendanceWorkbook(file, sheet);
    const QJsonObject x = readBack(file, true).sheet(0);

    // A cell as a spreadsheet program shows it: the text of its format before the number.
    const auto shown = [&](const QString& ref) -> QString {
        const QJsonValue v = Read::cell(x, ref).value(QStringLiteral("value"));
        if (v.isNull() || v.isUndefined()) return QString();
        if (v.isString()) return v.toString();
        QString pattern = numberFormat(x, ref), prefix;
        if (pattern.startsWith(QLatin1Char('"'))) {
            const qsizetype end = pattern.indexOf(QLatin1Char('"'), 1);
            prefix = pattern.mid(1, end - 1);
            pattern = pattern.mid(end + 1);
        }
        const double n = v.toDouble();
        if (pattern == QStringLiteral("0.00")) return prefix + format::fixed(n, 2);
        if (pattern == QStringLiteral("0")) return prefix + QString::number(qRound64(n));
        if (pattern.contains(QStringLiteral("#,##0"))) return prefix + format::yen(qRound64(n));
        return QStringLiteral("?") + pattern;
    };
    const int people = int(sheet.rows.size());
    int marked = 0;
    for (int r = 0; r < attendanceGridRows(sheet); ++r) {
        // The footer rows stand below an empty row.
        const int xlsxRow = 2 + r + (r >= people ? 1 : 0);
        for (int c = 0; c < attendanceGridColumns(sheet); ++c) {
            const QString ref = xlsxCell(xlsxRow, 2 + c);
            QString expected = attendanceCellText(sheet, r, c);
            if (r < people && c < int(sheet.days.size()) && !expected.isEmpty()) {
                const QString signs = attendanceMarkSigns(sheet.rows[std::size_t(r)], c);
                marked += signs.isEmpty() ? 0 : 1;
                expected = signs + expected;
            }
            EXPECT_EQ(shown(ref), expected) << qPrintable(ref);
        }
    }
    EXPECT_EQ(marked, 2);
    // The cells hold the figures, marks or not: 佐藤's 2 June is 480 + 312 minutes.
    const auto row = [&](const QString& name) {
        for (int r = 0; r < people; ++r)
            if (sheet.rows[std::size_t(r)].name == name) return r + 1 + 2;
        return -1;
    };
    EXPECT_EQ(value(x, QStringLiteral("D%1").arg(row(QStringLiteral("佐藤")))), QStringLiteral("1.65"));
    EXPECT_EQ(numberFormat(x, QStringLiteral("D%1").arg(row(QStringLiteral("佐藤")))), QStringLiteral("\"※！\"0.00"));
    EXPECT_EQ(numberFormat(x, QStringLiteral("F%1").arg(row(QStringLiteral("山田太郎")))),
              QStringLiteral("\"！\"0.00"));
    EXPECT_EQ(shown(QStringLiteral("AG%1").arg(row(QStringLiteral("社員 計")))),
              QStringLiteral("延べ4"));  // 山田 3 days, 川口 1

    bool legend = false;
    for (const QJsonValue& cell : x.value(QStringLiteral("cells")).toObject())
        legend = legend || cell.toObject().value(QStringLiteral("value")).toString().contains(attendanceLegend());
    EXPECT_TRUE(legend);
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

namespace {

// "AG12" → row 12 (from 1) and column 32 (from 0).
std::pair<int, int> rowAndColumn(const QString& ref) {
    int column = 0, i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) column = column * 26 + (ref[i].unicode() - 'A' + 1);
    return {ref.mid(i).toInt(), column - 1};
}

}  // namespace

// Every sheet of every workbook prints on A4, all its columns across one page width, its header rows on each
// page and page numbers below; it is upright only when its columns fit across an upright page, and every
// header fits its column.
TEST_F(WorkbookTest, EverySheetPrintsOnA4AcrossOnePageWidthWithItsHeaderRows) {
    const LedgerDateRange june(QDate(2025, 6, 1), QDate(2025, 6, 30));
    const QString report = path(QStringLiteral("日報台帳.xlsx")), ledger = path(QStringLiteral("外注先台帳.xlsx")),
                  attendance = path(QStringLiteral("出面表.xlsx"));
    writeReportWorkbook(report, store, store.data.reports, june);
    writeContractorLedgerWorkbook(ledger, ContractorLedger::calculate(store.data, june));
    writeAttendanceWorkbook(attendance, attendanceSheet(store.data, QDate(2025, 6, 1), {}));

    const struct {
        QString file;
        std::size_t sheet;
        const char* name;
        const char* orientation;
        const char* titles;
    } cases[] = {
        {report, 0, "2025年6月", "landscape", "$1:$1"},
        {ledger, 0, "2025年6月", "portrait", "$1:$1"},
        {ledger, 1, "2025年6月 明細", "landscape", "$1:$1"},
        {attendance, 0, "2025年6月", "landscape", "$1:$2"},  // the dates and the weekdays
    };
    const double uprightInches = 8.27 - 2 * 0.4;
    for (const auto& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString() + " " + c.name);
        const XlsxParts parts(c.file);
        ASSERT_GT(parts.sheets.size(), c.sheet);
        const XlsxParts::Sheet& s = parts.sheets[c.sheet];
        EXPECT_EQ(s.name, QString::fromUtf8(c.name));
        EXPECT_EQ(s.paperSize, QStringLiteral("9"));  // A4
        EXPECT_EQ(s.orientation, QString::fromLatin1(c.orientation));
        EXPECT_TRUE(s.fitToPage);
        EXPECT_EQ(s.fitToWidth, QStringLiteral("1"));
        EXPECT_EQ(s.fitToHeight, QStringLiteral("0"));  // as many pages down as needed
        EXPECT_EQ(s.printTitles, QString::fromLatin1(c.titles));
        EXPECT_EQ(s.footer, QStringLiteral("&C&P / &N"));
        if (s.orientation == QLatin1String("portrait")) {
            EXPECT_LE(printedInches(s.widths), uprightInches);
        } else if (c.file != attendance) {
            EXPECT_GT(printedInches(s.widths), uprightInches);
        }
        const int headerRows = rowAndColumn(QString::fromLatin1(c.titles).section(QLatin1Char('$'), 2)).first;
        int headers = 0;
        for (const auto& [ref, text] : s.texts) {
            const auto [row, column] = rowAndColumn(ref);
            if (row > headerRows) continue;
            ++headers;
            EXPECT_GE(s.widths.count(column) ? s.widths.at(column) : 0.0, xlsxTextWidth(text)) << text.toStdString();
        }
        EXPECT_GE(headers, 6);
    }

    // A long work description wraps in its column instead of widening it past the page.
    store.data.reports[0]->works[0].content = QString(120, QChar(0x5DE5));  // 工 × 120
    writeReportWorkbook(report, store, store.data.reports, june);
    const XlsxParts wrapped(report);
    ASSERT_EQ(wrapped.sheets.size(), 1u);
    EXPECT_LE(wrapped.sheets[0].widths.at(3), 41.0);
    EXPECT_GE(wrapped.sheets[0].widths.at(3), 40.0);
    // A note below a table runs on over the empty cells: it leaves the name column as wide as the names.
    const XlsxParts sheet(attendance);
    EXPECT_LT(sheet.sheets[0].widths.at(0), xlsxTextWidth(QStringLiteral("対象：全現場・全員")));
}

// LibreOffice opens each workbook and computes every formula itself: its totals are the figures the program
// shows (the core's own figures).
TEST_F(WorkbookTest, ASpreadsheetProgramRecomputesTheProgramsTotals) {
    SKIP_WITHOUT_CALC();
    // A formula whose stored result is wrong: LibreOffice must compute it anew for this test to mean anything.
    XlsxWorkbook probeBook;
    probeBook.addSheet(QStringLiteral("probe")).formula(0, 0, QStringLiteral("1+1"), 5, XlsxFormat::count);
    const QString probe = path(QStringLiteral("probe.xlsx"));
    probeBook.write(probe);

    // Everything priced, so that every total is an amount; odd minutes, so that amounts round.
    Report& second = *store.data.reports[1];
    second.appliedRate = 18000;
    second.works[0].companionDetails[0].appliedRate = 21000;
    second.works[0].companionDetails[0].workMinutes = 250;
    store.data.reports[0]->works[0].end = 1013;
    const LedgerDateRange june(QDate(2025, 6, 1), QDate(2025, 6, 30));
    const QString report = path(QStringLiteral("report.xlsx")), ledger = path(QStringLiteral("ledger.xlsx")),
                  attendance = path(QStringLiteral("attendance.xlsx"));
    writeReportWorkbook(report, store, store.data.reports, june);
    const ContractorLedgerResult result = ContractorLedger::calculate(store.data, june);
    writeContractorLedgerWorkbook(ledger, result);
    const AttendanceSheet sheet = attendanceSheet(store.data, QDate(2025, 6, 1), {});
    writeAttendanceWorkbook(attendance, sheet);

    Calc calc;
    auto shown = calc.shown({probe, report, ledger, attendance});
    const auto& probeRows = shown[QStringLiteral("probe-probe")];
    ASSERT_FALSE(probeRows.empty()) << "LibreOffice converted nothing";
    ASSERT_EQ(probeRows[0].value(0), QStringLiteral("2")) << "LibreOffice kept the stored result";

    // 日報台帳: the totals row below the lines and the empty row.
    std::int64_t minutes = 0, cost = 0, total = 0;
    const auto lines = Exporter::reportLines(store, store.data.reports);
    for (const ReportLedgerLine& line : lines) {
        minutes += line.minutes;
        cost += line.cost.value_or(0);
        total += line.summary.totalCost();
    }
    auto rows = shown[QStringLiteral("report-2025年6月")];
    ASSERT_GT(rows.size(), lines.size() + 2);
    QStringList totals = rows[lines.size() + 2];
    EXPECT_EQ(totals.value(0), QStringLiteral("合計"));
    EXPECT_EQ(totals.value(4), format::fixed(laborDays(minutes, 480), 2));
    EXPECT_EQ(totals.value(5), format::yen(cost));
    EXPECT_EQ(totals.value(14), format::yen(total));

    // 外注先台帳: both sheets end with the ledger's grand total.
    const ContractorLedgerTotals all = result.totals();
    ASSERT_TRUE(all.projectedCost());
    rows = shown[QStringLiteral("ledger-2025年6月")];
    ASSERT_GT(rows.size(), result.groups.size() + 2);
    totals = rows[result.groups.size() + 2];
    EXPECT_EQ(totals.value(0), QStringLiteral("合計"));
    EXPECT_EQ(totals.value(2), QString::number(all.extendedPeople()));
    EXPECT_EQ(totals.value(3), format::fixed(all.totalLabor(), 2));
    EXPECT_EQ(totals.value(4), format::yen(*all.projectedCost()));
    rows = shown[QStringLiteral("ledger-2025年6月 明細")];
    ASSERT_GT(rows.size(), result.details.size() + 2);
    totals = rows[result.details.size() + 2];
    EXPECT_EQ(totals.value(4), format::fixed(all.totalLabor(), 2));
    EXPECT_EQ(totals.value(6), format::yen(*all.projectedCost()));

    // 出面表: each row's and subtotal's man-days and amount, the day totals and the person-days.
    rows = shown[QStringLiteral("attendance-2025年6月")];
    const std::size_t labor = 2 + sheet.rows.size() + 1;  // header rows, the rows, an empty row
    ASSERT_GT(rows.size(), labor + 1);
    const int lastColumn = 2 + int(sheet.days.size()) + 2;
    for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
        const AttendanceRow& r = sheet.rows[i];
        SCOPED_TRACE(r.name.toStdString());
        EXPECT_EQ(rows[2 + i].value(lastColumn - 1), format::fixed(sheet.labor(r.totalMinutes), 2));
        if (r.cost && (r.isSubtotal() || r.attendanceDays > 0)) {
            EXPECT_EQ(rows[2 + i].value(lastColumn), format::yen(*r.cost));
        }
    }
    EXPECT_EQ(rows[labor].value(0), QStringLiteral("人工"));
    EXPECT_EQ(rows[labor].value(lastColumn - 1), format::fixed(sheet.labor(sheet.totalMinutes), 2));
    ASSERT_TRUE(sheet.totalCost);
    EXPECT_EQ(rows[labor].value(lastColumn), format::yen(*sheet.totalCost));
    EXPECT_EQ(rows[labor + 1].value(0), QStringLiteral("人数"));
    EXPECT_EQ(rows[labor + 1].value(lastColumn - 2), QStringLiteral("延べ") + QString::number(sheet.personDays));
}

// Printed by a spreadsheet program, a month of 160 people runs over several landscape A4 pages (scaled to the
// page width, about 80 rows fit on one), each with all the columns (the last is 人工代) and the header rows on
// top.
TEST_F(WorkbookTest, APrintedAttendanceSheetFitsThePageWidthAndRepeatsItsHeader) {
    SKIP_WITHOUT_CALC();
    SKIP_WITHOUT_TOOL("pdftotext");
    for (int i = 0; i < 160; ++i) {
        auto r = addReport(QStringLiteral("x%1").arg(i), DateTime::local(2025, 7, 1 + i % 31),
                           QStringLiteral("応援%1").arg(i));
        r->works.push_back(makeWork(QStringLiteral("xw%1").arg(i), QStringLiteral("港南区")));
    }
    const QString file = path(QStringLiteral("出面表.xlsx"));
    writeAttendanceWorkbook(file, attendanceSheet(store.data, QDate(2025, 7, 1), {}));
    Calc calc;
    const std::optional<QString> printed = calc.print(file);
    ASSERT_TRUE(printed);
    const PdfFile pdf(fileio::readFile(*printed));
    const int pages = pdf.pages();
    ASSERT_GE(pages, 2);
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf.path()}).value_or(QString());
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    const auto m = size.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), 841.9, 1);  // A4 landscape
    EXPECT_NEAR(m.captured(2).toDouble(), 595.3, 1);
    for (int p = 1; p <= pages; ++p) {
        const QString text = withoutSpaces(pdf.pageText(p));
        SCOPED_TRACE(p);
        for (const char* expected : {"氏名", "出勤日数", "合計人工", "人工代"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
        EXPECT_TRUE(text.contains(QStringLiteral("%1/%2").arg(p).arg(pages)));
    }
    const QString all = withoutSpaces(pdf.text());
    EXPECT_TRUE(all.contains(QStringLiteral("応援159（未紐付け）")));
    EXPECT_TRUE(all.contains(QStringLiteral("人数")));
}
