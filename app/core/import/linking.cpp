#include "core/import/linking.h"

#include <QHash>
#include <algorithm>

#include "core/labour/master_maintenance.h"
#include "core/model/date_time.h"
#include "core/model/format.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

template <class T>
std::shared_ptr<T> firstByIdentity(const RecordList<T>& people, const QString& identity) {
    for (const auto& p : people)
        if (!p->mergedIntoPersonId && p->identities.contains(identity)) return p;
    return nullptr;
}

std::shared_ptr<Site> siteNamed(const RecordList<Site>& sites, const QString& name) {
    for (const auto& s : sites)
        if (s->name == name || s->aliases.contains(name)) return s;
    return nullptr;
}

void learnIdentity(QStringList& identities, const std::optional<QString>& identity) {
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
constexpr ReasonForm kReasonForms[] = {
    {LinkIssueKind::companionEmployee, u"同行者「", u"」の社員紐付けが必要です"},
    {LinkIssueKind::companionSupport, u"同行者「", u"」の外部応援紐付けが必要です"},
    {LinkIssueKind::companionType, u"同行者「", u"」の区分整理が必要です"},
    {LinkIssueKind::sender, u"社員「", u"」の紐付けが必要です"},
    {LinkIssueKind::site, u"現場「", u"」の紐付けが必要です"},
};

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
    if (!c.companionId) return false;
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

// The first block and companion of `report` that an issue about (kind, name) names: an open one first.
void locate(const Report& report, const LinkIssue& link, IssueEntry& entry) {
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
    for (int pass = 0; pass < 2 && !entry.work; ++pass)
        for (std::size_t w = 0; w < report.works.size() && !entry.work; ++w) {
            const Work& work = report.works[w];
            if (link.kind == LinkIssueKind::site) {
                if (work.sourceSite == link.name && (pass == 1 || !work.siteId)) entry.work = w;
                continue;
            }
            for (std::size_t c = 0; c < work.companionDetails.size(); ++c) {
                const CompanionDetail& detail = work.companionDetails[c];
                if (fits(detail) && (pass == 1 || companionNeedsAction(detail))) {
                    entry.work = w;
                    entry.companion = c;
                    break;
                }
            }
        }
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
        if (space && !out.isEmpty()) out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out;
}

std::optional<std::size_t> soleNamesake(const QStringList& names, const QString& name) {
    const QString wanted = comparableName(name);
    if (wanted.isEmpty()) return std::nullopt;
    std::optional<std::size_t> found;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (comparableName(names[i]) != wanted) continue;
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
        if (reason.size() >= prefix.size() + suffix.size() && reason.startsWith(prefix) && reason.endsWith(suffix))
            return {form.kind, reason.mid(prefix.size(), reason.size() - prefix.size() - suffix.size())};
    }
    return {};
}

QString issueReason(LinkIssueKind kind, const QString& name) {
    for (const ReasonForm& form : kReasonForms)
        if (form.kind == kind) return QString::fromUtf16(form.prefix) + name + QString::fromUtf16(form.suffix);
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
            break;
    }
    return std::nullopt;
}

void raiseLinkIssues(Data& data, const Report& report) {
    const auto raise = [&](LinkIssueKind kind, const QString& name) {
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
        if (link.kind == LinkIssueKind::other) return false;
        const auto it = open.find(issue->file);
        if (it == open.end()) return false;  // the report is gone: nothing to say about it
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
        for (CompanionDetail& c : w.companionDetails) changed = matchCompanion(data, c) || changed;
    }
    return changed;
}

QSet<QString> applyKnownLinks(Data& data) {
    QSet<QString> changed;
    for (const auto& r : data.reports)
        if (matchKnownLinks(data, *r)) changed.insert(r->id);
    removeSettledIssues(data, changed);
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
    learnIdentity(employee->identities, report.personId);
    report.employeeId = employee->id;
    report.appliedRate = employee->rate;
    store.log(QStringLiteral("社員紐付け"), report.worker,
              QStringLiteral("→ %1 / 適用単価 %2").arg(employee->name, rateAfterLabel(employee->rate)));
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

void linkCompanionEmployee(Store& store, Report& report, CompanionDetail& detail,
                           const std::shared_ptr<Employee>& employee) {
    detail.employeeId = employee->id;
    detail.appliedRate = employee->rate;
    learnIdentity(employee->identities, detail.companionId);
    store.log(QStringLiteral("社員紐付け"), detail.name, QStringLiteral("同行者 → ") + employee->name);
    removeSettledIssues(store.data, {report.id});
    applyKnownLinks(store.data);
}

std::shared_ptr<ExternalSupport> linkCompanionSupport(Store& store, Report& report, CompanionDetail& detail,
                                                      std::shared_ptr<ExternalSupport> support) {
    Data& data = store.data;
    if (!support) {
        support = std::make_shared<ExternalSupport>(newUuid(), detail.name, QString(), clock::now());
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

void setCompanionType(Store& store, Report& report, CompanionDetail& detail, CompanionType type) {
    detail.type = type;
    store.log(QStringLiteral("同行者区分変更"), detail.name, label(type));
    // A type that needs a link is a new reminder until the link is made; "その他" settles it.
    if (const auto kind = companionIssueKind(detail)) {
        const QString reason = issueReason(*kind, detail.name);
        const bool raised = std::any_of(store.data.issues.begin(), store.data.issues.end(),
                                        [&](const auto& i) { return i->file == report.id && i->reason == reason; });
        if (!raised) {
            auto issue = std::make_shared<Issue>();
            issue->id = newUuid();
            issue->file = report.id;
            issue->reason = reason;
            issue->at = clock::now();
            store.data.issues.push_back(std::move(issue));
        }
    }
    removeSettledIssues(store.data, {report.id});
    if (matchCompanion(store.data, detail)) applyKnownLinks(store.data);
}

// ---- One import ------------------------------------------------------------------------------------------

QString LinkSession::key(const CompanionDetail& detail) {
    const QString type = QString::number(int(detail.type));
    if (detail.companionId) return type + QStringLiteral("#id:") + *detail.companionId;
    return type + QStringLiteral("#name:") + comparableName(detail.name);
}

void LinkSession::match(const Data& data, Report& report) const {
    matchKnownLinks(data, report);
    if (answers_.isEmpty()) return;
    for (Work& w : report.works)
        for (CompanionDetail& c : w.companionDetails) {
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
    if (detail.type != CompanionType::employee && detail.type != CompanionType::externalSupport) return false;
    if (!companionNeedsAction(detail) || deferred_.contains(key(detail))) return false;
    // An open reminder from an earlier import about the same companion: the new report joins it.
    const auto kind = companionIssueKind(detail);
    const QString reason = issueReason(*kind, detail.name);
    QHash<QString, const Report*> byId;
    for (const auto& issue : data.issues) {
        if (issue->file == report.id || issue->reason != reason) continue;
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
    if (!detail.companionId) answers_.insert(key(detail), detail);
}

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
            what = entries.empty() ? QString() : entries.front().issue->reason;
            break;
    }
    return QStringLiteral("%1 — %2件の日報").arg(what).arg(entries.size());
}

std::vector<IssueGroup> groupIssues(const Data& data) {
    QHash<QString, const std::shared_ptr<Report>*> reports;
    reports.reserve(qsizetype(data.reports.size()));
    for (const auto& r : data.reports) reports.insert(r->id, &r);

    std::vector<IssueGroup> groups;
    QHash<QString, std::size_t> groupOf;
    for (const auto& issue : data.issues) {
        IssueEntry entry;
        entry.issue = issue;
        entry.link = classifyIssue(*issue);
        if (const auto* r = reports.value(issue->file)) entry.report = *r;
        if (entry.report) {
            const Report& report = *entry.report;
            locate(report, entry.link, entry);
            QString site;
            if (entry.work)
                site = siteName(data, report.works[*entry.work]);
            else if (!report.works.empty())
                site = siteName(data, report.works.front());
            entry.title = format::date(report.date) + QLatin1Char(' ') + report.worker;
            if (!site.isEmpty()) entry.title += QStringLiteral(" ・ ") + site;
        } else {
            // A refused file, or a report that is no longer stored.
            entry.title = issue->file;
        }
        // Issues that are not about a name stand alone.
        const QString key = entry.link.kind == LinkIssueKind::other
                                ? QStringLiteral("issue:") + issue->id
                                : QString::number(int(entry.link.kind)) + QLatin1Char(':') + entry.link.name;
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
