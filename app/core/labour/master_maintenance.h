#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "core/model/history_text.h"
#include "core/model/models.h"

namespace kobarun {

class Store;

// A rate as the history notes of master edits write it: "18000", "単価未設定".
QString standaloneRate(const std::optional<std::int64_t>& rate);

// The name or affiliation a master record takes from what was typed for it: without the blanks around it.
QString typedName(const QString& text);

// An edit of a master record as typed in its dialog.
struct EmployeeEdit {
    QString name;
    std::optional<std::int64_t> rate;
    EmployeeStatus status = EmployeeStatus::active;
};
struct SupportEdit {
    QString name;
    QString affiliation;
    std::optional<std::int64_t> rate;
    ExternalSupportStatus status = ExternalSupportStatus::active;
};

// The history line of saving `edit` over the record as it is before, under the typed name: 社員状態変更 when
// the status changes (the note ends in the new status), else 社員情報変更 (it ends in the new rate); the
// note starts with the record before, "山田/在籍/18000".
HistoryLine employeeEditLine(const Employee& before, const EmployeeEdit& edit);
// 外部応援情報変更, "鈴木/田中工業/利用中/単価未設定 → 木村組/20000", whatever changed.
HistoryLine supportEditLine(const ExternalSupport& before, const SupportEdit& edit);

// What 削除 of a master record comes to.
enum class MasterRemoval {
    retire,             // in use: kept and retired instead (対象外 / 利用終了)
    deleteAfterBackup,  // unused: deleted for good, and only once a backup of the data has been made
};

// Whether master records are referred to by stored data, and their deletion when they are not. Records that
// reports refer to must stay (they are retired instead), because ledgers and sums are read through them.
class MasterMaintenance {
public:
    // Some report, or some companion entry of any type, names the employee.
    static bool employeeIsUsed(const Data& data, const QString& id);
    // Some companion entry of any type names the support.
    static bool externalSupportIsUsed(const Data& data, const QString& id);
    // Some support (merged ones included) belongs to the company, or some support companion entry carries
    // the company's name, exactly, as its affiliation.
    static bool externalSupportCompanyIsUsed(const Data& data, const ExternalSupportCompany& company);

    // The decision for 削除, from the use above.
    static MasterRemoval employeeRemoval(const Data& data, const QString& id);
    static MasterRemoval externalSupportRemoval(const Data& data, const QString& id);
    static MasterRemoval externalSupportCompanyRemoval(const Data& data, const ExternalSupportCompany& company);

    // Each checks use again; when unused, removes every record with that id and returns true. No history
    // line, no save.
    static bool deleteEmployeeIfUnused(Data& data, const QString& id);
    static bool deleteExternalSupportIfUnused(Data& data, const QString& id);
    static bool deleteExternalSupportCompanyIfUnused(Data& data, const ExternalSupportCompany& company);

    // Sets the support's affiliation as given and the company it belongs to: the company of that name
    // (surrounding blanks ignored), made when there is none yet; no company for a blank affiliation. The
    // two always change together. No history line, no save.
    static void setSupportAffiliation(Data& data, ExternalSupport& support, const QString& affiliation);

    // Renames the company and the affiliation of every support that belongs to it (merged ones too: the
    // affiliation is a copy of the company's name), with its history line. No save.
    static void renameSupportCompany(Store& store, ExternalSupportCompany& company, const QString& newName);
};

}  // namespace kobarun
