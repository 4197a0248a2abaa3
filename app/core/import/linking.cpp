/*
 * Links imported reports to stored employees, external supports and sites, and keeps the reminder
 * issues that say what is still unlinked. matchKnownLinks links by identities remembered on people
 * and by site names or aliases. raiseLinkIssues adds one issue per open cause, and
 * removeSettledIssues drops the ones a report no longer needs, counted per (kind, name). Each
 * answer function changes the report, teaches the person the identity, logs through the Store,
 * removes settled reminders and then applies known links to every report, so others follow.
 * Reminders are plain Issue records whose file is the report id and whose reason comes from
 * kReasonForms both ways. LinkSession carries answers through one import; groupIssues builds the
 * review list.
 */
#include "core/import/linking.h"

#include <QHash>
#include <algorithm>

#include "core/labour/master_maintenance.h"
#include "core/model/date_time.h"
#include "core/model/format.h"
#include "core/model/history_text.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// People merged into another person are skipped; the first one in list order that holds the
// identity wins.
template <class T>
std::shared_ptr<T> firstByIdentity(const RecordList<T>& people, const QString& identity) {
    for (const auto& p : people)
        if (!p->mergedIntoPersonId && p->identities.contains(identity)) return p;
    return nullptr;
}

std::shared_ptr<Site> siteNamed(const RecordList<Site>& sites, const QString& name) {
    // Names and aliases must match exactly; comparableName is not applied here.
    for (const auto& s : sites)
        if (s->name == name || s->aliases.contains(name)) return s;
    return nullptr;
}

void learnIdentity(QStringList& identities, const std::optional<QString>& identity) {
    // A missing identity teaches nothing, and one already known is not added twice.
    if (identity && !identities.contains(*identity)) identities.push_back(*identity);
}

// The rate after its label ("適用単価 18000"): digits, or 未設定.
QString rateAfterLabel(const std::optional<std::int64_t>& rate) {
    return rate ? QString::number(*rate) : QStringLiteral("未設定");
}

// The fixed pieces of each reminder's reason, around the name.
struct ReasonForm {
    LinkIssueKind kind;
    const char16_t* prefix;
    const char16_t* suffix;
};
// issueReason builds reasons from this table and classifyIssue reads them back with it. Changing a
// prefix or suffix makes issues already stored read as other. The three companion forms share a
// prefix and differ only in suffix.
constexpr ReasonForm kReasonForms[] = {
    {LinkIssueKind::companionEmployee, u"同行者「", u"」の社員紐付けが必要です"},
    {LinkIssueKind::companionSupport, u"同行者「", u"」の外部応援紐付けが必要です"},
    {LinkIssueKind::companionType, u"同行者「", u"」の区分整理が必要です"},
    {LinkIssueKind::sender, u"社員「", u"」の紐付けが必要です"},
    {LinkIssueKind::site, u"現場「", u"」の紐付けが必要です"},
};

// The kind's number runs straight into the name, e.g. kind 3 with name "A" gives "3A".
QString causeKey(LinkIssueKind kind, const QString& name) { return QString::number(int(kind)) + name; }

// The causes still open in a report, (kind, name) with how many times: a report raises one issue each.
QHash<QString, int> openCauses(const Report& report) {
    QHash<QString, int> open;
    if (!report.employeeId) ++open[causeKey(LinkIssueKind::sender, report.worker)];
    for (const Work& w : report.works) {
        if (!w.siteId) ++open[causeKey(LinkIssueKind::site, w.sourceSite)];
        for (const CompanionDetail& c : w.companionDetails)
            if (const auto kind = companionIssueKind(c)) ++open[causeKey(*kind, c.name)];
    }
    return open;
}

// Links the companion `detail` by its id to the first matching person of its type.
bool matchCompanion(const Data& data, CompanionDetail& c) {
    // Only companions with an id can be linked here; name-only companions are left to explicit
    // answers.
    if (!c.companionId) return false;
    // An unknown or other type never links, and an existing link is never replaced. The person's
    // rate is copied as the applied rate.
    if (c.type == CompanionType::employee && !c.employeeId) {
        if (auto e = firstByIdentity(data.employees, *c.companionId)) {
            c.employeeId = e->id;
            c.appliedRate = e->rate;
            return true;
        }
    } else if (c.type == CompanionType::externalSupport && !c.externalSupportId) {
        if (auto s = firstByIdentity(data.externalSupports, *c.companionId)) {
            c.externalSupportId = s->id;
            c.appliedRate = s->rate;
            return true;
        }
    }
    return false;
}

// The block and companion of `report` that an issue about (kind, name) names: an open one first. `skip`
// earlier issues of the report about the same name took the places before (a companion at two sites of one
// day has one issue per block, each shown at its own site).
void locate(const Report& report, const LinkIssue& link, IssueEntry& entry, int skip) {
    // Each issue kind fits only the companion types that can raise it, and site issues never fit a
    // companion.
    const auto fits = [&link](const CompanionDetail& c) {
        if (c.name != link.name) return false;
        switch (link.kind) {
            case LinkIssueKind::companionEmployee:
                return c.type == CompanionType::employee;
            case LinkIssueKind::companionSupport:
                return c.type == CompanionType::externalSupport;
            case LinkIssueKind::companionType:
                return c.type == CompanionType::unknown || c.type == CompanionType::other;
            default:
                return false;
        }
    };
    // Pass 0 looks only at places still needing action; pass 1 accepts any place with the name.
    // Both stop at the first place found.
    for (int pass = 0; pass < 2 && !entry.work; ++pass) {
        int left = skip;
        for (std::size_t w = 0; w < report.works.size() && !entry.work; ++w) {
            const Work& work = report.works[w];
            if (link.kind == LinkIssueKind::site) {
                // left-- == 0 spends one match per place, so with skip 1 and two open blocks of
                // site "X" the second block is taken.
                if (work.sourceSite == link.name && (pass == 1 || !work.siteId) && left-- == 0) entry.work = w;
                continue;
            }
            for (std::size_t c = 0; c < work.companionDetails.size(); ++c) {
                const CompanionDetail& detail = work.companionDetails[c];
                if (fits(detail) && (pass == 1 || companionNeedsAction(detail)) && left-- == 0) {
                    entry.work = w;
                    entry.companion = c;
                    break;
                }
            }
        }
    }
    // More issues than places: the last place.
    if (!entry.work && skip > 0) locate(report, link, entry, skip - 1);
}

}  // namespace

// ---- Names ----------------------------------------------------------------------------------------------

QString comparableName(const QString& name) {
    QString out;
    out.reserve(name.size());
    bool space = false;
    for (const QChar c : name) {
        if (c.isSpace()) {  // U+3000 counts as a space here
            space = true;
            continue;
        }
        // A space is written only before a following character and never at the start, which drops
        // leading and trailing runs.
        if (space && !out.isEmpty()) out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out;
}

std::optional<std::size_t> soleNamesake(const QStringList& names, const QString& name) {
    const QString wanted = comparableName(name);
    // A name of only spaces has no namesake.
    if (wanted.isEmpty()) return std::nullopt;
    std::optional<std::size_t> found;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (comparableName(names[i]) != wanted) continue;
        // A second match means the name is ambiguous, so none is returned; no match returns none
        // too.
        if (found) return std::nullopt;
        found = std::size_t(i);
    }
    return found;
}

// ---- Reminders -------------------------------------------------------------------------------------------

LinkIssue classifyIssue(const Issue& issue) {
    const QString& reason = issue.reason;
    for (const ReasonForm& form : kReasonForms) {
        const QString prefix = QString::fromUtf16(form.prefix);
        const QString suffix = QString::fromUtf16(form.suffix);
        // The length check keeps prefix and suffix from overlapping in a short reason.
        if (reason.size() >= prefix.size() + suffix.size() && reason.startsWith(prefix) && reason.endsWith(suffix))
            return {form.kind, reason.mid(prefix.size(), reason.size() - prefix.size() - suffix.size())};
    }
    // A reason of no form gives the value-initialized LinkIssue, which callers treat as
    // LinkIssueKind::other.
    return {};
}

QString issueReason(LinkIssueKind kind, const QString& name) {
    for (const ReasonForm& form : kReasonForms)
        if (form.kind == kind) return QString::fromUtf16(form.prefix) + name + QString::fromUtf16(form.suffix);
    // Kinds without a form, such as other, give an empty reason.
    return QString();
}

std::optional<LinkIssueKind> companionIssueKind(const CompanionDetail& c) {
    switch (c.type) {
        case CompanionType::employee:
            if (!c.employeeId) return LinkIssueKind::companionEmployee;
            break;
        case CompanionType::externalSupport:
            if (!c.externalSupportId) return LinkIssueKind::companionSupport;
            break;
        case CompanionType::unknown:
            // Their minutes count as その他: someone must say who they were.
            if (c.workMinutes > 0) return LinkIssueKind::companionType;
            break;
        case CompanionType::other:
            // Other never needs a link, which is how choosing it settles a companion.
            break;
    }
    return std::nullopt;
}

void raiseLinkIssues(Data& data, const Report& report) {
    // Reminders of this report still open: a revision, or the same report twice, does not repeat them.
    QHash<QString, int> raised;
    // Counts the issues already filed under this report id by reason. Each raise below spends one
    // before adding, e.g. two unlinked companions "A" with one open reminder add only one more.
    for (const auto& issue : data.issues)
        if (issue->file == report.id) ++raised[issue->reason];
    const auto raise = [&](LinkIssueKind kind, const QString& name) {
        if (int& left = raised[issueReason(kind, name)]; left > 0) {
            --left;
            return;
        }
        auto issue = std::make_shared<Issue>();
        issue->id = newUuid();
        issue->file = report.id;
        issue->reason = issueReason(kind, name);
        issue->at = clock::now();
        data.issues.push_back(std::move(issue));
    };
    if (!report.employeeId) raise(LinkIssueKind::sender, report.worker);
    for (const Work& w : report.works)
        if (!w.siteId) raise(LinkIssueKind::site, w.sourceSite);
    for (const Work& w : report.works)
        for (const CompanionDetail& c : w.companionDetails)
            if (const auto kind = companionIssueKind(c)) raise(*kind, c.name);
}

// Returns how many issues were removed; issues of reports not named in reportIds are untouched.
int removeSettledIssues(Data& data, const QSet<QString>& reportIds) {
    if (reportIds.isEmpty()) return 0;
    QHash<QString, QHash<QString, int>> open;
    for (const auto& r : data.reports)
        if (reportIds.contains(r->id)) open.insert(r->id, openCauses(*r));
    const auto before = data.issues.size();
    // As many reminders of a cause stay as the report still has open (two 佐藤 of one report, one linked,
    // keep one reminder); the oldest stay.
    std::erase_if(data.issues, [&](const std::shared_ptr<Issue>& issue) {
        if (!reportIds.contains(issue->file)) return false;
        const LinkIssue link = classifyIssue(*issue);
        // Issues that are not about a link, such as import errors, are kept.
        if (link.kind == LinkIssueKind::other) return false;
        const auto it = open.find(issue->file);
        if (it == open.end()) return false;  // the report is gone: nothing to say about it
        // data.issues is in append order, so with an open count of 1 and three reminders the first
        // stays and the next two go.
        int& left = (*it)[causeKey(link.kind, link.name)];
        if (left > 0) {
            --left;
            return false;
        }
        return true;
    });
    return int(before - data.issues.size());
}

// ---- Matching --------------------------------------------------------------------------------------------

bool matchKnownLinks(const Data& data, Report& report) {
    bool changed = false;
    if (!report.employeeId)
        if (auto e = firstByIdentity(data.employees, report.personId)) {
            report.employeeId = e->id;
            report.appliedRate = e->rate;
            changed = true;
        }
    for (Work& w : report.works) {
        if (!w.siteId)
            if (auto site = siteNamed(data.sites, w.sourceSite)) {
                w.siteId = site->id;
                changed = true;
            }
        // matchCompanion stands first so it runs for every companion even after changed is true.
        for (CompanionDetail& c : w.companionDetails) changed = matchCompanion(data, c) || changed;
    }
    return changed;
}

// Links every stored report by known identities and names, then clears the reminders of those that
// gained a link.
QSet<QString> applyKnownLinks(Data& data) {
    QSet<QString> changed;
    for (const auto& r : data.reports)
        if (matchKnownLinks(data, *r)) changed.insert(r->id);
    removeSettledIssues(data, changed);
    return changed;
}

bool keepChosenTypes(const Data& data, const Report& stored, Report& revision) {
    QHash<QString, CompanionType> chosen;
    for (const Work& w : stored.works)
        for (const CompanionDetail& c : w.companionDetails)
            if (c.companionId && c.type != CompanionType::unknown) chosen.insert(*c.companionId, c.type);
    if (chosen.isEmpty()) return false;
    bool changed = false;
    for (Work& w : revision.works)
        for (CompanionDetail& c : w.companionDetails) {
            // Only a type the phone left open: a type the phone now sends is news.
            if (!c.companionId || (c.type != CompanionType::unknown && c.type != CompanionType::other)) continue;
            const auto it = chosen.constFind(*c.companionId);
            // Skipped when the stored revision had no choice for this id, or the choice equals the
            // revision's type. For example, an id stored as employee but sent as unknown becomes
            // employee and is then linked by matchKnownLinks.
            if (it == chosen.constEnd() || *it == c.type) continue;
            c.type = *it;
            changed = true;
        }
    // The link follows by the identity that linking taught the person.
    if (changed) matchKnownLinks(data, revision);
    return changed;
}

// ---- Answers --------------------------------------------------------------------------------------------

RecordList<Employee> linkableEmployees(const Data& data) {
    RecordList<Employee> list;
    for (const auto& e : data.employees)
        if (!e->mergedIntoPersonId) list.push_back(e);
    return list;
}

RecordList<ExternalSupport> linkableSupports(const Data& data) {
    RecordList<ExternalSupport> list;
    for (const auto& s : data.externalSupports)
        if (s->status == ExternalSupportStatus::active && !s->mergedIntoPersonId) list.push_back(s);
    return list;
}

std::shared_ptr<Employee> linkSender(Store& store, Report& report, std::shared_ptr<Employee> employee) {
    Data& data = store.data;
    if (!employee) {
        // A report is never left without its person.
        employee = std::make_shared<Employee>(newUuid(), report.worker, clock::now());
        data.employees.push_back(employee);
    }
    // The identity lets applyKnownLinks link this person's other reports, and later imports,
    // without asking.
    learnIdentity(employee->identities, report.personId);
    report.employeeId = employee->id;
    report.appliedRate = employee->rate;
    store.log(QStringLiteral("社員紐付け"), report.worker,
              QStringLiteral("→ %1 / 適用単価 %2").arg(employee->name, rateAfterLabel(employee->rate)));
    // Settled reminders of this report go first; applyKnownLinks then links other reports with the
    // same identity and clears theirs.
    removeSettledIssues(data, {report.id});
    applyKnownLinks(data);
    return employee;
}

std::shared_ptr<Site> linkSite(Store& store, Report& report, Work& work, std::shared_ptr<Site> site) {
    Data& data = store.data;
    if (!site) {
        site = std::make_shared<Site>(newUuid(), work.sourceSite, clock::now(), work.address);
        data.sites.push_back(site);
        store.log(QStringLiteral("現場新規登録"), site->name, site->address);
    } else if (site->name == work.sourceSite || site->aliases.contains(work.sourceSite)) {
        store.log(QStringLiteral("現場紐付け"), work.sourceSite, QStringLiteral("→ ") + site->name);
    } else {
        site->aliases.push_back(work.sourceSite);
        store.log(QStringLiteral("現場別名紐付け"), work.sourceSite, QStringLiteral("→ ") + site->name);
    }
    work.siteId = site->id;
    removeSettledIssues(data, {report.id});
    applyKnownLinks(data);
    return site;
}

std::shared_ptr<Employee> linkCompanionEmployee(Store& store, Report& report, CompanionDetail& detail,
                                                std::shared_ptr<Employee> employee) {
    if (!employee) {
        // A new employee takes the trimmed companion name.
        employee = std::make_shared<Employee>(newUuid(), detail.name.trimmed(), clock::now());
        store.data.employees.push_back(employee);
        store.log(QStringLiteral("社員新規登録"), employee->name);
    }
    detail.employeeId = employee->id;
    detail.appliedRate = employee->rate;
    // Only a companion with an id teaches an identity; a name-only companion links just this
    // detail.
    learnIdentity(employee->identities, detail.companionId);
    store.log(QStringLiteral("社員紐付け"), detail.name, QStringLiteral("同行者 → ") + employee->name);
    removeSettledIssues(store.data, {report.id});
    applyKnownLinks(store.data);
    return employee;
}

std::shared_ptr<ExternalSupport> linkCompanionSupport(Store& store, Report& report, CompanionDetail& detail,
                                                      std::shared_ptr<ExternalSupport> support) {
    Data& data = store.data;
    if (!support) {
        support = std::make_shared<ExternalSupport>(newUuid(), detail.name, QString(), clock::now());
        // The affiliation is set through MasterMaintenance rather than directly on the new
        // support.
        MasterMaintenance::setSupportAffiliation(data, *support, detail.affiliation);
        data.externalSupports.push_back(support);
        store.log(QStringLiteral("外部応援新規登録"), support->name, support->affiliation);
    }
    detail.externalSupportId = support->id;
    detail.appliedRate = support->rate;
    learnIdentity(support->identities, detail.companionId);
    store.log(QStringLiteral("外部応援紐付け"), detail.name, QStringLiteral("→ ") + support->name);
    removeSettledIssues(data, {report.id});
    applyKnownLinks(data);
    return support;
}

namespace {

// The type of one companion, with its reminders and the link its id gives; logs nothing.
void applyType(Data& data, Report& report, CompanionDetail& detail, CompanionType type) {
    detail.type = type;
    // A type that needs a link is a new reminder until the link is made; "その他" settles it.
    if (const auto kind = companionIssueKind(detail)) {
        const QString reason = issueReason(*kind, detail.name);
        // A reminder with the same reason already filed for this report is not repeated.
        const bool raised = std::any_of(data.issues.begin(), data.issues.end(),
                                        [&](const auto& i) { return i->file == report.id && i->reason == reason; });
        if (!raised) {
            auto issue = std::make_shared<Issue>();
            issue->id = newUuid();
            issue->file = report.id;
            issue->reason = reason;
            issue->at = clock::now();
            data.issues.push_back(std::move(issue));
        }
    }
    // Clears reminders the new type settles, such as the type reminder once a type is chosen.
    removeSettledIssues(data, {report.id});
}

bool sameCompanion(const CompanionDetail& like, const CompanionDetail& other) {
    // With an id, only the same id matches; without one, only id-less companions whose comparable
    // names are equal.
    if (like.companionId) return other.companionId == like.companionId;
    return !other.companionId && comparableName(other.name) == comparableName(like.name);
}

// Each other companion that is `like` and whose type is still open, with its report.
template <class F>
void forEachOpenNamesake(const Data& data, const CompanionDetail& like, CompanionType type, F&& f) {
    // Skips `like` itself, companions whose type is already decided, and ones already of the
    // target type.
    for (const auto& r : data.reports)
        for (Work& w : r->works)
            for (CompanionDetail& c : w.companionDetails)
                if (&c != &like && (c.type == CompanionType::unknown || c.type == CompanionType::other) &&
                    c.type != type && sameCompanion(like, c))
                    f(*r, c);
}

}  // namespace

void setCompanionType(Store& store, Report& report, CompanionDetail& detail, CompanionType type) {
    applyType(store.data, report, detail, type);
    store.log(QStringLiteral("同行者区分変更"), detail.name, label(type));
    // A link by id made now applies to every report, so other reports of the same id follow too.
    if (matchCompanion(store.data, detail)) applyKnownLinks(store.data);
}

// Counts distinct other reports using the same filter that setCompanionTypeEverywhere applies, so
// the count asked about matches what it changes.
int sameCompanionReports(const Data& data, const Report& report, const CompanionDetail& detail, CompanionType type) {
    QSet<const Report*> reports;
    forEachOpenNamesake(data, detail, type, [&](const Report& r, const CompanionDetail&) {
        if (&r != &report) reports.insert(&r);
    });
    return int(reports.size());
}

int setCompanionTypeEverywhere(Store& store, Report& report, CompanionDetail& detail, CompanionType type) {
    Data& data = store.data;
    QSet<const Report*> others;
    // All places are collected before any type changes, so setting types during the walk cannot
    // change which companions match.
    std::vector<std::pair<Report*, CompanionDetail*>> places{{&report, &detail}};
    forEachOpenNamesake(data, detail, type, [&](Report& r, CompanionDetail& c) {
        if (&r != &report) others.insert(&r);
        places.emplace_back(&r, &c);
    });
    for (const auto& [r, c] : places) applyType(data, *r, *c, type);
    store.log(QStringLiteral("同行者区分変更"), detail.name,
              others.isEmpty() ? label(type)
                               : QStringLiteral("%1（ほかの日報 %2件にも反映）").arg(label(type)).arg(others.size()));
    bool linked = false;
    // matchCompanion comes first so every place is tried.
    for (const auto& [r, c] : places) linked = matchCompanion(data, *c) || linked;
    if (linked) applyKnownLinks(data);
    return int(others.size());
}

namespace {

// Each employee companion without a link whose name is `name` as a clerk compares it, but `except`.
template <class F>
void forEachUnlinkedNamesake(const Data& data, const QString& name, const CompanionDetail* except, F&& f) {
    const QString wanted = comparableName(name);
    // A blank name matches nothing.
    if (wanted.isEmpty()) return;
    for (const auto& r : data.reports)
        for (Work& w : r->works)
            for (CompanionDetail& c : w.companionDetails)
                if (&c != except && c.type == CompanionType::employee && !c.employeeId &&
                    comparableName(c.name) == wanted)
                    f(*r, c);
}

}  // namespace

int namesakeCompanionReports(const Data& data, const QString& name, const CompanionDetail* except) {
    QSet<const Report*> reports;
    forEachUnlinkedNamesake(data, name, except, [&](const Report& r, const CompanionDetail&) { reports.insert(&r); });
    return int(reports.size());
}

int linkNamesakeCompanions(Store& store, const std::shared_ptr<Employee>& employee, const QString& name,
                           const CompanionDetail* except) {
    Data& data = store.data;
    QSet<QString> reports;
    forEachUnlinkedNamesake(data, name, except, [&](Report& r, CompanionDetail& c) {
        c.employeeId = employee->id;
        c.appliedRate = employee->rate;
        learnIdentity(employee->identities, c.companionId);
        reports.insert(r.id);
    });
    // Nothing is logged or changed when no namesake is found.
    if (reports.isEmpty()) return 0;
    store.log(QStringLiteral("社員紐付け"), comparableName(name),
              QStringLiteral("同じ名前の同行者 %1件 → %2").arg(reports.size()).arg(employee->name));
    // Only the reports that gained a link have their reminders reviewed before all known links are
    // applied.
    removeSettledIssues(data, reports);
    applyKnownLinks(data);
    return int(reports.size());
}

// ---- One import ------------------------------------------------------------------------------------------

QString LinkSession::key(const CompanionDetail& detail) {
    // Keys by the type's number and then the id, or the comparable name when there is no id, e.g.
    // "#name:A B" after the number.
    const QString type = QString::number(int(detail.type));
    if (detail.companionId) return type + QStringLiteral("#id:") + *detail.companionId;
    return type + QStringLiteral("#name:") + comparableName(detail.name);
}

void LinkSession::match(const Data& data, Report& report) const {
    matchKnownLinks(data, report);
    // Without answers from this import only the known links apply.
    if (answers_.isEmpty()) return;
    for (Work& w : report.works)
        for (CompanionDetail& c : w.companionDetails) {
            // Companions with an id are left to matchKnownLinks; only name-only companions that
            // still need action reuse an answer.
            if (c.companionId || !companionNeedsAction(c)) continue;
            const auto it = answers_.constFind(key(c));
            if (it == answers_.constEnd()) continue;
            // The person answered for this name earlier in the import, as long as that person still exists.
            if (it->employeeId) {
                for (const auto& e : linkableEmployees(data))
                    if (e->id == *it->employeeId) {
                        c.employeeId = e->id;
                        c.appliedRate = e->rate;
                    }
            } else if (it->externalSupportId) {
                for (const auto& s : data.externalSupports)
                    if (s->id == *it->externalSupportId && !s->mergedIntoPersonId) {
                        c.externalSupportId = s->id;
                        c.appliedRate = s->rate;
                    }
            }
        }
}

bool LinkSession::shouldAsk(const Data& data, const Report& report, const CompanionDetail& detail) const {
    // Only employee and support companions lead to a question; other types are settled by choosing
    // a type.
    if (detail.type != CompanionType::employee && detail.type != CompanionType::externalSupport) return false;
    if (!companionNeedsAction(detail) || deferred_.contains(key(detail))) return false;
    // An open reminder from an earlier import about the same companion: the new report joins it.
    const auto kind = companionIssueKind(detail);
    const QString reason = issueReason(*kind, detail.name);
    QHash<QString, const Report*> byId;
    for (const auto& issue : data.issues) {
        if (issue->file == report.id || issue->reason != reason) continue;
        // The report index is built on the first reminder with the same reason, and not at all
        // when there is none.
        if (byId.isEmpty())
            for (const auto& r : data.reports) byId.insert(r->id, r.get());
        const Report* other = byId.value(issue->file);
        if (!other) continue;
        for (const Work& w : other->works)
            for (const CompanionDetail& c : w.companionDetails)
                if (c.type == detail.type && c.name == detail.name && companionNeedsAction(c) &&
                    c.companionId == detail.companionId)
                    return false;
    }
    return true;
}

void LinkSession::answered(const CompanionDetail& detail) {
    // Answers for companions with an id are not kept, because the identity learned from the answer
    // already links them.
    if (!detail.companionId) answers_.insert(key(detail), detail);
}

// A deferred key is never asked again in this session.
void LinkSession::deferred(const CompanionDetail& detail) { deferred_.insert(key(detail)); }

// ---- The 確認が必要 list
// ------------------------------------------------------------------------------------

QString IssueGroup::title() const {
    QString what;
    switch (link.kind) {
        case LinkIssueKind::sender:
            what = QStringLiteral("社員「%1」").arg(link.name);
            break;
        case LinkIssueKind::site:
            what = QStringLiteral("現場「%1」").arg(link.name);
            break;
        case LinkIssueKind::companionEmployee:
        case LinkIssueKind::companionSupport:
        case LinkIssueKind::companionType:
            what = QStringLiteral("同行者「%1」").arg(link.name);
            break;
        case LinkIssueKind::other:
            // An issue that is not about a link shows its own reason as the title.
            what = entries.empty() ? QString() : entries.front().issue->reason;
            break;
    }
    return QStringLiteral("%1 — %2件の日報").arg(what).arg(reportCount());
}

std::size_t IssueGroup::reportCount() const {
    QSet<const Report*> reports;
    std::size_t alone = 0;
    for (const IssueEntry& e : entries) {
        if (e.report)
            reports.insert(e.report.get());
        else
            ++alone;
    }
    // Entries without a stored report each count as one report of their own.
    return std::size_t(reports.size()) + alone;
}

std::size_t reminderCount(const Data& data) {
    std::size_t n = 0;
    // A report appearing in several groups counts once in each.
    for (const IssueGroup& g : groupIssues(data)) n += g.reportCount();
    return n;
}

std::vector<IssueGroup> groupIssues(const Data& data) {
    QHash<QString, const std::shared_ptr<Report>*> reports;
    reports.reserve(qsizetype(data.reports.size()));
    // Pointers into data.reports stay valid while this function runs, since data is not changed.
    for (const auto& r : data.reports) reports.insert(r->id, &r);

    std::vector<IssueGroup> groups;
    QHash<QString, std::size_t> groupOf;
    QHash<QString, int> seen;  // issues per report and cause so far
    for (const auto& issue : data.issues) {
        IssueEntry entry;
        entry.issue = issue;
        entry.link = classifyIssue(*issue);
        if (const auto* r = reports.value(issue->file)) entry.report = *r;
        if (entry.report) {
            const Report& report = *entry.report;
            // The count per report and reason sends the n-th reminder with the same reason to the
            // n-th place that locate finds.
            locate(report, entry.link, entry, seen[issue->file + QLatin1Char('\n') + issue->reason]++);
            QString site;
            // Without a located block, the report's first site names the entry.
            if (entry.work)
                site = siteName(data, report.works[*entry.work]);
            else if (!report.works.empty())
                site = siteName(data, report.works.front());
            entry.title = reportSubject(report);
            if (!site.isEmpty()) entry.title += QStringLiteral(" ・ ") + site;
        } else {
            // A refused file, or a report that is no longer stored.
            entry.title = issue->file;
        }
        // Issues that are not about a name stand alone.
        const QString key = entry.link.kind == LinkIssueKind::other
                                ? QStringLiteral("issue:") + issue->id
                                : QString::number(int(entry.link.kind)) + QLatin1Char(':') + entry.link.name;
        // Groups keep the order of their first issue in data.issues.
        const auto it = groupOf.constFind(key);
        if (it == groupOf.constEnd()) {
            groupOf.insert(key, groups.size());
            groups.push_back({entry.link, {std::move(entry)}});
        } else {
            groups[*it].entries.push_back(std::move(entry));
        }
    }
    return groups;
}

}  // namespace kobarun
