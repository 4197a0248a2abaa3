#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

class Store;

// The rules that tie the names a phone sent (the sender, site names, companions) to the office's records:
// what matches by itself, what the default answer of each question is, what an answer sets and teaches, and
// which reminders (issues) it settles. The import and the report detail only ask and call these.

// ---- Names ----------------------------------------------------------------------------------------------

// A name as a clerk compares it: trimmed, full- and half-width spaces alike, runs of spaces as one.
QString comparableName(const QString& name);

// The index of the only entry of `names` equal to `name` as compared above; none when there is no such
// entry or more than one.
std::optional<std::size_t> soleNamesake(const QStringList& names, const QString& name);

// ---- Reminders -------------------------------------------------------------------------------------------

// What an issue of a report is about, read from its reason.
enum class LinkIssueKind { sender, site, companionEmployee, companionSupport, companionType, other };

struct LinkIssue {
    LinkIssueKind kind = LinkIssueKind::other;
    QString name;  // the sent name; empty for `other`
};

LinkIssue classifyIssue(const Issue& issue);
// The reason of a reminder of `kind` about `name` (never `other`).
QString issueReason(LinkIssueKind kind, const QString& name);
// The reminder kind of a companion that needs one, or none: an unlinked employee or support companion, or a
// companion without a type whose minutes count.
std::optional<LinkIssueKind> companionIssueKind(const CompanionDetail& detail);

// Appends one issue per open link of `report`: the sender, each unlinked site (work order), each companion
// needing a reminder (work order, then companion order).
void raiseLinkIssues(Data& data, const Report& report);

// Removes the link issues of the reports `reportIds` whose cause is gone (the sender, site or companion they
// name is linked or typed now). Other issues (refused files, missing photos) stay. Returns how many went.
int removeSettledIssues(Data& data, const QSet<QString>& reportIds);

// ---- Matching --------------------------------------------------------------------------------------------

// Links what is still unlinked in `report` by the identities and aliases the records know: the sender by
// "personId", each site by name or alias, each employee or support companion by "companionId"; each link
// takes the person's rate at this moment as its snapshot. Existing links are kept. True when something was
// linked.
bool matchKnownLinks(const Data& data, Report& report);

// matchKnownLinks over every stored report, then removeSettledIssues for those that changed: linking one
// name links every report that carries it. Returns the ids of the reports that changed.
QSet<QString> applyKnownLinks(Data& data);

// A revision replacing `stored` keeps the type the clerk chose for a companion (the same "companionId") that
// the phone still sends without a type of its own ("unknown" or "other"), and the link that type's identity
// gives. True when something changed.
bool keepChosenTypes(const Data& data, const Report& stored, Report& revision);

// ---- Answers --------------------------------------------------------------------------------------------
// Each sets the link with its rate snapshot, teaches the record the identity or alias, logs, and settles
// the reminders of every stored report that the lesson links (applyKnownLinks). None saves.

// Employees a name can be linked to: all of them whatever their status, except those merged into another.
RecordList<Employee> linkableEmployees(const Data& data);
// External supports a companion can be linked to: the active ones.
RecordList<ExternalSupport> linkableSupports(const Data& data);

// The sender of `report` is `chosen`, or a new employee named after the worker when none.
std::shared_ptr<Employee> linkSender(Store& store, Report& report, std::shared_ptr<Employee> chosen);
// The site of `work` is `chosen`, or a new site from the block's name and address when none.
std::shared_ptr<Site> linkSite(Store& store, Report& report, Work& work, std::shared_ptr<Site> chosen);
// An employee companion is `employee`, or a new employee of the companion's name when none.
std::shared_ptr<Employee> linkCompanionEmployee(Store& store, Report& report, CompanionDetail& detail,
                                                std::shared_ptr<Employee> employee);
// A support companion is `chosen`, or a new external support (with its company) when none.
std::shared_ptr<ExternalSupport> linkCompanionSupport(Store& store, Report& report, CompanionDetail& detail,
                                                      std::shared_ptr<ExternalSupport> chosen);
// The companion's type is `type` (also when it is the same); links already present stay.
void setCompanionType(Store& store, Report& report, CompanionDetail& detail, CompanionType type);
// How many other reports carry the same companion (the same "companionId", or the same name when it has none)
// with a type still open ("unknown" or "other") and not `type`.
int sameCompanionReports(const Data& data, const Report& report, const CompanionDetail& detail, CompanionType type);
// setCompanionType for `detail` and every such companion of every report, with one history line. Returns the
// number of other reports changed.
int setCompanionTypeEverywhere(Store& store, Report& report, CompanionDetail& detail, CompanionType type);

// The reports with an employee companion still without a link whose name is `name` (trimmed, full- and
// half-width spaces alike), leaving out the companion `except`.
int namesakeCompanionReports(const Data& data, const QString& name, const CompanionDetail* except = nullptr);
// Links all those companions to `employee` (teaching it their ids), with one history line, and settles their
// reminders. Returns the number of reports.
int linkNamesakeCompanions(Store& store, const std::shared_ptr<Employee>& employee, const QString& name,
                           const CompanionDetail* except = nullptr);

// ---- One import ------------------------------------------------------------------------------------------

// What one import has learned beyond the records: answers for companions that carry no id (nothing to
// teach a record, yet the same name must not be asked twice in one import) and the companions left for
// later. A companion is asked at most once per import, and not at all while an earlier reminder about the
// same companion is open.
class LinkSession {
public:
    // Applies the records' identities and aliases and this import's own answers to `report`.
    void match(const Data& data, Report& report) const;

    // Whether the user should be asked about `detail` of `report`.
    bool shouldAsk(const Data& data, const Report& report, const CompanionDetail& detail) const;

    // After the user answered about `detail`: remembered when it carries no id.
    void answered(const CompanionDetail& detail);
    // After the user left `detail` for later.
    void deferred(const CompanionDetail& detail);

private:
    static QString key(const CompanionDetail& detail);
    QSet<QString> deferred_;
    // Id-less companions answered in this import: key -> the detail as linked.
    QHash<QString, CompanionDetail> answers_;
};

// ---- The 確認が必要 list
// ------------------------------------------------------------------------------------

// One issue as the clerk sees it.
struct IssueEntry {
    std::shared_ptr<Issue> issue;
    LinkIssue link;
    std::shared_ptr<Report> report;        // the report it is about, when it still exists
    std::optional<std::size_t> work;       // the block of the site or companion it names
    std::optional<std::size_t> companion;  // the companion it names, in that block
    QString title;                         // "2025/04/03 山田太郎 ・ 横浜A現場", or the file name
};

// Issues of the same kind about the same name, in stored order of their first issue.
struct IssueGroup {
    LinkIssue link;
    std::vector<IssueEntry> entries;
    // "同行者「佐藤」 — 10件の日報": reports, not issues (a companion at two sites of a day is one report).
    QString title() const;
    // The reports among the entries; an issue without a report (a refused file) counts alone.
    std::size_t reportCount() const;
};

std::vector<IssueGroup> groupIssues(const Data& data);

// The reminders as the clerk counts them: per group, its reports.
std::size_t reminderCount(const Data& data);

}  // namespace kobarun
