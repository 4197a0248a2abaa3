#include "core/storage/data_snapshot.h"

namespace kobarun {

namespace {

template <class T, class L>
void take(L& list, const RecordList<T>& records) {
    list.records = records;
    list.values.reserve(records.size());
    for (const auto& r : records) list.values.push_back(*r);
}

template <class T, class L>
void put(const L& list, RecordList<T>& records) {
    records = list.records;
    for (std::size_t i = 0; i < list.records.size(); ++i) *list.records[i] = list.values[i];
}

}  // namespace

DataSnapshot DataSnapshot::of(const Data& data) {
    DataSnapshot s;
    take(s.employees, data.employees);
    take(s.externalSupports, data.externalSupports);
    take(s.externalSupportCompanies, data.externalSupportCompanies);
    take(s.sites, data.sites);
    take(s.reports, data.reports);
    take(s.issues, data.issues);
    take(s.audit, data.audit);
    take(s.companyHolidays, data.companyHolidays);
    s.introducedAt = data.introducedAt;
    s.lastBackupAt = data.lastBackupAt;
    s.laborMinutesPerDay = data.laborMinutesPerDay;
    return s;
}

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
}

}  // namespace kobarun
