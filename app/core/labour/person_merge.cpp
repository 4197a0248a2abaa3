/*
 * Merges one employee or one external support into another. Identities move to the target, every
 * report and companion entry is repointed from the source to the target, and the source stays in
 * the data, marked as merged and retired. The stats functions count reports, companion entries and
 * costed minutes under the data's labour rule, for display before a merge. runMerge takes the
 * backup first, then performs the merge and its history line inside one rollback change of the
 * store; the employee and support wrappers pass their moved identities back out of that change.
 */
#include "core/labour/person_merge.h"

#include <QSet>
#include <QtGlobal>

#include "core/labour/labor.h"
#include "core/model/format.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// Merging a record into itself is refused, and so is merging when either side has already been
// merged, so merges never form chains. The FormatError thrown here leaves the data untouched,
// because the check runs before any record changes.
template <class Person>
void refuseUnlessMergeable(const Person& source, const Person& target) {
    if (source.id == target.id || source.mergedIntoPersonId || target.mergedIntoPersonId)
        throw FormatError(QStringLiteral("統合できない人物です"));
}

// The source's identities the target lacks, in the source's order and each once, appended to the target.
template <class Person>
QStringList moveIdentities(Person& source, Person& target) {
    // The set starts with the target's identities and also grows with each identity moved, so
    // duplicates inside the source are dropped too. Example: target {a} and source {b, a, b} give
    // moved {b} and target {a, b}.
    QSet<QString> held(target.identities.cbegin(), target.identities.cend());
    QStringList moved;
    for (const QString& identity : std::as_const(source.identities)) {
        if (held.contains(identity)) continue;
        held.insert(identity);
        moved << identity;
    }
    target.identities << moved;
    // The source is emptied so that each identity ends up on exactly one record.
    source.identities.clear();
    return moved;
}

}  // namespace

void PersonMergeStats::addEntry(const CompanionDetail& c, const LaborRule& rule) {
    ++companionCount;
    // The entry's minutes are added at its own rate snapshot under the rule; an entry without a
    // snapshot sets missingRate instead of adding cost.
    work.add(c.workMinutes, c.appliedRate, rule);
}

PersonMergeStats PersonMerge::employeeStats(const Data& data, const QString& id) {
    PersonMergeStats s;
    const LaborRule rule = LaborRule::of(data);
    // One report can count twice here: once as the employee's own report, and again for each
    // companion entry in it that names the same employee.
    for (const auto& r : data.reports) {
        if (r->employeeId == id) {
            ++s.reportCount;
            // addReport prices the report's blocks according to the rule; under rounding this is
            // done block by block.
            s.work.addReport(*r, rule);
        }
        for (const Work& w : r->works)
            for (const CompanionDetail& c : w.companionDetails)
                if (c.employeeId == id) s.addEntry(c, rule);
    }
    return s;
}

PersonMergeStats PersonMerge::supportStats(const Data& data, const QString& id) {
    PersonMergeStats s;
    const LaborRule rule = LaborRule::of(data);
    for (const auto& r : data.reports)
        for (const Work& w : r->works)
            for (const CompanionDetail& c : w.companionDetails)
                if (c.externalSupportId == id) s.addEntry(c, rule);
    return s;
}

QHash<QString, PersonMergeStats> PersonMerge::allSupportStats(const Data& data) {
    QHash<QString, PersonMergeStats> all;
    const LaborRule rule = LaborRule::of(data);
    // All supports are counted in a single pass, keyed by support id; entries without a support id
    // are skipped. A support with no entries has no key.
    for (const auto& r : data.reports)
        for (const Work& w : r->works)
            for (const CompanionDetail& c : w.companionDetails)
                if (c.externalSupportId) all[*c.externalSupportId].addEntry(c, rule);
    return all;
}

QStringList PersonMerge::mergeEmployees(Data& data, Employee& source, Employee& target,
                                        const std::optional<std::int64_t>& rate) {
    refuseUnlessMergeable(source, target);
    const QStringList moved = moveIdentities(source, target);
    // The target's rate is replaced by the given value even when it is empty; the target's old
    // rate is not kept.
    target.rate = rate;
    for (const auto& r : data.reports) {
        // Both the reporter field and the companion entries are repointed, so employeeStats for
        // the source id reads zero after the merge.
        if (r->employeeId == source.id) r->employeeId = target.id;
        for (Work& w : r->works)
            for (CompanionDetail& c : w.companionDetails)
                if (c.employeeId == source.id) c.employeeId = target.id;
    }
    source.mergedIntoPersonId = target.id;
    source.status = EmployeeStatus::excluded;
    return moved;
}

QStringList PersonMerge::mergeSupports(Data& data, ExternalSupport& source, ExternalSupport& target,
                                       const QString& affiliation, const std::optional<QString>& companyId,
                                       const std::optional<std::int64_t>& rate) {
    refuseUnlessMergeable(source, target);
    const QStringList moved = moveIdentities(source, target);
    // The affiliation and companyId are set from the arguments as given, so they stay paired only
    // if the caller pairs them.
    target.rate = rate;
    target.companyId = companyId;
    target.affiliation = affiliation;
    for (const auto& r : data.reports)
        for (Work& w : r->works)
            for (CompanionDetail& c : w.companionDetails)
                if (c.externalSupportId == source.id) c.externalSupportId = target.id;
    source.mergedIntoPersonId = target.id;
    source.status = ExternalSupportStatus::inactive;
    return moved;
}

QString employeeMergeNote(const QString& targetName, const std::optional<std::int64_t>& rate,
                          const QStringList& moved) {
    return QStringLiteral("統合先: ") + targetName + QStringLiteral(" / 現在単価: ") + format::rateLabel(rate) +
           QStringLiteral(" / 移行識別情報: ") + moved.join(QStringLiteral("、"));
}

QString supportMergeNote(const QString& targetName, const std::optional<std::int64_t>& rate, const QString& affiliation,
                         const QStringList& moved) {
    return QStringLiteral("統合先: ") + targetName + QStringLiteral(" / 現在単価: ") + format::rateLabel(rate) +
           QStringLiteral(" / 現在所属: ") + (affiliation.isEmpty() ? QStringLiteral("未設定") : affiliation) +
           QStringLiteral(" / 移行識別情報: ") + moved.join(QStringLiteral("、"));
}

void runMerge(Store& store, const std::function<void()>& backup, const std::function<MergeHistoryLine(Data&)>& merge) {
    // The backup runs before the change starts, so a backup that throws leaves the data and the
    // history untouched.
    backup();
    // A merge is all or nothing: a failure puts every record back as it was.
    store.change(OnSaveFailure::rollBack, [&] {
        const MergeHistoryLine line = merge(store.data);
        // The log call comes after the merge, so the note can name the identities that were
        // actually moved, and it is rolled back together with the merge.
        store.log(line.action, line.target, line.note);
    });
}

QStringList runEmployeeMerge(Store& store, const std::function<void()>& backup, const std::shared_ptr<Employee>& source,
                             const std::shared_ptr<Employee>& target, const std::optional<std::int64_t>& rate) {
    QStringList moved;
    runMerge(store, backup, [&](Data& data) {
        // moved is captured by reference and filled inside the change; it is returned only after
        // runMerge has come back.
        moved = PersonMerge::mergeEmployees(data, *source, *target, rate);
        // source->name is read after the merge, which changes only the source's identities, merge
        // mark and status, so its name is still the name from before.
        return MergeHistoryLine{QStringLiteral("人物統合"), source->name, employeeMergeNote(target->name, rate, moved)};
    });
    return moved;
}

QStringList runSupportMerge(Store& store, const std::function<void()>& backup,
                            const std::shared_ptr<ExternalSupport>& source,
                            const std::shared_ptr<ExternalSupport>& target, const QString& affiliation,
                            const std::optional<QString>& companyId, const std::optional<std::int64_t>& rate) {
    QStringList moved;
    runMerge(store, backup, [&](Data& data) {
        moved = PersonMerge::mergeSupports(data, *source, *target, affiliation, companyId, rate);
        return MergeHistoryLine{QStringLiteral("人物統合"), source->name,
                                supportMergeNote(target->name, rate, affiliation, moved)};
    });
    return moved;
}

}  // namespace kobarun
