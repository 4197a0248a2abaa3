#pragma once

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

// The state of the data at one moment, cheap to take: each list's record pointers with a copy of each
// record's value (texts are shared, the reports' package content too). Putting it back restores every list,
// every record reached through the same pointer, and the settings, exactly as they were; whoever holds a
// record keeps holding the same object.
class DataSnapshot {
public:
    static DataSnapshot of(const Data& data);

    void restore(Data& data) const;

    template <class T>
    struct List {
        RecordList<T> records;
        std::vector<T> values;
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
};

}  // namespace kobarun
