/*
 * Checks how MasterMaintenance decides whether an employee, external support or support company is
 * still referenced, the deletions that refuse referenced records, the choice between retiring and
 * deleting, how setSupportAffiliation picks a company, and the history lines written for employee
 * and support edits. Masters builds a bare Data whose helpers push records and reports straight
 * into its lists, so each test holds exactly the references it asks about. Employees, supports and
 * companies are each looked up by id in their own list only.
 */
#include <gtest/gtest.h>

#include "core/labour/master_maintenance.h"

using namespace kobarun;

namespace {

// Each helper names its record after its id and appends it to the matching list, returning the
// shared pointer so a test can change it afterwards.
struct Masters {
    Data data;

    std::shared_ptr<Employee> employee(const QString& id) {
        auto e = std::make_shared<Employee>(id, QStringLiteral("社員") + id, DateTime::local(2025, 1, 1));
        data.employees.push_back(e);
        return e;
    }
    std::shared_ptr<ExternalSupport> support(const QString& id, std::optional<QString> companyId = {}) {
        auto s =
            std::make_shared<ExternalSupport>(id, QStringLiteral("応援") + id, QString(), DateTime::local(2025, 1, 1));
        s->companyId = std::move(companyId);
        data.externalSupports.push_back(s);
        return s;
    }
    std::shared_ptr<ExternalSupportCompany> company(const QString& id, const QString& name) {
        auto c = std::make_shared<ExternalSupportCompany>(
            ExternalSupportCompany{id, name, ExternalSupportCompanyStatus::active, DateTime::local(2025, 1, 1)});
        data.externalSupportCompanies.push_back(c);
        return c;
    }
    // All given companions go into one work block; the employee id may be nullopt for a report
    // with no sender.
    void report(std::optional<QString> employeeId, std::vector<CompanionDetail> companions = {}) {
        auto r = std::make_shared<Report>();
        r->id = newUuid();
        r->employeeId = std::move(employeeId);
        Work w;
        w.id = newUuid();
        w.companionDetails = std::move(companions);
        r->works.push_back(std::move(w));
        data.reports.push_back(r);
    }
};

// Only type, links and affiliation are set; everything else keeps its default.
CompanionDetail entry(CompanionType type, std::optional<QString> employeeId, std::optional<QString> supportId,
                      const QString& affiliation = {}) {
    CompanionDetail c;
    c.type = type;
    c.employeeId = std::move(employeeId);
    c.externalSupportId = std::move(supportId);
    c.affiliation = affiliation;
    return c;
}

}  // namespace

// An employee counts as used when it is a report's employeeId or any companion's employeeId,
// whatever that companion's type. An issue holding the id in its text fields does not count, nor
// does being a merge target.
TEST(MasterMaintenanceTest, EmployeeUse) {
    Masters m;
    m.employee("reporter");
    m.employee("companion");
    m.employee("other-type");
    m.employee("unused");
    auto merged = m.employee("merged-away");
    merged->mergedIntoPersonId = QStringLiteral("unused");  // being named as a merge target is no use
    m.report(QStringLiteral("reporter"), {entry(CompanionType::employee, QStringLiteral("companion"), std::nullopt),
                                          entry(CompanionType::unknown, QStringLiteral("other-type"), std::nullopt)});
    m.data.issues.push_back(
        std::make_shared<Issue>(Issue{newUuid(), QStringLiteral("unused"), QStringLiteral("unused"), {}}));

    for (const char* id : {"reporter", "companion", "other-type"})
        EXPECT_TRUE(MasterMaintenance::employeeIsUsed(m.data, QString::fromLatin1(id))) << id;
    EXPECT_FALSE(MasterMaintenance::employeeIsUsed(m.data, QStringLiteral("unused")));
    // Its own mergedIntoPersonId does not make a record used either.
    EXPECT_FALSE(MasterMaintenance::employeeIsUsed(m.data, QStringLiteral("merged-away")));

    // A used employee is refused and the list keeps all five records.
    EXPECT_FALSE(MasterMaintenance::deleteEmployeeIfUnused(m.data, QStringLiteral("companion")));
    EXPECT_EQ(m.data.employees.size(), 5u);
    m.employee("unused");  // a second record with the same id goes too
    // The id passed may be the removed record's own text.
    EXPECT_TRUE(MasterMaintenance::deleteEmployeeIfUnused(m.data, m.data.employees[3]->id));
    ASSERT_EQ(m.data.employees.size(), 4u);
    for (const auto& e : m.data.employees) EXPECT_NE(e->id, QStringLiteral("unused"));
}

// A support counts as used when any companion's externalSupportId equals its id, whatever the
// type. A report's employeeId or an employee sharing the text does not count.
TEST(MasterMaintenanceTest, ExternalSupportUse) {
    Masters m;
    m.support("linked");
    m.support("other-type");
    m.support("unused");
    m.employee("linked");  // the same text as an employee id does not count for the support
    m.report(QStringLiteral("unused"), {entry(CompanionType::externalSupport, std::nullopt, QStringLiteral("linked")),
                                        entry(CompanionType::other, std::nullopt, QStringLiteral("other-type"))});
    EXPECT_TRUE(MasterMaintenance::externalSupportIsUsed(m.data, QStringLiteral("linked")));
    EXPECT_TRUE(MasterMaintenance::externalSupportIsUsed(m.data, QStringLiteral("other-type")));
    EXPECT_FALSE(MasterMaintenance::externalSupportIsUsed(m.data, QStringLiteral("unused")));

    EXPECT_FALSE(MasterMaintenance::deleteExternalSupportIfUnused(m.data, QStringLiteral("linked")));
    EXPECT_TRUE(MasterMaintenance::deleteExternalSupportIfUnused(m.data, QStringLiteral("unused")));
    ASSERT_EQ(m.data.externalSupports.size(), 2u);
    // Deleting a support leaves the employee list untouched.
    EXPECT_EQ(m.data.employees.size(), 1u);
}

// A company counts as used when a support's companyId names it, even a merged, inactive one, or
// when a support-type companion's affiliation equals its name exactly. Blanks around 木村組 prevent a
// match, an other-type companion does not count, and an empty name is never matched by an empty
// affiliation.
TEST(MasterMaintenanceTest, CompanyUseByMembersAndExactAffiliation) {
    Masters m;
    auto named = m.company("c-named", QStringLiteral("田中工業"));
    auto spaced = m.company("c-spaced", QStringLiteral("木村組"));
    auto mergedMember = m.company("c-merged", QStringLiteral("森建設"));
    auto otherType = m.company("c-other", QStringLiteral("佐藤組"));
    auto empty = m.company("c-empty", QString());
    auto merged = m.support("s1", QStringLiteral("c-merged"));
    merged->mergedIntoPersonId = QStringLiteral("s2");
    merged->status = ExternalSupportStatus::inactive;
    m.report(std::nullopt,
             {entry(CompanionType::externalSupport, std::nullopt, std::nullopt, QStringLiteral("田中工業")),
              entry(CompanionType::externalSupport, std::nullopt, std::nullopt, QStringLiteral(" 木村組")),
              entry(CompanionType::externalSupport, std::nullopt, std::nullopt, QStringLiteral("木村組 ")),
              entry(CompanionType::other, std::nullopt, std::nullopt, QStringLiteral("佐藤組")),
              entry(CompanionType::externalSupport, std::nullopt, std::nullopt, QString())});

    EXPECT_TRUE(MasterMaintenance::externalSupportCompanyIsUsed(m.data, *named));
    EXPECT_FALSE(MasterMaintenance::externalSupportCompanyIsUsed(m.data, *spaced));
    EXPECT_TRUE(MasterMaintenance::externalSupportCompanyIsUsed(m.data, *mergedMember));
    EXPECT_FALSE(MasterMaintenance::externalSupportCompanyIsUsed(m.data, *otherType));
    EXPECT_FALSE(MasterMaintenance::externalSupportCompanyIsUsed(m.data, *empty));

    EXPECT_FALSE(MasterMaintenance::deleteExternalSupportCompanyIfUnused(m.data, *named));
    EXPECT_FALSE(MasterMaintenance::deleteExternalSupportCompanyIfUnused(m.data, *mergedMember));
    EXPECT_TRUE(MasterMaintenance::deleteExternalSupportCompanyIfUnused(m.data, *spaced));
    // Passing the stored record itself, held only by the list.
    EXPECT_TRUE(MasterMaintenance::deleteExternalSupportCompanyIfUnused(m.data, *m.data.externalSupportCompanies[2]));
    ASSERT_EQ(m.data.externalSupportCompanies.size(), 3u);
    EXPECT_EQ(m.data.externalSupportCompanies[0]->id, QStringLiteral("c-named"));
    EXPECT_EQ(m.data.externalSupportCompanies[1]->id, QStringLiteral("c-merged"));
    EXPECT_EQ(m.data.externalSupportCompanies[2]->id, QStringLiteral("c-empty"));
}

// setSupportAffiliation stores the affiliation as typed and resolves the company from its trimmed
// text: an existing company with that name, a new active company with a fresh id when none has it,
// and no company when the text is blank.
TEST(MasterMaintenanceTest, SupportAffiliationDecidesItsCompany) {
    struct Case {
        const char* name;
        std::optional<QString> before;  // the support's company before
        QString affiliation;
        std::optional<QString> company;  // expected: an existing company's id, or "new"
    };
    const Case cases[] = {
        {"existing name", std::nullopt, QStringLiteral("北建設"), QStringLiteral("c-kita")},
        {"blanks around an existing name", std::nullopt, QStringLiteral(" 北建設　"), QStringLiteral("c-kita")},
        {"another company", QStringLiteral("c-kita"), QStringLiteral("南工業"), QStringLiteral("c-minami")},
        {"a name no company has", QStringLiteral("c-kita"), QStringLiteral("東電設"), QStringLiteral("new")},
        {"emptied", QStringLiteral("c-kita"), QString(), std::nullopt},
        {"blanks only", QStringLiteral("c-minami"), QStringLiteral("  "), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Masters m;
        m.company("c-kita", QStringLiteral("北建設"));
        m.company("c-minami", QStringLiteral("南工業"));
        auto support = m.support("s1", c.before);
        MasterMaintenance::setSupportAffiliation(m.data, *support, c.affiliation);

        EXPECT_EQ(support->affiliation, c.affiliation);
        // A new company's id is not known in advance, so the case is checked through the last list
        // entry instead.
        const bool made = c.company == QStringLiteral("new");
        ASSERT_EQ(m.data.externalSupportCompanies.size(), made ? 3u : 2u);
        if (made) {
            const ExternalSupportCompany& added = *m.data.externalSupportCompanies.back();
            EXPECT_EQ(added.name, c.affiliation.trimmed());
            EXPECT_EQ(added.status, ExternalSupportCompanyStatus::active);
            EXPECT_FALSE(added.id.isEmpty());
            EXPECT_EQ(support->companyId, added.id);
        } else {
            EXPECT_EQ(support->companyId, c.company);
        }
    }
}

// A record that is used gets retire and any other gets deleteAfterBackup, an id with no record
// included. Being named as an affiliation is enough to retire a company.
TEST(MasterMaintenanceTest, ARecordInUseIsRetiredAndAnUnusedOneDeletedAfterABackup) {
    Masters m;
    m.employee("reporter");
    m.employee("companion");
    m.employee("unused");
    m.support("linked", QStringLiteral("c-member"));
    m.support("unused");
    auto member = m.company("c-member", QStringLiteral("森建設"));
    auto named = m.company("c-named", QStringLiteral("田中工業"));
    auto unusedCompany = m.company("c-unused", QStringLiteral("木村組"));
    m.report(QStringLiteral("reporter"), {entry(CompanionType::employee, QStringLiteral("companion"), std::nullopt),
                                          entry(CompanionType::externalSupport, std::nullopt, QStringLiteral("linked"),
                                                QStringLiteral("田中工業"))});

    using MM = MasterMaintenance;
    const std::pair<const char*, MasterRemoval> cases[] = {
        {"employee reporting", MM::employeeRemoval(m.data, QStringLiteral("reporter"))},
        {"employee as companion", MM::employeeRemoval(m.data, QStringLiteral("companion"))},
        {"support as companion", MM::externalSupportRemoval(m.data, QStringLiteral("linked"))},
        {"company with a member", MM::externalSupportCompanyRemoval(m.data, *member)},
        {"company as an affiliation", MM::externalSupportCompanyRemoval(m.data, *named)},
    };
    for (const auto& [name, removal] : cases) EXPECT_EQ(removal, MasterRemoval::retire) << name;
    const std::pair<const char*, MasterRemoval> unused[] = {
        {"employee", MM::employeeRemoval(m.data, QStringLiteral("unused"))},
        {"support", MM::externalSupportRemoval(m.data, QStringLiteral("unused"))},
        {"company", MM::externalSupportCompanyRemoval(m.data, *unusedCompany)},
        {"unknown employee id", MM::employeeRemoval(m.data, QStringLiteral("nobody"))},
    };
    for (const auto& [name, removal] : unused) EXPECT_EQ(removal, MasterRemoval::deleteAfterBackup) << name;
    // Calling the removal checks must leave every list as it was.
    EXPECT_EQ(m.data.employees.size(), 3u);  // deciding removes nothing
}

// employeeEditLine returns a kind, the trimmed new name and a note of old name, old status and old
// rate, an arrow, then the new rate or 単価未設定 when cleared. A status change switches the kind and
// puts the new status after the arrow instead. An edit that changes nothing still yields a line.
TEST(MasterEditLines, AnEmployeeEditIsAStatusChangeOnlyWhenTheStatusChanges) {
    Employee before(QStringLiteral("e1"), QStringLiteral("山田"), DateTime::local(2025, 1, 1));
    before.rate = 18000;
    struct Case {
        const char* name;
        EmployeeEdit edit;
        HistoryLine line;
    };
    const Case cases[] = {
        {"rate changed",
         {QStringLiteral("山田"), 20000, EmployeeStatus::active},
         {"社員情報変更", "山田", "山田/在籍/18000 → 20000"}},
        {"rate cleared, name trimmed",
         {QStringLiteral("　山田太郎 "), std::nullopt, EmployeeStatus::active},
         {"社員情報変更", "山田太郎", "山田/在籍/18000 → 単価未設定"}},
        {"nothing changed",
         {QStringLiteral("山田"), 18000, EmployeeStatus::active},
         {"社員情報変更", "山田", "山田/在籍/18000 → 18000"}},
        // The status wins: the note tells the new status, not the new rate.
        {"status and rate changed",
         {QStringLiteral("山田"), 20000, EmployeeStatus::paused},
         {"社員状態変更", "山田", "山田/在籍/18000 → 休止"}},
        {"excluded",
         {QStringLiteral("山田"), 18000, EmployeeStatus::excluded},
         {"社員状態変更", "山田", "山田/在籍/18000 → 対象外"}},
    };
    for (const Case& c : cases) EXPECT_EQ(employeeEditLine(before, c.edit), c.line) << c.name;
}

// The note lists old name, affiliation, status and rate, then the trimmed new affiliation and the
// rate. The second case also changes the status, yet the kind stays 外部応援情報変更 and no status follows
// the arrow; the name field is trimmed.
TEST(MasterEditLines, ASupportEditWritesOneLineWithTheTrimmedAffiliation) {
    ExternalSupport before(QStringLiteral("s1"), QStringLiteral("鈴木"), QStringLiteral("田中工業"),
                           DateTime::local(2025, 1, 1));
    struct Case {
        const char* name;
        SupportEdit edit;
        HistoryLine line;
    };
    const Case cases[] = {
        {"moved to another company",
         {QStringLiteral(" 鈴木 "), QStringLiteral("　木村組 "), 20000, ExternalSupportStatus::active},
         {"外部応援情報変更", "鈴木", "鈴木/田中工業/利用中/単価未設定 → 木村組/20000"}},
        {"no company",
         {QStringLiteral("鈴木一郎"), QStringLiteral("  "), std::nullopt, ExternalSupportStatus::inactive},
         {"外部応援情報変更", "鈴木一郎", "鈴木/田中工業/利用中/単価未設定 → /単価未設定"}},
    };
    for (const Case& c : cases) EXPECT_EQ(supportEditLine(before, c.edit), c.line) << c.name;
}

// typedName trims ASCII blanks, full-width spaces, tabs and newlines at both ends but keeps any
// space between name parts.
TEST(MasterEditLines, TypedNamesLoseTheBlanksAroundThemOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"山田", "山田"},     {"  山田 ", "山田"}, {"　山田　太郎　", "山田　太郎"},
        {"\t山田\n", "山田"}, {"   ", ""},         {"", ""},
    };
    for (const auto& [typed, name] : cases)
        EXPECT_EQ(typedName(QString::fromUtf8(typed)), QString::fromUtf8(name)) << typed;
}
