/*
 * Builds the monthly attendance sheet: one row per person with per-day minutes, man-day units,
 * entry counts and cost, a subtotal row after each section, and day totals; also the list of sites
 * worked in a month and the text of each grid cell. attendanceSheet fills the calendar days, then
 * walks the month's reports, turning each own block and each companion entry into an
 * AttendanceEntry attached to a Person keyed by kind and id or name, while two duplicate rules
 * drop repeated companion entries. It then orders people into sections (employees, supports by
 * company, unlinked supports by affiliation), lays out rows and subtotals, and writes each entry's
 * row index and the day marks. entriesAt and attendanceCellText only read the finished sheet.
 */
#include "core/ledger/attendance_sheet.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>

#include "core/calendar/calendar_logic.h"
#include "core/labour/labor.h"
#include "core/ledger/contractor_ledger.h"
#include "core/model/format.h"

namespace kobarun {

namespace {

// Instants compared with local midnights: turning every report date into a calendar date costs more.
struct Instants {
    std::int64_t from;
    std::int64_t until;  // exclusive
    // Both bounds are local midnights, so the range covers whole local days.
    Instants(const QDate& first, const QDate& afterLast)
        : from(DateTime::localDate(first).microsecondsSinceEpoch()),
          until(DateTime::localDate(afterLast).microsecondsSinceEpoch()) {}
    // Half-open: an instant exactly at `until` belongs to the next range.
    bool contains(const DateTime& d) const {
        const std::int64_t us = d.microsecondsSinceEpoch();
        return us >= from && us < until;
    }
};

// Follows mergedIntoPersonId until an id with no master, an unmerged master, or one already
// visited. A cycle stops at the repeated id: a merged into b and b into a, starting from a,
// returns a.
QString employeeCanonical(const QHash<QString, const Employee*>& employees, const QString& id) {
    QSet<QString> visited;
    QString current = id;
    for (;;) {
        if (visited.contains(current)) return current;
        visited.insert(current);
        const Employee* e = employees.value(current, nullptr);
        if (!e || !e->mergedIntoPersonId || e->mergedIntoPersonId->isEmpty()) return current;
        current = *e->mergedIntoPersonId;
    }
}

// The master site's name when the block is linked to a known site, else the site text written in
// the block.
QString siteText(const QHash<QString, const Site*>& sites, const Work& w) {
    const Site* site = w.siteId ? sites.value(*w.siteId, nullptr) : nullptr;
    return site ? site->name : w.sourceSite;
}

// Rows are collected per section, then laid out with their subtotals.
struct Person {
    AttendanceRowKind kind;
    QString name;
    QString group;
    bool unlinked = false;
    int order = 0;  // position among the masters; people without one after them, first seen first
    std::vector<std::size_t> entries;
};

struct Section {
    QString name;  // shown in the subtotal row
    QString key;
    std::vector<QString> people;  // keys into the people table, in row order
};

// minutes is added plainly while units and totals saturate. The cost stays a number only while
// every entry added had one: once an entry lacks a cost the row's cost becomes nullopt and stays
// so.
void addEntryTo(AttendanceRow& row, const AttendanceEntry& e) {
    ++row.entries[std::size_t(e.day)];
    row.minutes[std::size_t(e.day)] += e.minutes;
    row.units[std::size_t(e.day)] = saturatingAdd(row.units[std::size_t(e.day)], e.units);
    row.totalMinutes = saturatingAdd(row.totalMinutes, e.minutes);
    row.totalUnits = saturatingAdd(row.totalUnits, e.units);
    if (row.cost) row.cost = e.cost ? std::optional(saturatingAdd(*row.cost, *e.cost)) : std::nullopt;
}

// cost starts at 0, not nullopt, so priced entries can add into it.
AttendanceRow emptyRow(std::size_t days) {
    AttendanceRow r;
    r.minutes.assign(days, 0);
    r.units.assign(days, 0);
    r.entries.assign(days, 0);
    r.marks.assign(days, 0);
    r.cost = 0;
    return r;
}

QString peopleLabel(const Data& data, const AttendanceFilter& f) {
    switch (f.people) {
        case AttendancePeople::all:
            return QStringLiteral("全員");
        case AttendancePeople::employees:
            return QStringLiteral("社員のみ");
        case AttendancePeople::supports:
            return QStringLiteral("外部応援のみ");
        // A company filter shows that company's name, or a generic label when the id is not found.
        case AttendancePeople::company:
            for (const auto& c : data.externalSupportCompanies)
                if (c->id == f.companyId) return c->name;
            return QStringLiteral("応援会社");
    }
    return QString();
}

}  // namespace

// A linked site matches blocks by id only; an unlinked one matches only unlinked blocks with the
// same text.
bool AttendanceSite::matches(const Work& work) const {
    if (siteId) return work.siteId == siteId;
    return !work.siteId && work.sourceSite == sourceSite;
}

QString AttendanceDay::weekday() const {
    static const QString names[] = {QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                                    QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土"),
                                    QStringLiteral("日")};
    // Qt numbers Monday 1 through Sunday 7 and gives 0 for an invalid date, which yields an empty
    // string.
    const int d = date.dayOfWeek();
    return d >= 1 && d <= 7 ? names[d - 1] : QString();
}

QString yearMonthLabel(const QDate& month) { return QStringLiteral("%1年%2月").arg(month.year()).arg(month.month()); }

QString attendanceMarkSign(AttendanceMark mark) {
    return mark == duplicateMark ? QStringLiteral("※") : QStringLiteral("！");
}

QString attendanceMarkSigns(const AttendanceRow& row, int day) {
    QString signs;
    // The duplicate sign always comes before the over-one-day sign.
    for (const AttendanceMark m : {duplicateMark, overOneDayMark})
        if (row.marked(day, m)) signs += attendanceMarkSign(m);
    return signs;
}

QString attendanceLegend() {
    return QStringLiteral(
               "%1 %2　%3 1日に1人工を超える（現場・日報の合計）　出勤日数の「延べ」＝延べ人数（各人の出勤日数の合計）")
        .arg(attendanceMarkSign(duplicateMark), possibleDuplicateMark(), attendanceMarkSign(overOneDayMark));
}

QString attendanceDaysText(int days, bool personDays, bool always) {
    // Zero days are left blank unless `always` is set, as for the sheet's own person-day total.
    if (days == 0 && !always) return QString();
    return (personDays ? QStringLiteral("延べ") : QString()) + QString::number(days);
}

// Two extra rows: 人工 and 人数 after the person and subtotal rows.
int attendanceGridRows(const AttendanceSheet& sheet) { return int(sheet.rows.size()) + 2; }

// Three extra columns after the days: days worked, man-days, cost. In a 30-day month columns 0 to
// 29 are days, 30 days worked, 31 man-days and 32 cost.
int attendanceGridColumns(const AttendanceSheet& sheet) { return int(sheet.days.size()) + 3; }

QString attendanceCellText(const AttendanceSheet& s, int row, int column) {
    const int days = int(s.days.size()), people = int(s.rows.size());
    if (row < 0 || row >= attendanceGridRows(s) || column < 0 || column >= attendanceGridColumns(s)) return {};
    const QString pending = QStringLiteral("算出未完了");
    const std::size_t d = std::size_t(column);
    if (row < people) {
        const AttendanceRow& r = s.rows[std::size_t(row)];
        // A day cell shows man-days only when the row has entries that day, so a day of
        // zero-minute entries still shows a value.
        if (column < days) return r.entries[d] > 0 ? format::manDays(s.labor(r.units[d])) : QString();
        // Nobody of the row worked: no totals.
        if (r.personDays == 0) return {};
        // Subtotals show person-days (the members' days added up), person rows their own days
        // worked.
        if (column == days)
            return r.isSubtotal() ? attendanceDaysText(r.personDays, true)
                                  : attendanceDaysText(r.attendanceDays, false);
        if (column == days + 1) return format::manDays(s.labor(r.totalUnits));
        // A missing cost means some entry had no rate snapshot or the basis was below 1.
        return r.cost ? format::yen(*r.cost) : pending;
    }
    if (row == people) {  // 人工
        // The 人工 row has no days-worked cell.
        if (column < days) return s.dayPeople[d] > 0 ? format::manDays(s.labor(s.dayUnits[d])) : QString();
        if (column == days) return {};
        if (column == days + 1) return format::manDays(s.labor(s.totalUnits));
        return s.totalCost ? format::yen(*s.totalCost) : pending;
    }
    // 人数: the people of each day, and their person-days.
    if (column < days) return s.dayPeople[d] > 0 ? QString::number(s.dayPeople[d]) : QString();
    if (column == days) return attendanceDaysText(s.personDays, true, true);
    return {};
}

double AttendanceSheet::labor(std::int64_t units) const { return rule().days(units); }

QString AttendanceSheet::monthLabel() const { return yearMonthLabel(month); }

// A subtotal row gathers the entries of its member rows firstMember to firstMember+memberCount-1;
// this relies on each entry's row written during layout.
std::vector<const AttendanceEntry*> AttendanceSheet::entriesAt(int row, int day) const {
    std::vector<const AttendanceEntry*> out;
    if (row < 0 || row >= int(rows.size())) return out;
    const AttendanceRow& r = rows[std::size_t(row)];
    const int first = r.isSubtotal() ? r.firstMember : row;
    const int last = r.isSubtotal() ? r.firstMember + r.memberCount : row + 1;
    for (const AttendanceEntry& e : entries)
        if (e.day == day && e.row >= first && e.row < last) out.push_back(&e);
    return out;
}

// Sites are taken first-seen, one per site id or per unlinked text; linked sites come first,
// sorted by name, then unlinked ones, and the stable sort keeps first-seen order among equal
// names.
std::vector<AttendanceSite> attendanceSites(const Data& data, const QDate& month) {
    const QDate first(month.year(), month.month(), 1);
    const Instants range(first, first.addMonths(1));
    QHash<QString, const Site*> sites;
    for (const auto& s : data.sites) sites.insert(s->id, s.get());
    std::vector<AttendanceSite> linked, unlinked;
    QSet<QString> seenLinked, seenText;
    for (const auto& r : data.reports) {
        if (!range.contains(r->date)) continue;
        for (const Work& w : r->works) {
            if (w.siteId) {
                if (seenLinked.contains(*w.siteId)) continue;
                seenLinked.insert(*w.siteId);
                linked.push_back({w.siteId, QString(), siteText(sites, w)});
            } else if (!seenText.contains(w.sourceSite)) {
                seenText.insert(w.sourceSite);
                unlinked.push_back({std::nullopt, w.sourceSite, w.sourceSite});
            }
        }
    }
    const auto byName = [](const AttendanceSite& a, const AttendanceSite& b) { return a.name < b.name; };
    std::stable_sort(linked.begin(), linked.end(), byName);
    std::stable_sort(unlinked.begin(), unlinked.end(), byName);
    linked.insert(linked.end(), unlinked.begin(), unlinked.end());
    return linked;
}

AttendanceSheet attendanceSheet(const Data& data, const QDate& month, const AttendanceFilter& filter) {
    AttendanceSheet sheet;
    const QDate first(month.year(), month.month(), 1);
    const QDate next = first.addMonths(1);
    const int dayCount = first.daysInMonth();
    sheet.month = first;
    sheet.filter = filter;
    sheet.minutesPerDay = data.laborMinutesPerDay;
    sheet.rounding = data.laborRounding;
    sheet.filterLabel =
        (filter.site ? filter.site->name : QStringLiteral("全現場")) + QStringLiteral("・") + peopleLabel(data, filter);

    // Holidays come from the calendar of the month's year only, which is enough since the month
    // lies in one year.
    const auto holidays = JapaneseHolidayCalendar::forYear(first.year());
    for (int d = 0; d < dayCount; ++d) {
        AttendanceDay day;
        day.date = first.addDays(d);
        if (const auto it = holidays.find(day.date); it != holidays.end()) day.holidayName = it->second;
        sheet.days.push_back(day);
    }
    // Company holidays are converted to local dates; the first one stored for a day names it.
    for (const auto& h : data.companyHolidays) {
        const QDate d = h->date.toLocal().date();
        if (d >= first && d < next && !sheet.days[std::size_t(first.daysTo(d))].companyHolidayName)
            sheet.days[std::size_t(first.daysTo(d))].companyHolidayName = h->name;
    }

    // The company filter wants supports but not unlinked ones, since those have no company to
    // match.
    const bool wantOwn = filter.people == AttendancePeople::all || filter.people == AttendancePeople::employees;
    const bool wantSupport = filter.people != AttendancePeople::employees;
    const bool wantUnlinkedSupport =
        filter.people == AttendancePeople::all || filter.people == AttendancePeople::supports;

    QHash<QString, const Employee*> employees;
    for (const auto& e : data.employees) employees.insert(e->id, e.get());
    const ContractorLedger::SupportTable supports = ContractorLedger::supportTable(data);
    QHash<QString, const ExternalSupportCompany*> companies;
    for (const auto& c : data.externalSupportCompanies) companies.insert(c->id, c.get());
    QHash<QString, const Site*> sites;
    for (const auto& s : data.sites) sites.insert(s->id, s.get());
    QHash<QString, int> employeeOrder, supportOrder;
    for (std::size_t i = 0; i < data.employees.size(); ++i) employeeOrder.insert(data.employees[i]->id, int(i));
    for (std::size_t i = 0; i < data.externalSupports.size(); ++i)
        supportOrder.insert(data.externalSupports[i]->id, int(i));

    // The reports of the month, and (for the own-company duplicate rule, which compares local calendar
    // days) the own blocks of the days around it.
    const Instants around(first.addDays(-1), next.addDays(1));
    // Pointers into data.reports, so the report list must not change while the sheet is built.
    std::vector<const std::shared_ptr<Report>*> inMonth;
    SameDaySiteIndex ownBlocks;
    for (const auto& r : data.reports) {
        if (!around.contains(r->date)) continue;
        if (r->employeeId)
            for (const Work& w : r->works) ownBlocks.note(*r->employeeId, *r, w);
        const QDate d = r->date.date();
        if (d >= first && d < next) inMonth.push_back(&r);
    }

    QHash<QString, Person> people;
    // People without a master get orders from 1000000 upward in first-seen order, placing them
    // after the masters' indexes.
    int unknownOrder = 0;
    const auto person = [&](const QString& key, AttendanceRowKind kind, const QString& name, const QString& group,
                            bool unlinked, std::optional<int> order) -> Person& {
        // The first call for a key fixes name, group and order; later calls with another name
        // return the same person unchanged.
        auto it = people.find(key);
        if (it == people.end()) {
            Person p{kind, name, group, unlinked, order ? *order : 1000000 + unknownOrder++, {}};
            it = people.insert(key, std::move(p));
        }
        return *it;
    };

    // Keys include report and block ids, so one set serves the whole month.
    QSet<QString> seenInBlock;
    SameDaySiteIndex helperDays;
    const LaborRule rule = sheet.rule();
    const QString own = QStringLiteral("社員");
    for (const auto* holder : inMonth) {
        const std::shared_ptr<Report>& report = *holder;
        // Zero-based day index within the month.
        const int day = int(first.daysTo(report->date.date()));
        for (std::size_t wi = 0; wi < report->works.size(); ++wi) {
            const Work& work = report->works[wi];
            if (filter.site && !filter.site->matches(work)) continue;
            const QString site = siteText(sites, work);
            // The entry's index is stored in the person before it is appended, so it points at
            // this entry. Cost is set only when there is a rate and a positive basis; otherwise it
            // stays empty and the row's cost becomes unknown.
            const auto add = [&](Person& p, std::optional<std::size_t> companion, std::int64_t minutes,
                                 std::optional<std::int64_t> rate, bool possibleDuplicate) {
                AttendanceEntry e;
                e.report = report;
                e.work = wi;
                e.companion = companion;
                e.day = day;
                e.minutes = minutes;
                e.units = rule.units(minutes);
                e.rate = rate;
                if (rate && rule.minutesPerDay > 0) e.cost = rule.cost(minutes, *rate);
                e.siteName = site;
                e.possibleDuplicate = possibleDuplicate;
                p.entries.push_back(sheet.entries.size());
                sheet.entries.push_back(std::move(e));
            };

            if (wantOwn) {
                if (report->employeeId) {
                    // Merged employees resolve to their canonical id, so their reports land on the
                    // target's row.
                    const QString id = employeeCanonical(employees, *report->employeeId);
                    const Employee* master = employees.value(id, nullptr);
                    add(person(QStringLiteral("e:") + id, AttendanceRowKind::employee,
                               master ? master->name : report->worker, own, false,
                               master ? std::optional(employeeOrder.value(id)) : std::nullopt),
                        std::nullopt, work.minutes(), report->appliedRate, false);
                } else {
                    // Reports with no employee id are grouped by the worker text, under a separate
                    // key prefix.
                    add(person(QStringLiteral("u:") + report->worker, AttendanceRowKind::employee, report->worker, own,
                               true, std::nullopt),
                        std::nullopt, work.minutes(), report->appliedRate, false);
                }
            }

            for (std::size_t ci = 0; ci < work.companionDetails.size(); ++ci) {
                const CompanionDetail& c = work.companionDetails[ci];
                // Companion minutes are clamped; own blocks use the block's minutes.
                const std::int64_t minutes = clampedMinutes(c.workMinutes);
                if (c.type == CompanionType::employee) {
                    if (!wantOwn) continue;
                    // An employee companion is dropped and counted in ownDuplicateCount when
                    // ownBlocks reports that employee in another report's block.
                    if (c.employeeId && ownBlocks.inOtherReport(*c.employeeId, *report, work)) {
                        ++sheet.ownDuplicateCount;
                        continue;
                    }
                    if (c.employeeId) {
                        const QString id = employeeCanonical(employees, *c.employeeId);
                        const Employee* master = employees.value(id, nullptr);
                        add(person(QStringLiteral("e:") + id, AttendanceRowKind::employee,
                                   master ? master->name : c.name, own, false,
                                   master ? std::optional(employeeOrder.value(id)) : std::nullopt),
                            ci, minutes, c.appliedRate, false);
                    } else {
                        add(person(QStringLiteral("u:") + c.name, AttendanceRowKind::employee, c.name, own, true,
                                   std::nullopt),
                            ci, minutes, c.appliedRate, false);
                    }
                } else if (c.type == CompanionType::externalSupport) {
                    // An empty id counts as unlinked.
                    const bool linked = c.externalSupportId && !c.externalSupportId->isEmpty();
                    if (linked ? !wantSupport : !wantUnlinkedSupport) continue;
                    // One entry per person and block, as the contractor ledger counts them.
                    const QString who =
                        linked ? QStringLiteral("s:") + ContractorLedger::canonicalId(supports, *c.externalSupportId)
                               : QStringLiteral("x:") + c.affiliation.trimmed() + QLatin1Char('\n') + c.name;
                    const QString blockKey = report->id + QLatin1Char('|') + work.id + QLatin1Char('|') + who;
                    // A repeat inside the same block is dropped; only repeats of linked supports
                    // are counted in duplicateCount.
                    if (seenInBlock.contains(blockKey)) {
                        if (linked) ++sheet.duplicateCount;
                        continue;
                    }
                    seenInBlock.insert(blockKey);
                    if (!linked) {
                        const QString affiliation = c.affiliation.trimmed();
                        add(person(who, AttendanceRowKind::unlinkedSupport, c.name,
                                   affiliation.isEmpty() ? QStringLiteral("所属未設定") : affiliation, true,
                                   std::nullopt),
                            ci, minutes, c.appliedRate, false);
                        continue;
                    }
                    // The canonical id without its prefix; the master is looked up by it first,
                    // then by the id written in the entry.
                    const QString p = who.mid(2);
                    const ExternalSupport* master = supports.value(p, nullptr);
                    if (!master) master = supports.value(*c.externalSupportId, nullptr);
                    const std::optional<QString> companyId = master ? master->companyId : std::nullopt;
                    // Under the company filter, a support whose master's company is not the
                    // filter's is left out.
                    if (filter.people == AttendancePeople::company && companyId != filter.companyId) continue;
                    QString group = QStringLiteral("会社未設定");
                    // Without a company the group is 会社未設定; with an unknown company id the entry's
                    // affiliation is used instead.
                    if (companyId) {
                        const ExternalSupportCompany* company = companies.value(*companyId, nullptr);
                        group = company ? company->name : c.affiliation;
                    }
                    // helperDays notes this support's block; when noteRepeats reports an earlier
                    // one the entry gets the possible-duplicate mark.
                    const bool repeat = helperDays.noteRepeats(p, *report, work);
                    add(person(who, AttendanceRowKind::support, master ? master->name : c.name, group, false,
                               master ? std::optional(supportOrder.value(master->id)) : std::nullopt),
                        ci, minutes, c.appliedRate, repeat);
                }
            }
        }
    }

    // Sections in the order shown.
    std::vector<Section> sections;
    // Linear search; a new section is appended in first-use order. The returned reference is used
    // at once, before the next append can move it.
    const auto sectionFor = [&](const QString& key, const QString& name) -> Section& {
        for (Section& s : sections)
            if (s.key == key) return s;
        sections.push_back({name, key, {}});
        return sections.back();
    };

    // Employees: the masters in stored order (active ones always when every site is shown), then the people
    // not linked to one.
    std::vector<QString> ownKeys;
    if (wantOwn) {
        for (const auto& e : data.employees) {
            // Merged employees get no row of their own, as their entries are already under the
            // canonical key.
            if (e->mergedIntoPersonId && !e->mergedIntoPersonId->isEmpty()) continue;
            const QString key = QStringLiteral("e:") + e->id;
            // Active employees without entries still get an empty row, but only when no site
            // filter is set.
            if (!people.contains(key) && !filter.site && e->status == EmployeeStatus::active)
                person(key, AttendanceRowKind::employee, e->name, own, false, employeeOrder.value(e->id));
        }
        for (auto it = people.begin(); it != people.end(); ++it)
            if (it->kind == AttendanceRowKind::employee) ownKeys.push_back(it.key());
        // Orders are distinct (master index or counter), so the result does not depend on the
        // hash's order.
        std::sort(ownKeys.begin(), ownKeys.end(),
                  [&](const QString& a, const QString& b) { return people[a].order < people[b].order; });
        if (!ownKeys.empty()) sections.push_back({own, QStringLiteral("own"), ownKeys});
    }

    // Supports by company (sorted by name as the contractor ledger's groups; workers without a company last),
    // then unlinked support companions by affiliation.
    struct Keyed {
        QString sectionKey;
        QString sectionName;
        int rank;
        QString key;
    };
    std::vector<Keyed> keyed;
    // Rank 0 for supports with a company, 1 without one, 2 for unlinked supports; the section name
    // is the person's group.
    for (auto it = people.begin(); it != people.end(); ++it) {
        if (it->kind == AttendanceRowKind::support) {
            const QString p = it.key().mid(2);
            const ExternalSupport* master = supports.value(p, nullptr);
            const std::optional<QString> companyId = master ? master->companyId : std::nullopt;
            keyed.push_back({companyId ? QStringLiteral("c:") + *companyId : QStringLiteral("c-none"), it->group,
                             companyId ? 0 : 1, it.key()});
        } else if (it->kind == AttendanceRowKind::unlinkedSupport) {
            keyed.push_back({QStringLiteral("a:") + it->group, it->group, 2, it.key()});
        }
    }
    // Hash order is arbitrary, so ties fall back to order, then name.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.sectionName != b.sectionName) return a.sectionName < b.sectionName;
        if (a.sectionKey != b.sectionKey) return a.sectionKey < b.sectionKey;
        const Person& pa = people[a.key];
        const Person& pb = people[b.key];
        if (pa.order != pb.order) return pa.order < pb.order;
        return pa.name < pb.name;
    });
    // Keyed is sorted, so each section is created in display order and all its people are
    // adjacent.
    for (const Keyed& k : keyed) sectionFor(k.sectionKey, k.sectionName).people.push_back(k.key);

    // Rows, with a subtotal after each section.
    const std::size_t days = std::size_t(dayCount);
    sheet.dayPeople.assign(days, 0);
    sheet.dayMinutes.assign(days, 0);
    sheet.dayUnits.assign(days, 0);
    // Starts as 0 and turns nullopt for good once any row's cost is unknown.
    sheet.totalCost = 0;
    for (const Section& section : sections) {
        AttendanceRow subtotal = emptyRow(days);
        subtotal.kind = AttendanceRowKind::subtotal;
        subtotal.name = section.name + QStringLiteral(" 計");
        subtotal.group = section.name;
        // Index of the first member row, taken before the members are pushed.
        subtotal.firstMember = int(sheet.rows.size());
        std::vector<bool> sectionMissing(days, false);
        for (const QString& key : section.people) {
            const Person& p = people[key];
            AttendanceRow row = emptyRow(days);
            row.kind = p.kind;
            row.name = p.name;
            row.group = p.group;
            row.unlinked = p.unlinked;
            std::vector<bool> missing(days, false);
            const int rowIndex = int(sheet.rows.size());
            for (std::size_t i : p.entries) {
                AttendanceEntry& e = sheet.entries[i];
                // The row index is written only here; entriesAt and the attendance sheet's callers
                // depend on it.
                e.row = rowIndex;
                addEntryTo(row, e);
                addEntryTo(subtotal, e);
                // A day with any entry lacking a cost counts as a missing-rate day for the row and
                // its section.
                if (!e.cost) missing[std::size_t(e.day)] = sectionMissing[std::size_t(e.day)] = true;
                if (e.possibleDuplicate) row.marks[std::size_t(e.day)] |= duplicateMark;
            }
            // A basis of 0 units disables the over-one-day mark.
            const std::int64_t oneDay = rule.dayUnits();
            for (std::size_t d = 0; d < days; ++d) {
                if (row.entries[d] > 0) {
                    ++row.attendanceDays;
                    ++sheet.dayPeople[d];
                }
                if (oneDay > 0 && row.units[d] > oneDay) row.marks[d] |= overOneDayMark;
                if (row.marks[d] & duplicateMark) ++sheet.possibleDuplicateCells;
                if (row.marks[d] & overOneDayMark) ++sheet.overOneDayCells;
                if (missing[d]) ++row.missingRateDays;
                sheet.dayMinutes[d] = saturatingAdd(sheet.dayMinutes[d], row.minutes[d]);
                sheet.dayUnits[d] = saturatingAdd(sheet.dayUnits[d], row.units[d]);
            }
            // For a subtotal, person-days add the members' days while attendanceDays counts days
            // anyone worked: two members each on the same 3 days give 6 and 3.
            row.personDays = row.attendanceDays;
            subtotal.personDays += row.personDays;
            sheet.personDays += row.personDays;
            sheet.totalMinutes = saturatingAdd(sheet.totalMinutes, row.totalMinutes);
            sheet.totalUnits = saturatingAdd(sheet.totalUnits, row.totalUnits);
            // Once a row's cost is unknown, the sheet total stays unknown.
            if (sheet.totalCost)
                sheet.totalCost = row.cost ? std::optional(saturatingAdd(*sheet.totalCost, *row.cost)) : std::nullopt;
            sheet.rows.push_back(std::move(row));
        }
        // Members are the rows pushed since firstMember; the subtotal row itself follows them.
        subtotal.memberCount = int(sheet.rows.size()) - subtotal.firstMember;
        for (std::size_t d = 0; d < days; ++d) {
            if (subtotal.entries[d] > 0) ++subtotal.attendanceDays;
            if (sectionMissing[d]) ++subtotal.missingRateDays;
        }
        sheet.rows.push_back(std::move(subtotal));
    }
    return sheet;
}

}  // namespace kobarun
