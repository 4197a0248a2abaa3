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
    take(s.employees_, data.employees);
    take(s.externalSupports_, data.externalSupports);
    take(s.externalSupportCompanies_, data.externalSupportCompanies);
    take(s.sites_, data.sites);
    take(s.reports_, data.reports);
    take(s.issues_, data.issues);
    take(s.audit_, data.audit);
    take(s.companyHolidays_, data.companyHolidays);
    s.introducedAt_ = data.introducedAt;
    s.lastBackupAt_ = data.lastBackupAt;
    s.laborMinutesPerDay_ = data.laborMinutesPerDay;
    return s;
}

void DataSnapshot::restore(Data& data) const {
    put(employees_, data.employees);
    put(externalSupports_, data.externalSupports);
    put(externalSupportCompanies_, data.externalSupportCompanies);
    put(sites_, data.sites);
    put(reports_, data.reports);
    put(issues_, data.issues);
    put(audit_, data.audit);
    put(companyHolidays_, data.companyHolidays);
    data.introducedAt = introducedAt_;
    data.lastBackupAt = lastBackupAt_;
    data.laborMinutesPerDay = laborMinutesPerDay_;
}

}  // namespace kobarun
