/*
 * Builds and restores snapshots of the whole data. `updated` walks each record list against the
 * previous snapshot, so values that did not change are shared. `restore` writes the lists, the
 * record contents and the settings back into the live data.
 */
#include "core/storage/data_snapshot.h"

namespace kobarun {

namespace {

template <class T>
void put(const DataSnapshot::List<T>& list, RecordList<T>& records) {
    // The pointers are set first, then each saved value is written through its pointer, so objects
    // held elsewhere get their earlier contents back.
    records = list.records;
    for (std::size_t i = 0; i < list.records.size(); ++i) *list.records[i] = *list.values[i];
}

}  // namespace

DataSnapshot DataSnapshot::updated(const Data& data) const {
    DataSnapshot s;
    // The places that `advance` reports as changed are not used here.
    employees.advance(data.employees, s.employees);
    externalSupports.advance(data.externalSupports, s.externalSupports);
    externalSupportCompanies.advance(data.externalSupportCompanies, s.externalSupportCompanies);
    sites.advance(data.sites, s.sites);
    reports.advance(data.reports, s.reports);
    issues.advance(data.issues, s.issues);
    audit.advance(data.audit, s.audit);
    companyHolidays.advance(data.companyHolidays, s.companyHolidays);
    s.introducedAt = data.introducedAt;
    s.lastBackupAt = data.lastBackupAt;
    s.laborMinutesPerDay = data.laborMinutesPerDay;
    s.laborRounding = data.laborRounding;
    return s;
}

// An empty snapshot has no values to share, so every record is copied.
DataSnapshot DataSnapshot::of(const Data& data) { return DataSnapshot().updated(data); }

void DataSnapshot::restore(Data& data) const {
    put(employees, data.employees);
    put(externalSupports, data.externalSupports);
    put(externalSupportCompanies, data.externalSupportCompanies);
    put(sites, data.sites);
    put(reports, data.reports);
    put(issues, data.issues);
    put(audit, data.audit);
    put(companyHolidays, data.companyHolidays);
    data.introducedAt = introducedAt;
    data.lastBackupAt = lastBackupAt;
    data.laborMinutesPerDay = laborMinutesPerDay;
    data.laborRounding = laborRounding;
}

}  // namespace kobarun
