/*
 * Maps page indices to their rail label and icon, and builds the shell state the program starts
 * with from the program clock and the review environment variables. Both pageInfo and
 * startPageFromText fold out-of-range input onto a valid page instead of failing.
 */
#include "ui/shell/shell_state.h"

#include <array>

#include "core/model/date_time.h"

namespace kobarun {

const PageInfo& pageInfo(int index) {
    static const std::array<PageInfo, kPageCount> pages = {{
        {QStringLiteral("ホーム"), QStringLiteral("home")},
        {QStringLiteral("日報台帳"), QStringLiteral("description")},
        {QStringLiteral("現場"), QStringLiteral("apartment")},
        {QStringLiteral("社員"), QStringLiteral("people")},
        {QStringLiteral("カレンダー"), QStringLiteral("calendar_month")},
        {QStringLiteral("写真"), QStringLiteral("photo")},
        {QStringLiteral("確認が必要"), QStringLiteral("warning_amber")},
        {QStringLiteral("操作履歴"), QStringLiteral("history")},
        {QStringLiteral("バックアップ"), QStringLiteral("backup")},
        {QStringLiteral("設定"), QStringLiteral("settings")},
    }};
    // Both -1 and 42 give the settings entry; 9 also reaches it through this branch.
    if (index < 0 || index >= kPageCount - 1) return pages[settingsPage];
    return pages[std::size_t(index)];
}

int startPageFromText(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    // Blank or non-numeric text ("", "abc", "2.5") gives home. Numbers are clamped, so "12" gives
    // 9 and "-3" gives 0.
    if (!ok) return homePage;
    return int(std::clamp<qlonglong>(value, homePage, settingsPage));
}

ShellState ShellState::initial() {
    ShellState s;
    s.page = startPageFromText(qEnvironmentVariable("KOBARUN_REVIEW_PAGE"));
    const QDate today = clock::today();
    s.calendarMonth = QDate(today.year(), today.month(), 1);
    const QDate attendance =
        QDate::fromString(qEnvironmentVariable("KOBARUN_REVIEW_ATTENDANCE_MONTH").trimmed(), QStringLiteral("yyyy-MM"));
    // An unset or malformed month ("June") leaves the ledger on the reports view and
    // attendanceMonth null.
    if (attendance.isValid()) {
        s.ledgerView = LedgerView::attendance;
        s.attendanceMonth = attendance;
    }
    return s;
}

}  // namespace kobarun
