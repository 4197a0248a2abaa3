#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/labour/labor.h"
#include "core/model/models.h"

namespace kobarun {

// The 出面表: who worked how many man-days on each day of one month.
//
// Which minutes count, by kind of row:
// - an own employee: the blocks of his own reports (Work.minutes at the report's rate) and the own-company
//   companion entries that name him in other people's reports, except an entry naming him on a day and at
//   a site where his own report has a block (the duplicate rule of the site summary; his own report counts
//   then). Reporters and own-company companions not linked to an employee get rows of their own, by name,
//   so that the employees' total equals the own-company man-days of the site summary;
// - an external support: his companion entries as the contractor ledger counts them (merged supports under
//   the one that survived, one entry per person and block);
// - an external-support companion not linked to a master: grouped by the affiliation written in the report,
//   one row per name, the same one-per-block rule by name. The contractor ledger leaves these out.
// Companions of type other or unknown are no one's attendance and are not counted.
enum class AttendancePeople { all, employees, supports, company };

// One choice of the site filter: a site of the masters, or the site text of blocks not linked to one.
struct AttendanceSite {
    std::optional<QString> siteId;
    QString sourceSite;  // only when siteId is absent
    QString name;        // as shown

    bool matches(const Work& work) const;
    bool operator==(const AttendanceSite& o) const {
        return siteId == o.siteId && (siteId || sourceSite == o.sourceSite);
    }
};

struct AttendanceFilter {
    std::optional<AttendanceSite> site;  // none: every site
    AttendancePeople people = AttendancePeople::all;
    QString companyId;  // for AttendancePeople::company
};

enum class AttendanceRowKind { employee, support, unlinkedSupport, subtotal };

// Marks on a person's day, for the clerk to check; they change no figure.
enum AttendanceMark : std::uint8_t {
    // The cell holds an entry the duplicate rule flags (a support named in an earlier report of the same
    // day at the same site).
    duplicateMark = 1,
    // More than one man-day under the rule, over all the sites and reports shown.
    overOneDayMark = 2,
};
// The signs of the marks, as the grid, the PDF and the workbook print them.
QString attendanceMarkSign(AttendanceMark mark);
// The signs of a person's day ("※！"), in the order of the legend; empty without marks.
struct AttendanceRow;
QString attendanceMarkSigns(const AttendanceRow& row, int day);
// "※ 同日・同現場の重複の可能性　！ 1日に1人工を超える（現場・日報の合計）" and what 延べ means: the legend
// under every 出面表.
QString attendanceLegend();
// The 出勤日数 cell: a person's days worked ("12"); on subtotal and footer rows the sum of their people's
// days, which is a count of person-days ("延べ26"). Empty for 0 unless `always`.
QString attendanceDaysText(int days, bool personDays, bool always = false);

// One counted stretch of work behind a cell: a reporter's own block, or one companion entry.
struct AttendanceEntry {
    std::shared_ptr<const Report> report;
    std::size_t work = 0;                  // index into report->works
    std::optional<std::size_t> companion;  // index into that block's companionDetails; none: the reporter
    int row = 0;                           // person row
    int day = 0;                           // 0 = the 1st of the month
    std::int64_t minutes = 0;              // clamped to 0..1440
    std::int64_t units = 0;                // its man-days by the rule, in the rule's units
    std::optional<std::int64_t> rate;      // the frozen rate
    std::optional<std::int64_t> cost;      // none without a rate (or without a positive man-day basis)
    QString siteName;
    // A support named in an earlier report of the same day at the same site (counted all the same).
    bool possibleDuplicate = false;
};

struct AttendanceRow {
    AttendanceRowKind kind = AttendanceRowKind::employee;
    QString name;                       // the person, or the group of a subtotal
    QString group;                      // "社員", the company or the affiliation
    bool unlinked = false;              // not linked to a master record
    std::vector<std::int64_t> minutes;  // per day of the month
    std::vector<std::int64_t> units;    // per day: the entries' units of the rule
    std::vector<int> entries;           // per day: counted entries (0 = did not work)
    std::vector<std::uint8_t> marks;    // per day: AttendanceMark flags (person rows only)
    // Days with at least one entry. A subtotal shows personDays instead: the 出勤日数 column has one
    // meaning, a person's days, added up.
    int attendanceDays = 0;
    int personDays = 0;  // person rows: attendanceDays; subtotals: the sum over their people (延べ人数)
    std::int64_t totalMinutes = 0;
    std::int64_t totalUnits = 0;
    std::optional<std::int64_t> cost;  // none when some entry has no rate
    int missingRateDays = 0;           // days with an entry without a rate
    int firstMember = -1;              // subtotal: the person rows it adds up
    int memberCount = 0;

    bool isSubtotal() const { return kind == AttendanceRowKind::subtotal; }
    bool marked(int day, AttendanceMark mark) const {
        return day >= 0 && std::size_t(day) < marks.size() && (marks[std::size_t(day)] & mark) != 0;
    }
};

struct AttendanceDay {
    QDate date;
    std::optional<QString> holidayName;         // national holiday
    std::optional<QString> companyHolidayName;  // first company holiday of the day
    bool isSunday() const { return date.dayOfWeek() == 7; }
    bool isSaturday() const { return date.dayOfWeek() == 6; }
    // Shaded as on the calendar: Sunday, national or company holiday.
    bool isHoliday() const { return isSunday() || holidayName || companyHolidayName; }
    QString weekday() const;  // 日 月 火 …
};

struct AttendanceSheet {
    QDate month;  // the 1st
    AttendanceFilter filter;
    QString filterLabel;  // "全現場・全員", "本町ビル・外部応援"
    std::int64_t minutesPerDay = 480;
    std::optional<LaborRounding> rounding;
    std::vector<AttendanceDay> days;
    std::vector<AttendanceRow> rows;       // people and subtotals in the order shown
    std::vector<int> dayPeople;            // per day: person rows with an entry
    std::vector<std::int64_t> dayMinutes;  // per day: all person rows
    std::vector<std::int64_t> dayUnits;    // per day: all person rows, in the rule's units
    std::vector<AttendanceEntry> entries;
    int personDays = 0;  // the sum of dayPeople: the 延べ人数 of the footer and of the subtotals together
    std::int64_t totalMinutes = 0;
    std::int64_t totalUnits = 0;
    std::optional<std::int64_t> totalCost;
    int possibleDuplicateCells = 0;  // person days with the mark
    int overOneDayCells = 0;
    int duplicateCount = 0;     // support entries left out as repeats in one block
    int ownDuplicateCount = 0;  // own-company companion entries left out as counted in the person's own report

    LaborRule rule() const { return {minutesPerDay, rounding}; }
    // Units of the rule (minutes under the standard rule) as man-days.
    double labor(std::int64_t units) const;
    // The entries of a cell (a subtotal row gives those of its people), in the order of the reports.
    std::vector<const AttendanceEntry*> entriesAt(int row, int day) const;
    // "2025年6月"
    QString monthLabel() const;
};

AttendanceSheet attendanceSheet(const Data& data, const QDate& month, const AttendanceFilter& filter);

// The grid of the 出面表 as the screen and the PDF show it (the workbook holds the same figures): the rows
// of the sheet, then the footer rows 人工 and 人数; a column per day, then 出勤日数, 合計人工 and 人工代.
int attendanceGridRows(const AttendanceSheet& sheet);
int attendanceGridColumns(const AttendanceSheet& sheet);
// A cell's text; empty where nothing is shown.
QString attendanceCellText(const AttendanceSheet& sheet, int row, int column);

// The sites worked at in the month (linked sites, then site texts of unlinked blocks), sorted by name.
std::vector<AttendanceSite> attendanceSites(const Data& data, const QDate& month);

// "2025年6月"
QString yearMonthLabel(const QDate& month);

}  // namespace kobarun
