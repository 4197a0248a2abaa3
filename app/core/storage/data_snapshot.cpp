#include "core/storage/data_snapshot.h"

namespace kobarun {

namespace {

template <class T>
void take(DataSnapshot::List<T>& list, const RecordList<T>& records, const DataSnapshot::List<T>* before = nullptr) {
    list.records = records;
    list.values.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (before && i < before->values.size() && *before->values[i] == *records[i])
            list.values.push_back(before->values[i]);
        else
            list.values.push_back(std::make_shared<const T>(*records[i]));
    }
}

template <class T>
void put(const DataSnapshot::List<T>& list, RecordList<T>& records) {
    records = list.records;
    for (std::size_t i = 0; i < list.records.size(); ++i) *list.records[i] = *list.values[i];
}

}  // namespace

DataSnapshot DataSnapshot::updated(const Data& data) const {
    DataSnapshot s;
    take(s.employees, data.employees, &employees);
    take(s.externalSupports, data.externalSupports, &externalSupports);
    take(s.externalSupportCompanies, data.externalSupportCompanies, &externalSupportCompanies);
    take(s.sites, data.sites, &sites);
    take(s.reports, data.reports, &reports);
    take(s.issues, data.issues, &issues);
    take(s.audit, data.audit, &audit);
    take(s.companyHolidays, data.companyHolidays, &companyHolidays);
    s.introducedAt = data.introducedAt;
    s.lastBackupAt = data.lastBackupAt;
    s.laborMinutesPerDay = data.laborMinutesPerDay;
    return s;
}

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
