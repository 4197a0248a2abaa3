#pragma once

#include <QHash>
#include <QString>

#include "core/model/models.h"

namespace kobarun {

// One line of the operation history as it is written (Store::log).
struct HistoryLine {
    QString action;
    QString target;
    QString note;

    bool operator==(const HistoryLine&) const = default;
};

// "2025/04/01 山田太郎": how a report is named to the clerk (result lines, history, reminders).
QString reportSubject(const Report& report);

// How operation-history lines read to a clerk. Lines keep what was written; only their display changes:
// ids of records that still exist read as their names ("2025/04/01 山田太郎" for a report), date-times
// written in the data file's ISO form read "2025/04/01 18:54" on this computer's clock (a bare date
// "2025/04/01"), and rates read as yen with commas ("適用単価 ¥18,000").
class HistoryText {
public:
    explicit HistoryText(const Data& data) : data_(data) {}

    QString target(const AuditEntry& entry) const;
    QString note(const AuditEntry& entry) const;
    // "2025/04/01 18:54"
    static QString time(const AuditEntry& entry);

private:
    QString names(const QString& text) const;

    const Data& data_;
    // Filled on the first id met: most pages of history hold none.
    mutable QHash<QString, QString> byId_;
    mutable bool indexed_ = false;
};

}  // namespace kobarun
