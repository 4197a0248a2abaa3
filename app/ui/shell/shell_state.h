#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <optional>

#include "core/ledger/day_period.h"

namespace kobarun {

// The ten pages in rail order. `ShellState::page` holds one of these.
enum PageIndex : int {
    homePage = 0,       // ホーム
    ledgerPage = 1,     // 日報台帳
    sitesPage = 2,      // 現場
    employeesPage = 3,  // 社員
    calendarPage = 4,   // カレンダー
    photosPage = 5,     // 写真
    issuesPage = 6,     // 確認が必要
    historyPage = 7,    // 操作履歴
    backupPage = 8,     // バックアップ
    settingsPage = 9,   // 設定
};
inline constexpr int kPageCount = 10;

struct PageInfo {
    QString label;  // rail label and header title
    QString icon;   // icon name (icons.h)
};
// Any index outside 0–8 is the settings page, as the body shows it.
const PageInfo& pageInfo(int index);

enum class LedgerView { reports, contractors, sites, attendance };

// Page state that is not saved: it lives until the program ends. Pages read and change these fields
// directly and then call AppContext::rebuild(); the search text is changed through
// AppContext::setSearchText so that the field shows it.
struct ShellState {
    int page = homePage;
    bool dragging = false;                      // files are being dragged over the window
    QDate calendarMonth;                        // first day of the month the calendar shows
    std::optional<QString> calendarEmployeeId;  // calendar filter; none = everyone
    LedgerPeriod ledgerPeriod = LedgerPeriod::thisMonth;
    LedgerView ledgerView = LedgerView::reports;
    std::optional<QDate> customStart;
    std::optional<QDate> customEnd;
    QDate attendanceMonth;             // first day of the 出面表's month; none = this month
    QString attendanceSite;            // 出面表 site filter: "" every site, else a site choice's key
    int attendancePeople = 0;          // 出面表 people filter (AttendancePeople)
    QString attendanceCompanyId;       // with the filter "one support company"
    QString searchText;                // text of the global search field
    QSet<QString> expandedCompanyIds;  // support company groups opened on the employees page

    // The start values: the page from KOBARUN_REVIEW_PAGE, the calendar on this month (program clock);
    // KOBARUN_REVIEW_ATTENDANCE_MONTH ("2025-06") puts the report ledger on the 出面表 of that month.
    static ShellState initial();
};

// The start page for a value of KOBARUN_REVIEW_PAGE: a whole number limited to 0–9; not set, empty or not
// a whole number gives 0.
int startPageFromText(const QString& text);

}  // namespace kobarun
