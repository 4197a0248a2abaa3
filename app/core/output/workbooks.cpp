#include "core/output/workbooks.h"

#include "core/labour/labor.h"
#include "core/model/format.h"
#include "core/output/exporter.h"
#include "core/output/pdf_document.h"
#include "core/output/xlsx.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// These texts are both written into amount cells and searched for by the COUNTIF in amountSumCell.
// A cell's text and the `missing` argument of its column total must therefore match exactly.
const QString kPending = QStringLiteral("算出未完了");
const QString kUnpriced = QStringLiteral("単価未設定");
// Width given to the wrapped 作業内容 column of the report ledger.
constexpr double kContentWidth = 40;

// The colours of the calendar: holidays shaded in red, their day names red, Saturdays blue.
constexpr QRgb kHeaderFill = 0xEEEEEE;
// Shared by the attendance header, where it marks holiday columns, and by dayLook, which shades
// holiday cells in the body.
constexpr QRgb kHolidayFill = 0xFCE8E6;
constexpr QRgb kSubtotalFill = 0xF1F3F4;
constexpr QRgb kFooterFill = 0xE3E6EA;
constexpr QRgb kHolidayText = 0xC62828;
constexpr QRgb kSaturdayText = 0x1565C0;
constexpr QRgb kMarkText = 0xE65100;

// A sum of amounts that is absent once one of them is.
struct AmountSum {
    // The sum keeps saturating even after a missing amount, but value() then reports nothing. For
    // example, add(100), add(nullopt), add(50) gives nullopt rather than 150.
    std::int64_t sum = 0;
    bool complete = true;
    void add(const std::optional<std::int64_t>& amount) {
        if (amount)
            sum = saturatingAdd(sum, *amount);
        else
            complete = false;
    }
    // Uses the same optional convention as amountCell and amountSumCell, so nullopt turns into the
    // missing text.
    std::optional<std::int64_t> value() const { return complete ? std::optional(sum) : std::nullopt; }
};

// Header texts are not wrapped: their columns are made as wide as they are.
XlsxLook headerLook() { return {true, kHeaderFill, std::nullopt, true, false}; }
// Shared by every total and subtotal row in the workbooks.
XlsxLook totalLook() { return {true, kSubtotalFill}; }
// A count of person-days: "延べ26".
XlsxLook personDaysLook(XlsxLook look) {
    // The prefix belongs to the cell's look, so the cell still holds a plain count that formulas
    // can add.
    look.prefix = QStringLiteral("延べ");
    return look;
}

void headerRow(XlsxSheet& sheet, int row, const QStringList& titles) {
    // Titles are placed from column 0 in the order given. Callers rely on this to match the column
    // indices they write later.
    for (int c = 0; c < titles.size(); ++c) sheet.text(row, c, titles[c], headerLook());
}

// A total of the rows firstRow..lastRow of a column as a formula: `function` is SUM or SUBTOTAL(9,…).
void sumCell(XlsxSheet& sheet, int row, int column, int firstRow, int lastRow, double value, XlsxFormat format,
             const XlsxLook& look, const QString& function = QStringLiteral("SUM(%1)")) {
    // `function` must contain %1, which receives the single-column range. For example,
    // "SUBTOTAL(9,%1)" becomes SUBTOTAL(9,<range>).
    sheet.formula(row, column, function.arg(xlsxRange(firstRow, column, lastRow, column)), value, format, look);
}

// An amount cell, or the text standing for one, lines up with the amounts of its column.
XlsxLook amountLook(XlsxLook look) {
    look.right = true;
    return look;
}

// A total of amounts that is "算出未完了" while any of them is `missing` (a partial sum would pass for
// whole).
void amountSumCell(XlsxSheet& sheet, int row, int column, int firstRow, int lastRow,
                   const std::optional<std::int64_t>& value, const QString& missing, const XlsxLook& look,
                   const QString& function = QStringLiteral("SUM(%1)")) {
    const QString range = xlsxRange(firstRow, column, lastRow, column);
    // Produces IF(COUNTIF(range,"<missing>")>0,"算出未完了",SUM(range)) or the SUBTOTAL variant. In the
    // attendance sheet `missing` is kPending itself, so a pending subtotal inside a footer's range
    // also makes the footer pending.
    const QString formula =
        QStringLiteral("IF(COUNTIF(%1,\"%2\")>0,\"%3\",%4)").arg(range, missing, kPending, function.arg(range));
    const XlsxLook amount = amountLook(look);
    // The stored value matches what the formula yields: a yen number when every amount is known,
    // else the 算出未完了 text.
    if (value)
        sheet.formula(row, column, formula, double(*value), XlsxFormat::yen, amount);
    else
        sheet.formula(row, column, formula, kPending, amount);
}

// The rule the figures follow, in a row of its own under the table.
void ruleNote(XlsxSheet& sheet, int row, const LaborRule& rule) {
    sheet.note(row, 0, QStringLiteral("計算方法：") + rule.explanation());
}

// A missing amount becomes the given text, aligned right like the numbers beside it, so the column
// total can find it.
void amountCell(XlsxSheet& sheet, int row, int column, const std::optional<std::int64_t>& value, const QString& missing,
                const XlsxLook& look = {}) {
    const XlsxLook amount = amountLook(look);
    if (value)
        sheet.number(row, column, double(*value), XlsxFormat::yen, amount);
    else
        sheet.text(row, column, missing, amount);
}

}  // namespace

// The whole-month check comes before the whole-year one. Any other range becomes
// "yyyy.MM.dd〜yyyy.MM.dd".
QString periodSheetName(const LedgerDateRange& range) {
    const QDate s = range.startDate(), e = range.endDate();
    if (range.isWholeMonth()) return yearMonthLabel(s);
    if (range.isWholeYear()) return QStringLiteral("%1年").arg(s.year());
    return s.toString(QStringLiteral("yyyy.MM.dd")) + QStringLiteral("〜") + e.toString(QStringLiteral("yyyy.MM.dd"));
}

// ---- Report ledger -------------------------------------------------------------------------------

void writeReportWorkbook(const QString& path, const Store& store, const RecordList<Report>& reports,
                         const LedgerDateRange& range) {
    // The labour rule decides how units become man-days, and it is also printed under the table.
    const LaborRule rule = LaborRule::of(store.data);
    XlsxWorkbook book;
    XlsxSheet& sheet = book.addSheet(periodSheetName(range));
    headerRow(sheet, 0,
              {QStringLiteral("日付"), QStringLiteral("社員"), QStringLiteral("現場"), QStringLiteral("作業内容"),
               QStringLiteral("人工"), QStringLiteral("人工代"), QStringLiteral("受信日時"), QStringLiteral("本人人工"),
               QStringLiteral("自社同行人工"), QStringLiteral("応援人工"), QStringLiteral("その他人工"),
               QStringLiteral("総人工"), QStringLiteral("自社人工代"), QStringLiteral("応援人工代"),
               QStringLiteral("合計人工代")});
    // Keeps the header row visible while scrolling.
    sheet.freeze(1, 0);
    // Long work descriptions wrap instead of running off the printed page.
    sheet.wrapColumn(3, kContentWidth);

    int row = 1;
    // Sums of the rows' units of the rule, so that each total is the sum of the rows above it.
    std::int64_t units = 0, reporter = 0, company = 0, support = 0, other = 0;
    // Any row without a cost or support price makes the matching total absent. Company cost has no
    // such case, so it is a plain sum.
    AmountSum cost, supportCost, totalCost;
    std::int64_t companyCost = 0;
    for (const ReportLedgerLine& line : Exporter::reportLines(store, reports)) {
        const LaborSummary& s = line.summary;
        const auto days = [&](std::int64_t u) { return rule.days(u); };
        std::optional<std::int64_t> lineSupport, lineTotal;
        // With a missing support rate, both support cost and total cost are left absent, so
        // columns 13 and 14 show 単価未設定. Column 12 is still filled.
        if (!s.missingSupportRate) {
            lineSupport = s.supportCost;
            lineTotal = s.totalCost();
        }
        sheet.date(row, 0, line.report->date.date());
        sheet.text(row, 1, line.employee);
        sheet.text(row, 2, line.site);
        sheet.text(row, 3, line.work->content);
        sheet.number(row, 4, days(line.units), XlsxFormat::manDays);
        amountCell(sheet, row, 5, line.cost, kUnpriced);
        sheet.dateTime(row, 6, line.report->receivedAt);
        sheet.number(row, 7, days(s.reporterUnits), XlsxFormat::manDays);
        sheet.number(row, 8, days(s.companyCompanionUnits), XlsxFormat::manDays);
        sheet.number(row, 9, days(s.supportUnits), XlsxFormat::manDays);
        sheet.number(row, 10, days(s.otherUnits), XlsxFormat::manDays);
        // Column 11 is taken as given by the summary. Its total below is instead rebuilt from the
        // four unit sums.
        sheet.number(row, 11, s.totalLabor(), XlsxFormat::manDays);
        sheet.number(row, 12, double(s.companyCost()), XlsxFormat::yen);
        amountCell(sheet, row, 13, lineSupport, kUnpriced);
        amountCell(sheet, row, 14, lineTotal, kUnpriced);
        // Each row's units go into the running sums, which give the stored total values.
        units = saturatingAdd(units, line.units);
        reporter = saturatingAdd(reporter, s.reporterUnits);
        company = saturatingAdd(company, s.companyCompanionUnits);
        support = saturatingAdd(support, s.supportUnits);
        other = saturatingAdd(other, s.otherUnits);
        cost.add(line.cost);
        companyCost = saturatingAdd(companyCost, s.companyCost());
        supportCost.add(lineSupport);
        totalCost.add(lineTotal);
        ++row;
    }

    // The range 1..last also covers the empty row. With no lines, last is 1, totals is 2, and
    // every sum is 0.
    const int last = row;  // the empty row before the totals
    const int totals = row + 1;
    const XlsxLook look = totalLook();
    sheet.text(totals, 0, QStringLiteral("合計"), look);
    // Columns with no total still get the total look, so the row is shaded across.
    for (int c : {1, 2, 3, 6}) sheet.blank(totals, c, look);
    const auto days = [&](std::int64_t u) { return rule.days(u); };
    sumCell(sheet, totals, 4, 1, last, days(units), XlsxFormat::manDays, look);
    amountSumCell(sheet, totals, 5, 1, last, cost.value(), kUnpriced, look);
    sumCell(sheet, totals, 7, 1, last, days(reporter), XlsxFormat::manDays, look);
    sumCell(sheet, totals, 8, 1, last, days(company), XlsxFormat::manDays, look);
    sumCell(sheet, totals, 9, 1, last, days(support), XlsxFormat::manDays, look);
    sumCell(sheet, totals, 10, 1, last, days(other), XlsxFormat::manDays, look);
    // Formed from the four unit sums with saturating adds, then turned into man-days once.
    sumCell(sheet, totals, 11, 1, last,
            days(saturatingAdd(saturatingAdd(reporter, company), saturatingAdd(support, other))), XlsxFormat::manDays,
            look);
    sumCell(sheet, totals, 12, 1, last, double(companyCost), XlsxFormat::yen, look);
    amountSumCell(sheet, totals, 13, 1, last, supportCost.value(), kUnpriced, look);
    amountSumCell(sheet, totals, 14, 1, last, totalCost.value(), kUnpriced, look);
    // Leaves one empty row between the totals and the rule note.
    ruleNote(sheet, totals + 2, rule);
    book.write(path);
}

// ---- Contractor ledger ---------------------------------------------------------------------------

void writeContractorLedgerWorkbook(const QString& path, const ContractorLedgerResult& result) {
    // Both sheets are named after the period, and the details sheet adds " 明細".
    const QString period = periodSheetName(result.range);
    XlsxWorkbook book;
    const XlsxLook look = totalLook();

    XlsxSheet& summary = book.addSheet(period);
    headerRow(summary, 0,
              {QStringLiteral("外注先"), QStringLiteral("出勤日数"), QStringLiteral("延べ人数"),
               QStringLiteral("合計人工"), QStringLiteral("支払予定額"), QStringLiteral("確認")});
    summary.freeze(1, 0);
    int row = 1;
    // Taken once and used for the totals of both sheets.
    const ContractorLedgerTotals all = result.totals();
    for (const ContractorLedgerGroup& g : result.groups) {
        const PossibleDuplicates duplicates = g.possibleDuplicates();
        summary.text(row, 0, g.name);
        summary.number(row, 1, g.attendanceDays(), XlsxFormat::count);
        summary.number(row, 2, g.extendedPeople(), XlsxFormat::count);
        summary.number(row, 3, g.totalLabor(), XlsxFormat::manDays);
        amountCell(summary, row, 4, g.projectedCost(), kPending);
        // The check column stays empty unless the group has possible duplicates.
        summary.text(row, 5, duplicates.any() ? possibleDuplicatesText(duplicates) : QString());
        ++row;
    }
    int last = row, totals = row + 1;
    summary.text(totals, 0, QStringLiteral("合計"), look);
    // Column 1 (出勤日数) gets no total, only the total look.
    summary.blank(totals, 1, look);
    sumCell(summary, totals, 2, 1, last, all.extendedPeople(), XlsxFormat::count, look);
    sumCell(summary, totals, 3, 1, last, all.totalLabor(), XlsxFormat::manDays, look);
    amountSumCell(summary, totals, 4, 1, last, all.projectedCost(), kPending, look);
    summary.blank(totals, 5, look);
    ruleNote(summary, totals + 2, result.rule);
    // Goes on the row after the rule note, and only when something was excluded.
    if (result.duplicateCount > 0 || result.unlinkedCount > 0)
        summary.note(totals + 3, 0,
                     QStringLiteral("確認事項：重複除外 %1件／未紐付け除外 %2件")
                         .arg(result.duplicateCount)
                         .arg(result.unlinkedCount));

    XlsxSheet& details = book.addSheet(period + QStringLiteral(" 明細"));
    headerRow(
        details, 0,
        {QStringLiteral("日付"), QStringLiteral("外注先"), QStringLiteral("人物"), QStringLiteral("現場"),
         QStringLiteral("人工"), QStringLiteral("適用単価"), QStringLiteral("支払予定額"), QStringLiteral("Report ID"),
         QStringLiteral("Work ID"), QStringLiteral("確認"), QStringLiteral("作業時間（分）")});
    details.freeze(1, 0);
    row = 1;
    for (const ContractorLedgerDetail& d : result.details) {
        details.date(row, 0, d.date());
        details.text(row, 1, d.contractor());
        details.text(row, 2, d.personName);
        details.text(row, 3, d.siteName);
        details.number(row, 4, d.labor(), XlsxFormat::manDays);
        // A missing applied rate shows 未設定. This column has no total, so the text is never
        // searched.
        amountCell(details, row, 5, d.companion->appliedRate, QStringLiteral("未設定"));
        // Shows kPending, which is also the text that the column 6 total looks for.
        amountCell(details, row, 6, d.projectedCost(), kPending);
        details.text(row, 7, d.report->id);
        details.text(row, 8, d.work->id);
        details.text(row, 9, d.possibleDuplicate ? possibleDuplicateMark() : QString());
        // The minutes behind the man-days, as in the CSV: a column after the others keeps their places.
        details.number(row, 10, double(d.minutes()), XlsxFormat::count);
        ++row;
    }
    last = row;
    totals = row + 1;
    details.text(totals, 0, QStringLiteral("合計"), look);
    // Only columns 4, 6 and 10 are summed; the rest just carry the total look.
    for (int c : {1, 2, 3, 5, 7, 8, 9}) details.blank(totals, c, look);
    sumCell(details, totals, 4, 1, last, all.totalLabor(), XlsxFormat::manDays, look);
    amountSumCell(details, totals, 6, 1, last, all.projectedCost(), kPending, look);
    sumCell(details, totals, 10, 1, last, double(all.totalMinutes()), XlsxFormat::count, look);
    ruleNote(details, totals + 2, result.rule);
    book.write(path);
}

// ---- 出面表 ----------------------------------------------------------------------------------------

namespace {

// Unlinked people are flagged in their name cell rather than in a column of their own.
QString rowLabel(const AttendanceRow& row) {
    return row.unlinked ? row.name + QStringLiteral("（未紐付け）") : row.name;
}

// Subtotal rows leave the group column empty.
QString rowGroup(const AttendanceRow& row) { return row.isSubtotal() ? QString() : row.group; }

}  // namespace

void writeAttendanceWorkbook(const QString& path, const AttendanceSheet& s) {
    XlsxWorkbook book;
    XlsxSheet& sheet = book.addSheet(s.monthLabel());
    // The column layout is name, group, one column per day, then three total columns. With 30
    // days, the days fill columns 2..31 and 出勤日数, 合計人工 and 人工代 are columns 32, 33 and 34. Data
    // starts under the two header rows.
    const int days = int(s.days.size());
    const int firstDay = 2;
    const int daysColumn = firstDay + days, laborColumn = daysColumn + 1, costColumn = daysColumn + 2;
    const int firstRow = 2;

    // Two header rows: the dates (real dates shown as their day) and the weekdays.
    const XlsxLook header = headerLook();
    sheet.text(0, 0, QStringLiteral("氏名"), header);
    sheet.text(0, 1, QStringLiteral("区分"), header);
    sheet.blank(1, 0, header);
    sheet.blank(1, 1, header);
    for (int d = 0; d < days; ++d) {
        const AttendanceDay& day = s.days[std::size_t(d)];
        XlsxLook look = header;
        // Holidays get both the fill and red text. Saturdays get only blue text.
        if (day.isHoliday()) {
            look.fill = kHolidayFill;
            look.color = kHolidayText;
        } else if (day.isSaturday()) {
            look.color = kSaturdayText;
        }
        sheet.date(0, firstDay + d, day.date, look, XlsxFormat::dayOfMonth);
        sheet.text(1, firstDay + d, day.weekday(), look);
        qsizetype signs = 0;
        // Each day column is widened for the most mark signs any row shows that day. Two signs
        // give a width of 10.
        for (const AttendanceRow& r : s.rows) signs = std::max(signs, attendanceMarkSigns(r, d).size());
        sheet.setColumnWidth(firstDay + d, 6 + 2 * double(signs));
    }
    sheet.text(0, daysColumn, QStringLiteral("出勤日数"), header);
    sheet.text(0, laborColumn, QStringLiteral("合計人工"), header);
    sheet.text(0, costColumn, QStringLiteral("人工代"), header);
    for (int c : {daysColumn, laborColumn, costColumn}) sheet.blank(1, c, header);
    // Freezes the two header rows and the name and group columns.
    sheet.freeze(firstRow, firstDay);
    sheet.printLandscape();

    const auto dayLook = [&](int d, XlsxLook look) {
        // Adds the holiday fill unless the look already has one.
        if (s.days[std::size_t(d)].isHoliday() && !look.fill) look.fill = kHolidayFill;
        return look;
    };
    const QString subtotal = QStringLiteral("SUBTOTAL(9,%1)");
    const int lastDay = firstDay + days - 1;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const AttendanceRow& r = s.rows[i];
        const int row = firstRow + int(i);
        // Covers this row's day cells, which the 出勤日数 and 合計人工 formulas count and add.
        const QString dayRange = xlsxRange(row, firstDay, row, lastDay);
        if (!r.isSubtotal()) {
            sheet.text(row, 0, rowLabel(r));
            sheet.text(row, 1, rowGroup(r));
            for (int d = 0; d < days; ++d) {
                // Only days with entries hold a number. On holidays an empty day still gets a
                // shaded blank, and on other days the cell is left untouched.
                if (r.entries[std::size_t(d)] > 0) {
                    // A mark is a part of the cell's format: the cell still holds the figure.
                    XlsxLook look = dayLook(d, {});
                    look.prefix = attendanceMarkSigns(r, d);
                    // Cells with marks use the mark colour.
                    if (!look.prefix.isEmpty()) look.color = kMarkText;
                    sheet.number(row, firstDay + d, s.labor(r.units[std::size_t(d)]), XlsxFormat::manDays, look);
                } else if (s.days[std::size_t(d)].isHoliday()) {
                    sheet.blank(row, firstDay + d, dayLook(d, {}));
                }
            }
            // Cells the screen leaves empty stay empty here: someone who did not work has no totals.
            if (r.attendanceDays == 0) continue;
            // COUNT counts only the numeric day cells, which gives the days worked. The stored
            // value is attendanceDays.
            sheet.formula(row, daysColumn, QStringLiteral("COUNT(%1)").arg(dayRange), r.attendanceDays,
                          XlsxFormat::count);
            sheet.formula(row, laborColumn, QStringLiteral("SUM(%1)").arg(dayRange), s.labor(r.totalUnits),
                          XlsxFormat::manDays);
            amountCell(sheet, row, costColumn, r.cost, kPending);
            continue;
        }
        // A subtotal adds up the people above it; SUBTOTAL keeps it out of the grand totals below. Its 出勤日数
        // adds up theirs too: person-days, marked 延べ.
        const XlsxLook look = totalLook();
        // Members are the rows from firstMember on. With firstMember 3 and memberCount 4, the
        // subtotal adds sheet rows 5..8.
        const int from = firstRow + r.firstMember, to = firstRow + r.firstMember + r.memberCount - 1;
        sheet.text(row, 0, r.name, look);
        sheet.blank(row, 1, look);
        for (int d = 0; d < days; ++d) {
            // For each day, adds the members' cells when the subtotal has entries. Otherwise it
            // draws a shaded blank.
            if (r.entries[std::size_t(d)] > 0)
                sumCell(sheet, row, firstDay + d, from, to, s.labor(r.units[std::size_t(d)]), XlsxFormat::manDays, look,
                        subtotal);
            else
                sheet.blank(row, firstDay + d, look);
        }
        // A subtotal whose members have no person-days gets blank total cells instead of formulas.
        if (r.personDays == 0) {
            for (int c : {daysColumn, laborColumn, costColumn}) sheet.blank(row, c, look);
            continue;
        }
        // Adds up the members' day counts into person-days, which personDaysLook marks with 延べ.
        sumCell(sheet, row, daysColumn, from, to, r.personDays, XlsxFormat::count, personDaysLook(look), subtotal);
        sumCell(sheet, row, laborColumn, from, to, s.labor(r.totalUnits), XlsxFormat::manDays, look, subtotal);
        amountSumCell(sheet, row, costColumn, from, to, r.cost, kPending, look, subtotal);
    }

    // An empty row, then each day's man-days and people over every person row (subtotals left out).
    const int last = firstRow + int(s.rows.size());
    const int laborRow = last + 1, peopleRow = last + 2;
    const XlsxLook footer{true, kFooterFill};
    sheet.text(laborRow, 0, QStringLiteral("人工"), footer);
    sheet.text(peopleRow, 0, QStringLiteral("人数"), footer);
    sheet.blank(laborRow, 1, footer);
    sheet.blank(peopleRow, 1, footer);
    for (int d = 0; d < days; ++d) {
        // Days with nobody get blanks instead of zero totals.
        if (s.dayPeople[std::size_t(d)] == 0) {
            sheet.blank(laborRow, firstDay + d, footer);
            sheet.blank(peopleRow, firstDay + d, footer);
            continue;
        }
        sumCell(sheet, laborRow, firstDay + d, firstRow, last, s.labor(s.dayUnits[std::size_t(d)]), XlsxFormat::manDays,
                footer, subtotal);
        // SUBTOTAL(2) counts the numeric cells that are not subtotals, which is the number of
        // people working that day.
        sumCell(sheet, peopleRow, firstDay + d, firstRow, last, s.dayPeople[std::size_t(d)], XlsxFormat::count, footer,
                QStringLiteral("SUBTOTAL(2,%1)"));
    }
    // The man-days row has no day count.
    sheet.blank(laborRow, daysColumn, footer);
    sumCell(sheet, laborRow, laborColumn, firstRow, last, s.labor(s.totalUnits), XlsxFormat::manDays, footer, subtotal);
    amountSumCell(sheet, laborRow, costColumn, firstRow, last, s.totalCost, kPending, footer, subtotal);
    // The people of the days added up: the person-days of every row above (SUBTOTAL leaves out the subtotals).
    sumCell(sheet, peopleRow, daysColumn, firstRow, last, s.personDays, XlsxFormat::count, personDaysLook(footer),
            subtotal);
    sheet.blank(peopleRow, laborColumn, footer);
    sheet.blank(peopleRow, costColumn, footer);
    // The notes follow one empty row, in the order target, rule, then mark legend.
    sheet.note(peopleRow + 2, 0, QStringLiteral("対象：") + s.filterLabel);
    ruleNote(sheet, peopleRow + 3, s.rule());
    sheet.note(peopleRow + 4, 0, QStringLiteral("記号：") + attendanceLegend());
    book.write(path);
}

// ---- 出面表 PDF ------------------------------------------------------------------------------------

std::string AttendanceSheetPdf::build(const AttendanceSheet& s) {
    // Uses the default page setup for A4 landscape.
    PdfDocument doc(PdfPageSetup::a4Landscape());
    const PdfTextStyle body;
    const QString title = QStringLiteral("出面表 ") + s.monthLabel();
    doc.setTitle(title + QLatin1Char(' ') + s.filterLabel);
    doc.setHeader(
        [=](int, int) {
            return PdfBand{title, body.withBold().withSize(16), s.filterLabel, body.withBold().withSize(10)};
        },
        6);
    doc.setFooter(
        [=](int page, int pages) {
            // The footer has two left lines (the shading rule with the labour rule, then the mark
            // legend) and the page number on the right.
            return PdfBand{QStringLiteral("網掛け：日曜・祝日・会社休日　") + s.rule().explanation() +
                               QLatin1Char('\n') + QStringLiteral("記号：") + attendanceLegend(),
                           body.withSize(7).withColor(PdfColor::gray255(97)),
                           QStringLiteral("%1 / %2").arg(page).arg(pages),
                           body.withSize(8).withColor(PdfColor::gray255(97))};
        },
        6);

    const PdfColor holidayFill = PdfColor::rgb255(0xFC, 0xE8, 0xE6);
    const PdfColor holidayText = PdfColor::rgb255(0xC6, 0x28, 0x28);
    const PdfColor saturdayText = PdfColor::rgb255(0x15, 0x65, 0xC0);
    const auto right = PdfAlign::right;
    PdfTable table;
    table.paddingX = 1;
    // Widths in points of the 785 the page holds: the days share what the name and total columns leave,
    // so that a month of 31 days fits across with "10.63" in bold.
    const double dayWidth = (785.89 - 60 - 26 - 28 - 44) / 31;
    table.columns.push_back({QStringLiteral("氏名"), 60});
    for (const AttendanceDay& day : s.days) {
        // The header shows the day number over the weekday.
        PdfTableColumn c{QString::number(day.date.day()) + QLatin1Char('\n') + day.weekday(), dayWidth, right};
        if (day.isHoliday()) {
            c.fill = holidayFill;
            c.headerColor = holidayText;
        } else if (day.isSaturday()) {
            c.headerColor = saturdayText;
        }
        table.columns.push_back(c);
    }
    table.columns.push_back({QStringLiteral("出勤\n日数"), 26, right});
    table.columns.push_back({QStringLiteral("合計\n人工"), 28, right});
    table.columns.push_back({QStringLiteral("人工代"), 44, right});
    for (std::size_t i = 1; i <= s.days.size(); ++i) table.columns[i].align = right;
    // Names stay left aligned, while every other column aligns right.
    table.columns[0].align = PdfAlign::left;
    table.headerStyle = body.withBold().withSize(6.5).withAlign(PdfAlign::center);
    table.bodyStyle = body.withSize(6);

    // The texts of the screen, row by row.
    const auto cells = [&](const QString& name, int row) {
        QStringList out{name};
        for (int c = 0; c < attendanceGridColumns(s); ++c) out << attendanceCellText(s, row, c);
        return out;
    };
    const PdfColor subtotalFill = PdfColor::rgb255(0xF1, 0xF3, 0xF4);
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const AttendanceRow& r = s.rows[i];
        table.rows.push_back(cells(rowLabel(r), int(i)));
        // Subtotal rows get the same grey as in the workbook.
        table.looks.push_back(r.isSubtotal() ? PdfTableRowLook{true, subtotalFill} : PdfTableRowLook{});
        // The first entry is empty for the name column, followed by one entry per day.
        QStringList marks{QString()};
        for (int d = 0; d < int(s.days.size()); ++d) marks << attendanceMarkSigns(r, d);
        table.marks.push_back(marks);
    }
    const PdfColor footerFill = PdfColor::rgb255(0xE3, 0xE6, 0xEA);
    const QStringList labor = cells(QStringLiteral("人工"), int(s.rows.size()));
    const QStringList people = cells(QStringLiteral("人数"), int(s.rows.size()) + 1);
    table.rows.push_back(labor);
    table.rows.push_back(people);
    table.looks.push_back({true, footerFill});
    table.looks.push_back({true, footerFill});
    doc.space(4);
    doc.table(table);

    // The check line appears only when duplicates were left out, with its parts joined by ／.
    QStringList notes;
    if (s.duplicateCount > 0)
        notes << QStringLiteral("同じ作業に重複して記載された応援 %1件を除外").arg(s.duplicateCount);
    if (s.ownDuplicateCount > 0)
        notes << QStringLiteral("本人の日報で計上済みの自社同行 %1件を除外").arg(s.ownDuplicateCount);
    if (!notes.isEmpty()) {
        doc.space(6);
        doc.text(QStringLiteral("確認事項：") + notes.join(QStringLiteral("／")),
                 body.withSize(8).withColor(PdfColor::rgb255(239, 108, 0)));
    }
    return doc.finish();
}

// The PDF is built completely before the file is replaced.
void AttendanceSheetPdf::write(const QString& path, const AttendanceSheet& sheet) {
    Exporter::replaceFile(path, build(sheet));
}

}  // namespace kobarun
