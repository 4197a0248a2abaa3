/*
 * Builds test master records (employees, sites, support companies and supports), appends each to
 * the given Data and returns the shared pointer, so a test can read the generated id or change the
 * record further. The companion helpers instead return CompanionDetail values and append nothing.
 * Every record gets a fresh newUuid() id unless one is passed, and the same fixed creation time,
 * so records differ only in what a test sets. All companion helpers go through companion(), which
 * puts the link into the id field that matches the type.
 */
#pragma once

// Master records and companion entries for tests. Records are appended to `data` and returned.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/model/models.h"

namespace kobarun::testing {

// The default id is a new newUuid() on each call, because a default argument is evaluated on every
// call. Pass `id` to get a record a test can refer to before it is made. The rate stays empty
// unless given.
inline std::shared_ptr<Employee> addEmployee(Data& data, const QString& name, std::optional<std::int64_t> rate = {},
                                             EmployeeStatus status = EmployeeStatus::active,
                                             const QString& id = newUuid()) {
    auto e = std::make_shared<Employee>(id, name, DateTime::local(2025, 1, 1));
    e->rate = rate;
    e->status = status;
    data.employees.push_back(e);
    return e;
}

inline std::shared_ptr<Site> addSite(Data& data, const QString& name, const QString& address = {},
                                     const QStringList& aliases = {}, SiteStatus status = SiteStatus::active) {
    auto s = std::make_shared<Site>(newUuid(), name, DateTime::local(2025, 1, 1), address, aliases, status);
    data.sites.push_back(s);
    return s;
}

inline std::shared_ptr<ExternalSupportCompany> addCompany(Data& data, const QString& name) {
    auto c = std::make_shared<ExternalSupportCompany>();
    c->id = newUuid();
    c->name = name;
    c->createdAt = DateTime::local(2025, 1, 1);
    data.externalSupportCompanies.push_back(c);
    return c;
}

// A support of `company` (its name as the affiliation), or without one.
inline std::shared_ptr<ExternalSupport> addSupport(Data& data, const QString& name,
                                                   const std::shared_ptr<ExternalSupportCompany>& company,
                                                   std::optional<std::int64_t> rate = {}) {
    // With a null company the affiliation is an empty string and companyId keeps its default.
    auto s = std::make_shared<ExternalSupport>(newUuid(), name, company ? company->name : QString(),
                                               DateTime::local(2025, 1, 1));
    if (company) s->companyId = company->id;
    s->rate = rate;
    data.externalSupports.push_back(s);
    return s;
}

// A companion entry of `type` under the name sent; `linkedId` is its employee or support link by type.
inline CompanionDetail companion(CompanionType type, const QString& name, std::optional<QString> linkedId = {},
                                 std::int64_t minutes = 0, std::optional<std::int64_t> rate = {},
                                 const QString& affiliation = {}) {
    CompanionDetail c;
    c.type = type;
    c.name = name;
    c.affiliation = affiliation;
    // Only the employee and external support types keep `linkedId`; for any other type it is
    // dropped, so such an entry is never linked.
    if (type == CompanionType::employee) c.employeeId = std::move(linkedId);
    if (type == CompanionType::externalSupport) c.externalSupportId = std::move(linkedId);
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

// A companion entry as the phone sends it: under the phone's id of the companion (if any), linked to nothing.
inline CompanionDetail sentCompanion(CompanionType type, const QString& name, std::optional<QString> companionId,
                                     std::int64_t minutes = 480) {
    // Built unlinked first, then given the phone's companion id; minutes default to 480, eight
    // hours.
    CompanionDetail c = companion(type, name, std::nullopt, minutes);
    c.companionId = std::move(companionId);
    return c;
}

inline CompanionDetail supportEntry(const QString& name, std::optional<QString> supportId, std::int64_t minutes,
                                    std::optional<std::int64_t> rate = {}, const QString& affiliation = {}) {
    return companion(CompanionType::externalSupport, name, std::move(supportId), minutes, rate, affiliation);
}

inline CompanionDetail employeeEntry(const QString& name, std::optional<QString> employeeId, std::int64_t minutes,
                                     std::optional<std::int64_t> rate = {}) {
    return companion(CompanionType::employee, name, std::move(employeeId), minutes, rate);
}

// Entries linked to a record, under its name (and, for a support, its affiliation).
inline CompanionDetail supportEntry(const std::shared_ptr<ExternalSupport>& s, std::int64_t minutes,
                                    std::optional<std::int64_t> rate = {}) {
    // A null support gives an unlinked entry with an empty name whose minutes and rate are still
    // set.
    CompanionDetail c = companion(CompanionType::externalSupport, QString(), std::nullopt, minutes, rate);
    if (s) {
        c.externalSupportId = s->id;
        c.name = s->name;
        c.affiliation = s->affiliation;
    }
    return c;
}

inline CompanionDetail employeeEntry(const std::shared_ptr<Employee>& e, std::int64_t minutes,
                                     std::optional<std::int64_t> rate = {}) {
    // Name and id are read from `e`, which must not be null.
    return companion(CompanionType::employee, e->name, e->id, minutes, rate);
}

}  // namespace kobarun::testing
