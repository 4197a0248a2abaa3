/*
 * Builds the starting state shared by the fuzz targets and the seed maker. reportObject produces
 * one report as JSON, packageOf wraps reports in the package envelope, and storedPackage combines
 * the two with the fixed stored ids. mastersForInspection gives masters whose identities are the
 * same person and companion ids the report uses, so an imported report links to existing
 * employees, supports and a site. A target commits storedPackage() on top of these masters, and
 * seeds built from the same functions then meet that stored report.
 */
#pragma once

// The starting states of the fuzz targets and the packages their seeds are made from. Fixed ids, so that
// seed packages meet a stored report (duplicate and update) and linked masters.
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "core/model/models.h"
#include "core/storage/digest.h"

namespace kobarun::fuzz {

// Person id of every package from packageOf, and the identity of the first employee in
// mastersForInspection.
inline const QString kPersonId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// Used by storedPackage, so a seed carrying these ids meets the report the inspect target
// committed at start-up.
inline const QString kStoredReportId = QStringLiteral("a3bb189e-8bf9-4888-9912-ace4e6543002");
inline const QString kStoredBlockId = QStringLiteral("c56a4180-65aa-42ec-a945-5fd21dec0538");
inline const QString kStoredPhotoId = QStringLiteral("9b2f2bb2-7e3f-4d5e-8f53-0a1c2d3e4f50");
// The two companion ids appear both in companionDetails and in the masters' identities, which lets
// the companions link.
inline const QString kSupportCompanionId = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
inline const QString kEmployeeCompanionId = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");
inline const QString kSiteName = QStringLiteral("本町三丁目現場");

// A few bytes that stand for a JPEG: the importer does not decode photos.
inline std::string tinyJpeg(int n) {
    // n only changes the text between the fixed start and end bytes, so tinyJpeg(1) gives the same
    // bytes on every call.
    return std::string("\xff\xd8\xff\xe0", 4) + "photo-" + std::to_string(n) + "\xff\xd9";
}

// A report object as the phone writes it; `revision` moves "updatedAt" later and changes the content.
inline Json reportObject(const QString& id, const QString& blockId, const QString& photoId, int revision) {
    Json photo = Json::object();
    photo["id"] = u8(photoId);
    photo["sharedJpegBase64"] = encodeBase64(tinyJpeg(1));
    photo["takenAt"] = "2025-06-02T09:15:00.000+09:00";
    photo["description"] = "作業前";

    // The three companion details cover the three types; "other" has no companionId, affiliation
    // or workMinutes, and the employee's 240.5 is a fractional workMinutes.
    Json support = Json::object();
    support["companionId"] = u8(kSupportCompanionId);
    support["name"] = "鈴木次郎";
    support["type"] = "externalSupport";
    support["affiliation"] = "鈴木工業";
    support["workMinutes"] = 480;
    Json employee = Json::object();
    employee["companionId"] = u8(kEmployeeCompanionId);
    employee["name"] = "佐藤花子";
    employee["type"] = "employee";
    employee["affiliation"] = "";
    employee["workMinutes"] = 240.5;
    Json other = Json::object();
    other["name"] = "田中";
    other["type"] = "other";

    Json block = Json::object();
    block["id"] = u8(blockId);
    block["siteName"] = u8(kSiteName);
    block["siteAddress"] = "横浜市中区本町3-1";
    block["startMinutes"] = 480;
    // Revision 0 gives 1020 and revision 1 gives 1050, so a revised report differs in content as
    // well as in "updatedAt".
    block["endMinutes"] = 1020 + revision * 30;
    block["breakMinutes"] = 60;
    block["workContent"] = revision > 0 ? "型枠組立（修正）" : "型枠組立";
    block["photoMemo"] = "本町の記録写真";
    block["photos"] = Json::array({photo});
    // The plain name list keeps the order of companionDetails below.
    block["companions"] = Json::array({"鈴木次郎", "佐藤花子", "田中"});
    block["companionDetails"] = Json::array({support, employee, other});

    Json report = Json::object();
    report["id"] = u8(id);
    report["date"] = "2025-06-02";
    report["updatedAt"] = revision > 0 ? "2025-06-03T08:00:00.000+09:00" : "2025-06-02T18:00:00.000+09:00";
    report["siteRecords"] = Json::array({block});
    return report;
}

// Takes the reports by value and moves them in; an empty array gives a package with no reports.
inline Json packageOf(Json reports) {
    Json package = Json::object();
    package["type"] = "tavek";
    package["schemaVersion"] = 1;
    package["packageId"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    package["person"] = Json{{"personId", u8(kPersonId)}, {"name", "山田太郎"}};
    package["reports"] = std::move(reports);
    return package;
}

// Revision 0 is the package the inspect target stores; storedPackage(1) keeps every id and changes
// only the revision-dependent fields.
inline Json storedPackage(int revision = 0) {
    return packageOf(Json::array({reportObject(kStoredReportId, kStoredBlockId, kStoredPhotoId, revision)}));
}

// Masters the stored package links to; the stored report itself is imported on top by the target.
inline Data mastersForInspection() {
    const DateTime created = DateTime::local(2025, 4, 1, 9);
    Data d;
    auto employee = std::make_shared<Employee>(QStringLiteral("e0000000-0000-4000-8000-000000000001"),
                                               QStringLiteral("山田太郎"), created);
    // This identity is kPersonId, so reports of the stored package link to this employee.
    employee->identities = {kPersonId};
    employee->rate = 18000;
    d.employees.push_back(employee);
    auto colleague = std::make_shared<Employee>(QStringLiteral("e0000000-0000-4000-8000-000000000002"),
                                                QStringLiteral("佐藤花子"), created);
    colleague->identities = {kEmployeeCompanionId};
    d.employees.push_back(colleague);
    auto support = std::make_shared<ExternalSupport>(QStringLiteral("s0000000-0000-4000-8000-000000000001"),
                                                     QStringLiteral("鈴木次郎"), QStringLiteral("鈴木工業"), created);
    support->identities = {kSupportCompanionId};
    support->rate = 20000;
    d.externalSupports.push_back(support);
    // Called after the external support is pushed, so the rule runs over it.
    d.applySupportCompanyRule();
    // The site name equals kSiteName, the siteName of every block reportObject writes.
    d.sites.push_back(std::make_shared<Site>(QStringLiteral("b0000000-0000-4000-8000-000000000001"), kSiteName, created,
                                             QStringLiteral("横浜市中区本町3-1"), QStringList{QStringLiteral("本町")}));
    d.introducedAt = created;
    d.lastBackupAt = DateTime::local(2025, 6, 10, 9);
    return d;
}

}  // namespace kobarun::fuzz
