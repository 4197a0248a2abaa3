/*
 * Exercises the linking of imported daily reports to stored employees, external supports and
 * companion types, and checks which reminder issues each step raises or settles. Most tests commit
 * a report through `imported`, call a linking function on a Store, and read the report's open
 * reasons back through `reasons`. Reasons are plain text written by issueReason and parsed back by
 * classifyIssue, so the exact strings asserted here tie raising, settling and grouping together.
 * LinkSession tests cover what one import remembers about answered and deferred companions, and
 * groupIssues tests cover how reminders are gathered by name and titled per report.
 */
#include <gtest/gtest.h>

#include "core/import/linking.h"
#include "core/storage/store.h"
#include "support/record_builders.h"
#include "support/report_builders.h"

using namespace kobarun;
using kobarun::testing::addEmployee;
using kobarun::testing::addReport;
using kobarun::testing::sentCompanion;
using kobarun::testing::workBlock;

namespace {

// Gathers, in stored order, the reason of every issue whose file field equals the report id.
// Reminders raised for a report carry its id there, so an empty result means nothing is left open
// for that report.
QStringList reasons(const Data& data, const QString& reportId) {
    QStringList out;
    for (const auto& i : data.issues)
        if (i->file == reportId) out << i->reason;
    return out;
}

// A report of an unknown sender at an unknown site with the given companions, committed with its issues.
std::shared_ptr<Report> imported(Data& data, int day, std::vector<CompanionDetail> companions) {
    // The report is added with no employee id, and raiseLinkIssues runs only after personId and
    // worker are filled in, because the sender reminder names the worker (山田太郎 in the expected
    // reasons).
    auto r = addReport(data, std::nullopt, DateTime::local(2025, 4, day), {workBlock(480, std::move(companions))});
    r->personId = QStringLiteral("phone-1");
    r->worker = QStringLiteral("山田太郎");
    raiseLinkIssues(data, *r);
    return r;
}

}  // namespace

// Comparison trims blanks at both ends and treats any run of ASCII or full-width spaces as one
// space. A space between name parts still counts, letter case counts, and a prefix is not a match.
TEST(LinkingTest, NamesCompareAsAClerkReadsThem) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"山田太郎", " 山田太郎　", true}, {"山田 太郎", "山田　太郎", true}, {"山田  太郎", "山田 太郎", true},
        {"山田太郎", "山田 太郎", false},  {"佐藤", "佐藤次郎", false},       {"Sato", "sato", false},
    };
    // The streamed pair tells which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(comparableName(QString::fromUtf8(c.a)) == comparableName(QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;

    const QStringList names{"山田太郎", "佐藤 次郎", "田中", "田中"};
    EXPECT_EQ(soleNamesake(names, QStringLiteral("佐藤　次郎")), std::optional<std::size_t>(1));
    EXPECT_EQ(soleNamesake(names, QStringLiteral("田中")), std::nullopt);  // two of them: no guess
    EXPECT_EQ(soleNamesake(names, QStringLiteral("鈴木")), std::nullopt);
    EXPECT_EQ(soleNamesake(names, QStringLiteral("  ")), std::nullopt);
}

// Round trip: issueReason writes kind and name into the text, and classifyIssue must recover both.
// Names that themselves hold 「」, like 横浜「A」現場, must come back whole, so the parse cannot end at
// the first closing bracket.
TEST(LinkingTest, ReasonsAreReadBackWithTheirKindAndName) {
    const struct {
        LinkIssueKind kind;
        const char* name;
    } cases[] = {
        {LinkIssueKind::sender, "山田太郎"},        {LinkIssueKind::site, "横浜「A」現場"},
        {LinkIssueKind::companionEmployee, "佐藤"}, {LinkIssueKind::companionSupport, "鈴木の社員"},
        {LinkIssueKind::companionType, "応援さん"},
    };
    for (const auto& c : cases) {
        Issue issue;
        issue.reason = issueReason(c.kind, QString::fromUtf8(c.name));
        const LinkIssue read = classifyIssue(issue);
        EXPECT_EQ(read.kind, c.kind) << issue.reason.toStdString();
        EXPECT_EQ(read.name, QString::fromUtf8(c.name));
    }
    // One exact text pins the wording, since the other tests compare reasons as strings.
    EXPECT_EQ(issueReason(LinkIssueKind::companionEmployee, QStringLiteral("佐藤")),
              "同行者「佐藤」の社員紐付けが必要です");
    // A reason that issueReason did not write, such as a file-size refusal, classifies as other.
    Issue other;
    other.reason = QStringLiteral("ファイルが大きすぎます（上限 100MB）");
    EXPECT_EQ(classifyIssue(other).kind, LinkIssueKind::other);
}

// The list order is asserted: sender, then site, then companions in block order. The unknown-type
// companion with 240 gets a type reminder, the one with 0 gets none, the other-type one gets none,
// and the employee-type one with an id but no employeeId gets an employee-link reminder.
TEST(LinkingTest, CommitRaisesARemindersForUntypedCompanionsWhoseHoursCount) {
    Data data;
    auto r = imported(data, 1,
                      {sentCompanion(CompanionType::unknown, "誰か", std::nullopt, 240),
                       sentCompanion(CompanionType::unknown, "見学", std::nullopt, 0),
                       sentCompanion(CompanionType::other, "運転手", std::nullopt, 480),
                       sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato"))});
    EXPECT_EQ(reasons(data, r->id),
              (QStringList{"社員「山田太郎」の紐付けが必要です", "現場「本町」の紐付けが必要です",
                           "同行者「誰か」の区分整理が必要です", "同行者「佐藤」の社員紐付けが必要です"}));
}

// Store owns the Data that the linking functions change; the tests reach it through store.data.
TEST(LinkingTest, LinkingTheSenderSettlesOnlyTheSendersReminder) {
    Store store;
    Data& data = store.data;
    auto r = imported(data, 1, {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato"))});
    // With nullptr as the target, linkSender creates a new employee from the worker name, sets the
    // report's employeeId and records the report's personId as that employee's identity.
    auto yamada = linkSender(store, *r, nullptr);
    EXPECT_EQ(r->employeeId, yamada->id);
    EXPECT_EQ(yamada->identities, QStringList{"phone-1"});
    // The companion's reminder is not the sender's: it stays.
    EXPECT_EQ(reasons(data, r->id),
              (QStringList{"現場「本町」の紐付けが必要です", "同行者「佐藤」の社員紐付けが必要です"}));
    // Exactly one audit entry is written. Its note names the employee and states that no applied
    // rate is set, since the new employee has none.
    ASSERT_EQ(data.audit.size(), 1u);
    EXPECT_EQ(data.audit[0]->note, "→ 山田太郎 / 適用単価 未設定");
}

TEST(LinkingTest, LinkingACompanionIdLinksEveryStoredReportCarryingIt) {
    Store store;
    Data& data = store.data;
    auto sato = addEmployee(data, QStringLiteral("佐藤次郎"), 18000);
    std::vector<std::shared_ptr<Report>> reports;
    for (int day = 1; day <= 3; ++day)
        reports.push_back(imported(data, day,
                                   {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato")),
                                    sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-other"))}));
    // A report that is already linked to someone else keeps that link.
    auto kept = imported(data, 4, {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato"))});
    auto tanaka = addEmployee(data, QStringLiteral("田中"), 15000);
    kept->works[0].companionDetails[0].employeeId = tanaka->id;

    // The companion comes from the first report; its sent id c-sato becomes sato's only identity
    // and decides which companions elsewhere are linked.
    linkCompanionEmployee(store, *reports[0], reports[0]->works[0].companionDetails[0], sato);
    EXPECT_EQ(sato->identities, QStringList{"c-sato"});
    for (const auto& r : reports) {
        const CompanionDetail& same = r->works[0].companionDetails[0];
        const CompanionDetail& other = r->works[0].companionDetails[1];
        EXPECT_EQ(same.employeeId, sato->id);
        // appliedRate is copied from sato's rate of 18000 into each linked companion.
        EXPECT_EQ(same.appliedRate, 18000);  // each with its snapshot
        EXPECT_FALSE(other.employeeId);      // same name, another person
        // The reminder of the other 佐藤 stays; that of the linked one went.
        EXPECT_EQ(reasons(data, r->id).count(QStringLiteral("同行者「佐藤」の社員紐付けが必要です")), 1);
    }
    EXPECT_EQ(kept->works[0].companionDetails[0].employeeId, tanaka->id);
    // The whole change across three reports writes a single audit entry.
    EXPECT_EQ(data.audit.size(), 1u);
}

TEST(LinkingTest, ASupportAnswerCreatesOnePersonAndLinksTheRest) {
    Store store;
    Data& data = store.data;
    auto first = imported(data, 1, {sentCompanion(CompanionType::externalSupport, "鈴木", QStringLiteral("c-suzuki"))});
    auto second =
        imported(data, 2, {sentCompanion(CompanionType::externalSupport, "鈴木", QStringLiteral("c-suzuki"))});
    // The affiliation is set before linking so that the support created from this companion gets a
    // company id.
    first->works[0].companionDetails[0].affiliation = QStringLiteral("鈴木工業");
    // With nullptr, linkCompanionSupport creates the support. Only one record results, though two
    // reports carry c-suzuki, and the second report's companion is linked and its reminder
    // settled.
    auto suzuki = linkCompanionSupport(store, *first, first->works[0].companionDetails[0], nullptr);
    EXPECT_EQ(data.externalSupports.size(), 1u);
    EXPECT_TRUE(suzuki->companyId.has_value());
    EXPECT_EQ(second->works[0].companionDetails[0].externalSupportId, suzuki->id);
    EXPECT_FALSE(reasons(data, second->id).contains(QStringLiteral("同行者「鈴木」の外部応援紐付けが必要です")));
}

TEST(LinkingTest, TypingACompanionMovesItsReminder) {
    Store store;
    Data& data = store.data;
    auto r = imported(data, 1, {sentCompanion(CompanionType::unknown, "誰か", QStringLiteral("c-x"), 240)});
    CompanionDetail& c = r->works[0].companionDetails[0];
    // Changing the type drops the type reminder and raises the link reminder for the new type.
    setCompanionType(store, *r, c, CompanionType::employee);
    EXPECT_TRUE(reasons(data, r->id).contains(QStringLiteral("同行者「誰か」の社員紐付けが必要です")));
    EXPECT_FALSE(reasons(data, r->id).contains(QStringLiteral("同行者「誰か」の区分整理が必要です")));
    // Typing as other leaves nothing to link, so no reason naming 誰か remains.
    setCompanionType(store, *r, c, CompanionType::other);
    for (const QString& reason : reasons(data, r->id))
        EXPECT_FALSE(reason.contains(QStringLiteral("誰か"))) << reason.toStdString();
}

// A LinkSession keeps, within one import, which companions were answered or deferred, and
// shouldAsk also reads the stored data. A companion typed other is never asked about.
TEST(LinkingTest, ASessionAsksAboutEachCompanionOnce) {
    Store store;
    Data& data = store.data;
    LinkSession session;
    auto r1 = imported(data, 1,
                       {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato")),
                        sentCompanion(CompanionType::employee, "無印", std::nullopt),
                        sentCompanion(CompanionType::other, "運転手", std::nullopt)});
    const CompanionDetail& sato = r1->works[0].companionDetails[0];
    EXPECT_TRUE(session.shouldAsk(data, *r1, sato));
    EXPECT_FALSE(session.shouldAsk(data, *r1, r1->works[0].companionDetails[2]));  // typed "other": nothing to link
    // Deferring 佐藤 keeps it from being asked again in this session.
    session.deferred(sato);

    // An id-less companion answered once is linked in the next report of the import without a question.
    auto muji = addEmployee(data, QStringLiteral("無印"));
    linkCompanionEmployee(store, *r1, r1->works[0].companionDetails[1], muji);
    // answered records the link of an id-less companion, so match can apply it by name.
    session.answered(r1->works[0].companionDetails[1]);

    // r2 is added directly rather than through imported, so no reminders are raised for it before
    // match runs.
    auto r2 = addReport(data, std::nullopt, DateTime::local(2025, 4, 2),
                        {workBlock(480, {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato")),
                                         sentCompanion(CompanionType::employee, "無印", std::nullopt)})});
    // match links 無印 by name from the recorded answer; 佐藤 was only deferred, so it stays unlinked
    // and is checked next through shouldAsk.
    session.match(data, *r2);
    EXPECT_EQ(r2->works[0].companionDetails[1].employeeId, muji->id);
    EXPECT_FALSE(session.shouldAsk(data, *r2, r2->works[0].companionDetails[0]));  // left for later already

    // A later import: the open reminder of r1 stands for 佐藤 (c-sato); another 佐藤 is still asked about.
    LinkSession next;
    auto r3 = imported(data, 3,
                       {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-sato")),
                        sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c-new"))});
    EXPECT_FALSE(next.shouldAsk(data, *r3, r3->works[0].companionDetails[0]));
    // c-new shares the name but not the id, so the name alone does not stop the question.
    EXPECT_TRUE(next.shouldAsk(data, *r3, r3->works[0].companionDetails[1]));
}

// Reminders of the same kind and name across reports form one group, titled with the name and a
// report count. A non-link issue forms its own group titled by its file. The refused file is
// inserted between the reminders, yet the three 佐藤 entries still end up in one group.
TEST(LinkingTest, IssuesAreGroupedByNameAndTitledByReport) {
    Data data;
    auto site = std::make_shared<Site>(newUuid(), QStringLiteral("横浜A現場"), DateTime::local(2025, 1, 1));
    data.sites.push_back(site);
    std::vector<std::shared_ptr<Report>> reports;
    for (int day = 1; day <= 3; ++day) {
        // An employee id is given and both blocks get a stored site, so only the companion in the
        // second block raises a reminder.
        auto r = addReport(
            data, QStringLiteral("e1"), DateTime::local(2025, 4, day),
            {workBlock(480), workBlock(480, {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c"))})});
        r->worker = QStringLiteral("山田太郎");
        r->works[1].siteId = site->id;
        r->works[0].siteId = site->id;
        raiseLinkIssues(data, *r);
        reports.push_back(r);
    }
    auto refused = std::make_shared<Issue>();
    refused->id = newUuid();
    refused->file = QStringLiteral("a.tavek");
    refused->reason = QStringLiteral("拡張子が .tavek ではありません");
    data.issues.insert(data.issues.begin() + 1, refused);

    const std::vector<IssueGroup> groups = groupIssues(data);
    ASSERT_EQ(groups.size(), 2u);
    // Each entry title is the report date, the worker and the site of the block holding the
    // companion.
    EXPECT_EQ(groups[0].title(), "同行者「佐藤」 — 3件の日報");
    ASSERT_EQ(groups[0].entries.size(), 3u);
    const IssueEntry& e = groups[0].entries[1];
    EXPECT_EQ(e.report, reports[1]);
    // work 1 is the second block, where 佐藤 sits at companion index 0.
    EXPECT_EQ(e.work, std::optional<std::size_t>(1));
    EXPECT_EQ(e.companion, std::optional<std::size_t>(0));
    EXPECT_EQ(e.title, "2025/04/02 山田太郎 ・ 横浜A現場");
    EXPECT_EQ(groups[1].entries.front().title, "a.tavek");
    // The refused file's group classifies as other.
    EXPECT_EQ(groups[1].link.kind, LinkIssueKind::other);
}

// A companion at two sites of one day has one reminder per block: the clerk sees one report, each block at
// its own site, and the counts count reports.
TEST(LinkingTest, ATwoSiteDayIsOneReportAndEachBlockShowsItsOwnSite) {
    Data data;
    auto honcho = std::make_shared<Site>(newUuid(), QStringLiteral("本町"), DateTime::local(2025, 1, 1));
    auto motomachi = std::make_shared<Site>(newUuid(), QStringLiteral("元町"), DateTime::local(2025, 1, 1));
    data.sites = {honcho, motomachi};
    // Every block carries 佐藤 with id c at its own site; a two-site day therefore holds two
    // reminders for one report.
    const auto day = [&](int d, bool twoSites) {
        std::vector<Work> works{workBlock(240, {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c"))})};
        works[0].siteId = honcho->id;
        if (twoSites) {
            works.push_back(workBlock(240, {sentCompanion(CompanionType::employee, "佐藤", QStringLiteral("c"))}));
            works[1].siteId = motomachi->id;
        }
        auto r = addReport(data, QStringLiteral("e1"), DateTime::local(2025, 4, d), std::move(works));
        r->worker = QStringLiteral("山田太郎");
        raiseLinkIssues(data, *r);
        return r;
    };
    auto twoSites = day(1, true);
    day(2, false);
    // Day 1 raises two reminders, one per block, and day 2 one, for 3 stored issues.
    ASSERT_EQ(data.issues.size(), 3u);

    const std::vector<IssueGroup> groups = groupIssues(data);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title(), "同行者「佐藤」 — 2件の日報");
    EXPECT_EQ(groups[0].reportCount(), 2u);
    ASSERT_EQ(groups[0].entries.size(), 3u);
    EXPECT_EQ(groups[0].entries[0].title, "2025/04/01 山田太郎 ・ 本町");
    EXPECT_EQ(groups[0].entries[1].title, "2025/04/01 山田太郎 ・ 元町");
    EXPECT_EQ(groups[0].entries[1].work, std::optional<std::size_t>(1));
    // reminderCount over the whole data gives 2, matching reportCount, not the 3 stored issues.
    EXPECT_EQ(reminderCount(data), 2u);

    // Raising again (a revision, the same report twice) adds no second reminder.
    raiseLinkIssues(data, *twoSites);
    EXPECT_EQ(data.issues.size(), 3u);
}

// 区分を整理 for one companion, applied to every report that carries it (by id, or by name when it has none).
TEST(LinkingTest, ATypeChosenOnceReachesEveryReportOfThatCompanion) {
    Store store;
    Data& data = store.data;
    auto first = imported(data, 1, {sentCompanion(CompanionType::unknown, "小林", QStringLiteral("c-k"), 240)});
    auto second = imported(data, 2,
                           {sentCompanion(CompanionType::unknown, "小林", QStringLiteral("c-k"), 240),
                            sentCompanion(CompanionType::unknown, "小林", QStringLiteral("c-other"), 240)});
    // This companion was sent as other, so only its type differs from employee; no reminder is
    // raised for it here.
    auto typed = imported(data, 3, {sentCompanion(CompanionType::other, "小林", QStringLiteral("c-k"), 240)});
    auto noId = imported(data, 4, {sentCompanion(CompanionType::unknown, "小林", std::nullopt, 240)});
    auto noIdToo = imported(data, 5, {sentCompanion(CompanionType::unknown, " 小林　", std::nullopt, 240)});

    CompanionDetail& c = first->works[0].companionDetails[0];
    EXPECT_EQ(sameCompanionReports(data, *first, c, CompanionType::employee), 2);  // 2nd and 3rd (its "その他")
    EXPECT_EQ(sameCompanionReports(data, *first, c, CompanionType::other), 1);
    const auto before = data.audit.size();
    // setCompanionTypeEverywhere returns the same count of other reports it changed and writes one
    // audit entry whose note states the new type and that count.
    EXPECT_EQ(setCompanionTypeEverywhere(store, *first, c, CompanionType::employee), 2);
    EXPECT_EQ(data.audit.size(), before + 1);
    EXPECT_EQ(data.audit.back()->note, "自社（ほかの日報 2件にも反映）");
    EXPECT_EQ(second->works[0].companionDetails[0].type, CompanionType::employee);
    EXPECT_EQ(second->works[0].companionDetails[1].type, CompanionType::unknown);  // another id
    EXPECT_EQ(typed->works[0].companionDetails[0].type, CompanionType::employee);
    EXPECT_EQ(noId->works[0].companionDetails[0].type, CompanionType::unknown);
    // Second's c-k companion, now employee, gets a link reminder, while its c-other companion
    // stays unknown and keeps its type reminder.
    EXPECT_TRUE(reasons(data, second->id).contains(QStringLiteral("同行者「小林」の社員紐付けが必要です")));
    EXPECT_TRUE(reasons(data, second->id).contains(QStringLiteral("同行者「小林」の区分整理が必要です")));

    // Without an id the name decides, spaces as a clerk reads them.
    CompanionDetail& n = noId->works[0].companionDetails[0];
    // Only noIdToo counts: the companions that carry an id are not matched by the name of one that
    // has none, and noIdToo's blanks compare away.
    EXPECT_EQ(sameCompanionReports(data, *noId, n, CompanionType::other), 1);
    setCompanionTypeEverywhere(store, *noId, n, CompanionType::other);
    EXPECT_EQ(noIdToo->works[0].companionDetails[0].type, CompanionType::other);
    // The reminder held the raw name with its blanks; it is gone after typing as other.
    EXPECT_FALSE(reasons(data, noIdToo->id).contains(QStringLiteral("同行者「 小林　」の区分整理が必要です")));
}

// A person linked as an employee: the employee companions of the same name still open, in one change.
TEST(LinkingTest, NamesakeCompanionsAreLinkedInOneChange) {
    Store store;
    Data& data = store.data;
    auto a = imported(data, 1,
                      {sentCompanion(CompanionType::employee, "佐藤　次郎", QStringLiteral("c-1")),
                       sentCompanion(CompanionType::employee, "佐藤 次郎 ", QStringLiteral("c-2"))});
    auto b = imported(data, 2, {sentCompanion(CompanionType::employee, "佐藤次郎", QStringLiteral("c-3"))});
    auto c = imported(data, 3, {sentCompanion(CompanionType::externalSupport, "佐藤 次郎", QStringLiteral("c-4"))});
    auto sato = addEmployee(data, QStringLiteral("佐藤 次郎"), 17000);
    // The count is of reports: a's two companions count once, and b's 佐藤次郎 without a space does
    // not match.
    EXPECT_EQ(namesakeCompanionReports(data, sato->name), 1);  // 佐藤次郎 (no space) is another name
    EXPECT_EQ(linkNamesakeCompanions(store, sato, sato->name), 1);
    EXPECT_EQ(a->works[0].companionDetails[0].employeeId, sato->id);
    EXPECT_EQ(a->works[0].companionDetails[1].employeeId, sato->id);
    EXPECT_EQ(a->works[0].companionDetails[1].appliedRate, 17000);
    EXPECT_FALSE(b->works[0].companionDetails[0].employeeId);
    EXPECT_FALSE(c->works[0].companionDetails[0].externalSupportId);
    EXPECT_EQ(sato->identities, (QStringList{"c-1", "c-2"}));
    for (const QString& reason : reasons(data, a->id)) EXPECT_FALSE(reason.contains(QStringLiteral("佐藤")));
    EXPECT_EQ(data.audit.back()->note, "同じ名前の同行者 1件 → 佐藤 次郎");
    // After linking, no report has an open namesake, so the count drops to 0.
    EXPECT_EQ(namesakeCompanionReports(data, sato->name), 0);
}
