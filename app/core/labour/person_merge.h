#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/labour/labor.h"
#include "core/model/models.h"

namespace kobarun {

class Store;

// What a person's records add up to, shown before a merge and on the support rows.
struct PersonMergeStats {
    std::int64_t reportCount = 0;     // own reports (always 0 for a support)
    std::int64_t companionCount = 0;  // companion entries naming the person
    // Report minutes (blocks clamped) and raw entry minutes, with their man-days and cost by the rule at the
    // snapshot rates.
    CostedMinutes work;

    // Counts one companion entry naming the person.
    void addEntry(const CompanionDetail& c, const LaborRule& rule);
};

class PersonMerge {
public:
    static PersonMergeStats employeeStats(const Data& data, const QString& id);
    static PersonMergeStats supportStats(const Data& data, const QString& id);
    // supportStats of every support named by some companion entry, keyed by support id, in one pass over
    // the reports (the people page shows them for all supports at once).
    static QHash<QString, PersonMergeStats> allSupportStats(const Data& data);

    // Folds `source` into `target`: identities, references in the reports, the chosen rate (and for supports
    // the chosen affiliation and company). Snapshots and the names and affiliations written in the reports
    // stay as they are. Returns the identities moved. Refuses with the FormatError "統合できない人物です",
    // before any change, when both are the same person or either is already merged.
    static QStringList mergeEmployees(Data& data, Employee& source, Employee& target,
                                      const std::optional<std::int64_t>& rate);
    static QStringList mergeSupports(Data& data, ExternalSupport& source, ExternalSupport& target,
                                     const QString& affiliation, const std::optional<QString>& companyId,
                                     const std::optional<std::int64_t>& rate);
};

// Notes of the history line "人物統合".
QString employeeMergeNote(const QString& targetName, const std::optional<std::int64_t>& rate, const QStringList& moved);
QString supportMergeNote(const QString& targetName, const std::optional<std::int64_t>& rate, const QString& affiliation,
                         const QStringList& moved);

struct MergeHistoryLine {
    QString action;
    QString target;
    QString note;
};

// The safe frame of every merge: `backup` first (its failure propagates before anything changes), then a
// deep copy of the data, then `merge` on the live data, the history line it returns, and the save. When any
// of these fails the copy is put back as the store's data and saved, and the failure propagates; records
// the caller held from before are then no longer the stored ones.
void runMerge(Store& store, const std::function<void()>& backup, const std::function<MergeHistoryLine(Data&)>& merge);

// The two merges as the dialogs run them (history line "人物統合", target the source's name). The records
// are held by shared pointer because a rollback replaces the data they live in.
QStringList runEmployeeMerge(Store& store, const std::function<void()>& backup, const std::shared_ptr<Employee>& source,
                             const std::shared_ptr<Employee>& target, const std::optional<std::int64_t>& rate);
QStringList runSupportMerge(Store& store, const std::function<void()>& backup,
                            const std::shared_ptr<ExternalSupport>& source,
                            const std::shared_ptr<ExternalSupport>& target, const QString& affiliation,
                            const std::optional<QString>& companyId, const std::optional<std::int64_t>& rate);

}  // namespace kobarun
