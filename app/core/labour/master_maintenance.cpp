/*
 * Decides whether employees, external supports and support companies are still referred to by
 * stored data, and turns that answer into a removal decision or an actual deletion. Every use
 * check scans all reports, their blocks and their companion entries. The delete helpers run the
 * same check again right before erasing, so a deletion never acts on a decision made against older
 * data. The affiliation and rename helpers keep a support's affiliation text and its companyId in
 * step; only the rename writes a history line, through the store.
 */
#include "core/labour/master_maintenance.h"

#include <algorithm>

#include "core/storage/store.h"

namespace kobarun {

namespace {

// Walks every companion entry of every block of every report and stops at the first one the
// predicate accepts; with no reports it answers false. The cost grows with the number of companion
// entries in the whole data set.
template <class Predicate>
bool anyCompanion(const Data& data, Predicate&& names) {
    for (const auto& r : data.reports)
        for (const Work& w : r->works)
            for (const CompanionDetail& c : w.companionDetails)
                if (names(c)) return true;
    return false;
}

// The id is copied first: the caller's text may live in a record that this removes.
template <class T>
void removeById(RecordList<T>& list, QString id) {
    // erase_if drops every record with a matching id, not only the first, so duplicate ids leave
    // the list together.
    std::erase_if(list, [&id](const std::shared_ptr<T>& record) { return record->id == id; });
}

}  // namespace

// Own reports are checked first; the companion walk only runs when no report has this employee as
// its reporter.
bool MasterMaintenance::employeeIsUsed(const Data& data, const QString& id) {
    for (const auto& r : data.reports)
        if (r->employeeId == id) return true;
    return anyCompanion(data, [&id](const CompanionDetail& c) { return c.employeeId == id; });
}

bool MasterMaintenance::externalSupportIsUsed(const Data& data, const QString& id) {
    return anyCompanion(data, [&id](const CompanionDetail& c) { return c.externalSupportId == id; });
}

// A support's optional companyId equals company.id only when it is set, so supports with no
// company never count here.
bool MasterMaintenance::externalSupportCompanyIsUsed(const Data& data, const ExternalSupportCompany& company) {
    for (const auto& s : data.externalSupports)
        if (s->companyId == company.id) return true;
    const QString& name = company.name;
    return anyCompanion(data, [&name](const CompanionDetail& c) {
        // The empty check keeps entries with a blank affiliation from tying themselves to a
        // company whose name is empty.
        return c.type == CompanionType::externalSupport && !c.affiliation.isEmpty() && c.affiliation == name;
    });
}

namespace {

// Used records are retired and unused ones are deleted; there is no third outcome.
MasterRemoval removalFor(bool used) { return used ? MasterRemoval::retire : MasterRemoval::deleteAfterBackup; }

}  // namespace

QString standaloneRate(const std::optional<std::int64_t>& rate) {
    return rate ? QString::number(*rate) : QStringLiteral("単価未設定");
}

QString typedName(const QString& text) { return text.trimmed(); }

// The before part is always name/status/rate. A status change takes priority: with status and rate
// both changed, "山田/在籍/18000 → " ends in the new status label and the new rate is not written.
HistoryLine employeeEditLine(const Employee& before, const EmployeeEdit& edit) {
    const QString was = before.name + QLatin1Char('/') + label(before.status) + QLatin1Char('/') +
                        standaloneRate(before.rate) + QStringLiteral(" → ");
    if (edit.status != before.status)
        return {QStringLiteral("社員状態変更"), typedName(edit.name), was + label(edit.status)};
    return {QStringLiteral("社員情報変更"), typedName(edit.name), was + standaloneRate(edit.rate)};
}

HistoryLine supportEditLine(const ExternalSupport& before, const SupportEdit& edit) {
    // The before part carries the status, but the after part shows only affiliation and rate, so a
    // status change is not visible in this note.
    const QString was = before.name + QLatin1Char('/') + before.affiliation + QLatin1Char('/') + label(before.status) +
                        QLatin1Char('/') + standaloneRate(before.rate);
    return {QStringLiteral("外部応援情報変更"), typedName(edit.name),
            was + QStringLiteral(" → ") + typedName(edit.affiliation) + QLatin1Char('/') + standaloneRate(edit.rate)};
}

MasterRemoval MasterMaintenance::employeeRemoval(const Data& data, const QString& id) {
    return removalFor(employeeIsUsed(data, id));
}

MasterRemoval MasterMaintenance::externalSupportRemoval(const Data& data, const QString& id) {
    return removalFor(externalSupportIsUsed(data, id));
}

MasterRemoval MasterMaintenance::externalSupportCompanyRemoval(const Data& data,
                                                               const ExternalSupportCompany& company) {
    return removalFor(externalSupportCompanyIsUsed(data, company));
}

// Repeating the use check here means a record that gained a reference after employeeRemoval
// answered is refused, and the caller receives false.
bool MasterMaintenance::deleteEmployeeIfUnused(Data& data, const QString& id) {
    if (employeeIsUsed(data, id)) return false;
    removeById(data.employees, id);
    return true;
}

bool MasterMaintenance::deleteExternalSupportIfUnused(Data& data, const QString& id) {
    if (externalSupportIsUsed(data, id)) return false;
    removeById(data.externalSupports, id);
    return true;
}

bool MasterMaintenance::deleteExternalSupportCompanyIfUnused(Data& data, const ExternalSupportCompany& company) {
    if (externalSupportCompanyIsUsed(data, company)) return false;
    removeById(data.externalSupportCompanies, company.id);
    return true;
}

// The company is looked up or made first, so companyId can be set in the same step as the
// affiliation; no company leaves companyId empty.
void MasterMaintenance::setSupportAffiliation(Data& data, ExternalSupport& support, const QString& affiliation) {
    const auto company = ensureSupportCompany(data, affiliation);
    support.affiliation = affiliation;
    support.companyId = company ? std::optional<QString>(company->id) : std::nullopt;
}

void MasterMaintenance::renameSupportCompany(Store& store, ExternalSupportCompany& company, const QString& newName) {
    // The old name is copied before it is overwritten, because the history line needs it after
    // company.name has changed.
    const QString oldName = company.name;
    company.name = newName;
    for (const auto& s : store.data.externalSupports)
        if (s->companyId == company.id) s->affiliation = newName;
    store.log(QStringLiteral("外部応援会社名変更"), oldName, QStringLiteral("→ ") + newName);
}

}  // namespace kobarun
