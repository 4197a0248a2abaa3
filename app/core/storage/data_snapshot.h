#pragma once

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

// The state of the data at one moment: each list's record pointers with a copy of each record's value
// (texts are shared, the reports' package content too). Putting it back restores every list, every record
// reached through the same pointer, and the settings, exactly as they were; whoever holds a record keeps
// holding the same object. Values that did not change are shared between snapshots, so that the snapshot
// taken after a change costs a comparison and a copy of what changed, not of the whole history.
class DataSnapshot {
public:
    static DataSnapshot of(const Data& data);
    // `data` as it is now, sharing each value that is still equal with this snapshot's value at its place.
    DataSnapshot updated(const Data& data) const;

    void restore(Data& data) const;

    template <class T>
    struct List {
        RecordList<T> records;
        std::vector<std::shared_ptr<const T>> values;

        // Makes `next` the state of `now`, sharing each value that is still equal to this list's at its
        // place; returns the places whose record is new or differs.
        std::vector<std::size_t> advance(const RecordList<T>& now, List& next) const {
            std::vector<std::size_t> changed;
            next.records = now;
            next.values.clear();
            next.values.reserve(now.size());
            for (std::size_t i = 0; i < now.size(); ++i) {
                const bool same = i < values.size() && *now[i] == *values[i];
                if (!same) changed.push_back(i);
                next.values.push_back(same ? values[i] : std::make_shared<const T>(*now[i]));
            }
            return changed;
        }
    };

    // The state, readable (the change records compare it with the live data).
    List<Employee> employees;
    List<ExternalSupport> externalSupports;
    List<ExternalSupportCompany> externalSupportCompanies;
    List<Site> sites;
    List<Report> reports;
    List<Issue> issues;
    List<AuditEntry> audit;
    List<CompanyHoliday> companyHolidays;
    std::optional<DateTime> introducedAt;
    std::optional<DateTime> lastBackupAt;
    std::int64_t laborMinutesPerDay = 480;
    std::optional<LaborRounding> laborRounding;
};

}  // namespace kobarun
