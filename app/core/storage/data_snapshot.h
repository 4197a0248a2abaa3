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

private:
    template <class T>
    struct List {
        RecordList<T> records;
        std::vector<T> values;
    };

    List<Employee> employees_;
    List<ExternalSupport> externalSupports_;
    List<ExternalSupportCompany> externalSupportCompanies_;
    List<Site> sites_;
    List<Report> reports_;
    List<Issue> issues_;
    List<AuditEntry> audit_;
    List<CompanyHoliday> companyHolidays_;
    std::optional<DateTime> introducedAt_;
    std::optional<DateTime> lastBackupAt_;
    std::int64_t laborMinutesPerDay_ = 480;
};

}  // namespace kobarun
