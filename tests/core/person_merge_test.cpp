/*
 * Tests PersonMerge, which folds one employee or external-support record into another, and the
 * figures shown before such a merge. The pure tests build a Data in memory with the local helpers.
 * They call employeeStats, supportStats, allSupportStats, mergeEmployees and mergeSupports
 * directly. MergeStoreTest drives runEmployeeMerge, runSupportMerge and runMerge against a saved
 * Store. It checks that the backup comes first, then the change and one history line, then a save,
 * and that after any failure memory and disk hold exactly the prior data. encodeDataFile output
 * compared before and after is how each test proves nothing changed.
 */
#include <gtest/gtest.h>

#include "core/labour/person_merge.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using kobarun::testing::TempRoot;
using kobarun::testing::workBlock;

namespace {

// Every report here falls on the same day; only the sender, the works and the rate vary.
std::shared_ptr<Report> addReport(Data& data, std::optional<QString> employeeId, std::vector<Work> works,
                                  std::optional<std::int64_t> rate) {
    return kobarun::testing::addReport(data, std::move(employeeId), DateTime::local(2025, 6, 2), std::move(works),
                                       rate);
}

// The fixed name and affiliation show that merges keep these snapshots and rewrite only the ids.
CompanionDetail entry(CompanionType type, std::optional<QString> employeeId, std::optional<QString> supportId,
                      std::int64_t minutes, std::optional<std::int64_t> rate) {
    CompanionDetail c;
    c.type = type;
    c.employeeId = std::move(employeeId);
    c.externalSupportId = std::move(supportId);
    c.name = QStringLiteral("送られた名前");
    c.affiliation = QStringLiteral("送られた所属");
    c.workMinutes = minutes;
    c.appliedRate = rate;
    return c;
}

// Each employee gets a fresh uuid, so merge results can tell the records apart.
std::shared_ptr<Employee> addEmployee(Data& data, const QString& name, QStringList identities,
                                      std::optional<std::int64_t> rate) {
    auto e = std::make_shared<Employee>(newUuid(), name, DateTime::local(2025, 1, 1));
    e->identities = std::move(identities);
    e->rate = rate;
    data.employees.push_back(e);
    return e;
}

// Same as addEmployee, adding an affiliation and a company id that mergeSupports may overwrite.
std::shared_ptr<ExternalSupport> addSupport(Data& data, const QString& name, const QString& affiliation,
                                            std::optional<QString> companyId, QStringList identities,
                                            std::optional<std::int64_t> rate) {
    auto s = std::make_shared<ExternalSupport>(newUuid(), name, affiliation, DateTime::local(2025, 1, 1));
    s->companyId = std::move(companyId);
    s->identities = std::move(identities);
    s->rate = rate;
    data.externalSupports.push_back(s);
    return s;
}

}  // namespace

// The expected costs follow a 480-minute day. For example, 1920 minutes at 20000 give 1920 / 480 ×
// 20000 = 80000. The 2000-minute entry at 10000 gives 41666.67, rounded to 41667, and the 7-minute
// entry at 1000 gives 14.58, rounded to 15.
TEST(PersonMergeStatsTest, EmployeeAndSupportFigures) {
    Data data;
    const QString e = QStringLiteral("e1");
    const QString s = QStringLiteral("s1");
    // Own report of 480 + 2000 (clamped to 1440) minutes at 20000: one rounding for the whole report.
    addReport(data, e, {workBlock(480), workBlock(2000)}, 20000);
    // With no rate, its 60 minutes still count but add no cost, and missingRate is set.
    addReport(data, e, {workBlock(60)}, std::nullopt);
    // Entries of any type count with their raw minutes, one rounding each; a duplicate entry counts too.
    addReport(data, QStringLiteral("other"),
              {workBlock(480, {entry(CompanionType::employee, e, std::nullopt, 2000, 10000),
                               entry(CompanionType::unknown, e, std::nullopt, 7, 1000),
                               entry(CompanionType::externalSupport, std::nullopt, s, 300, std::nullopt),
                               entry(CompanionType::other, std::nullopt, s, 7, 1000)})},
              std::nullopt);
    // e both sends this report and appears as its companion. The report's 480 minutes at 20000 and
    // the entry's 480 at 10000 therefore both count.
    addReport(data, e, {workBlock(480, {entry(CompanionType::employee, e, std::nullopt, 480, 10000)})}, 20000);

    const PersonMergeStats es = PersonMerge::employeeStats(data, e);
    // These are the reports whose sender is e: the first, second and fourth.
    EXPECT_EQ(es.reportCount, 3);
    // These are the entries naming e by employeeId, whatever their type: two in the third report
    // and one in the fourth.
    EXPECT_EQ(es.companionCount, 3);
    EXPECT_EQ(es.work.minutes, 1920 + 60 + 480 + 2000 + 7 + 480);
    EXPECT_EQ(es.work.cost, 80000 + 20000 + 41667 + 15 + 10000);
    EXPECT_TRUE(es.work.missingRate);

    const PersonMergeStats ss = PersonMerge::supportStats(data, s);
    // s sends no reports. Its two entries match by externalSupportId even when the entry is typed
    // other.
    EXPECT_EQ(ss.reportCount, 0);
    EXPECT_EQ(ss.companionCount, 2);
    EXPECT_EQ(ss.work.minutes, 307);
    EXPECT_EQ(ss.work.cost, 15);
    EXPECT_TRUE(ss.work.missingRate);

    // A zero-minute day makes every cost zero rather than dividing by zero.
    data.laborMinutesPerDay = 0;
    EXPECT_EQ(PersonMerge::employeeStats(data, e).work.cost, 0);
    EXPECT_EQ(PersonMerge::supportStats(data, s).work.cost, 0);
    // An id that no entry names has nothing without a rate, so missingRate stays false.
    EXPECT_FALSE(PersonMerge::supportStats(data, QStringLiteral("nobody")).work.missingRate);
}

// allSupportStats works out every support at once. Each of its figures must equal supportStats for
// the same id, under both a 480-minute day and a zero day.
TEST(PersonMergeStatsTest, AllSupportStatsAgreeWithSupportStats) {
    Data data;
    const QString a = QStringLiteral("s-a"), b = QStringLiteral("s-b"), c = QStringLiteral("s-c");
    // The entry typed externalSupport that holds only an employee id names no support, so it must
    // not appear in the results.
    addReport(data, std::nullopt,
              {workBlock(480, {entry(CompanionType::externalSupport, std::nullopt, a, 2000, 18000),
                               entry(CompanionType::externalSupport, std::nullopt, b, 7, 1000)}),
               workBlock(60, {entry(CompanionType::other, std::nullopt, a, 30, std::nullopt),
                              entry(CompanionType::externalSupport, QStringLiteral("e"), std::nullopt, 480, 1)})},
              std::nullopt);
    addReport(data, QStringLiteral("e"),
              {workBlock(480, {entry(CompanionType::externalSupport, std::nullopt, b, 7, 1000),
                               entry(CompanionType::externalSupport, std::nullopt, c, -30, 0)})},
              12000);

    for (const std::int64_t basis : {480, 0}) {
        data.laborMinutesPerDay = basis;
        const auto all = PersonMerge::allSupportStats(data);
        EXPECT_EQ(all.size(), 3) << "only supports that some entry names";
        for (const QString& id : {a, b, c}) {
            const PersonMergeStats one = PersonMerge::supportStats(data, id);
            const PersonMergeStats batch = all.value(id);
            EXPECT_EQ(batch.reportCount, one.reportCount) << qPrintable(id);
            EXPECT_EQ(batch.companionCount, one.companionCount) << qPrintable(id);
            EXPECT_EQ(batch.work.minutes, one.work.minutes) << qPrintable(id);
            EXPECT_EQ(batch.work.cost, one.work.cost) << qPrintable(id);
            EXPECT_EQ(batch.work.missingRate, one.work.missingRate) << qPrintable(id);
        }
    }
    data.laborMinutesPerDay = 480;
    const auto all = PersonMerge::allSupportStats(data);
    // 2000 + 30 minutes, and the 30-minute entry has no rate.
    EXPECT_EQ(all.value(a).work.minutes, 2030);
    EXPECT_TRUE(all.value(a).work.missingRate);
    // Two 7-minute entries at 1000 are rounded one by one, 15 + 15 = 30. Rounding the 14 minutes
    // together would give 29 instead.
    EXPECT_EQ(all.value(b).work.cost, 30);
    // Negative minutes are summed as they stand.
    EXPECT_EQ(all.value(c).work.minutes, -30);
}

TEST(PersonMergeTest, EmployeesMoveEveryReferenceAndKeepSnapshots) {
    Data data;
    auto a = addEmployee(data, QStringLiteral("山田A"),
                         {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("z")}, 15000);
    auto b = addEmployee(data, QStringLiteral("山田B"), {QStringLiteral("y"), QStringLiteral("w")}, 18000);
    auto other = addEmployee(data, QStringLiteral("他"), {}, std::nullopt);
    auto own = addReport(data, a->id, {workBlock(480)}, 15000);
    auto withCompanion =
        addReport(data, other->id,
                  {workBlock(480, {entry(CompanionType::employee, a->id, std::nullopt, 240, std::nullopt),
                                   entry(CompanionType::unknown, a->id, std::nullopt, 60, 12000),
                                   entry(CompanionType::employee, other->id, std::nullopt, 60, 1)})},
                  std::nullopt);

    // The rate passed in becomes the target's rate.
    const QStringList moved = PersonMerge::mergeEmployees(data, *a, *b, a->rate);
    // Only identities the target lacks move, each of them once: y is already in b, and the second
    // x is a duplicate.
    EXPECT_EQ(moved, (QStringList{QStringLiteral("x"), QStringLiteral("z")}));
    EXPECT_EQ(b->identities,
              (QStringList{QStringLiteral("y"), QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("z")}));
    EXPECT_TRUE(a->identities.isEmpty());
    EXPECT_EQ(b->rate, 15000);
    EXPECT_EQ(a->mergedIntoPersonId, b->id);
    EXPECT_EQ(a->status, EmployeeStatus::excluded);
    EXPECT_EQ(own->employeeId, b->id);
    // Ids change, but the report's stored rate and its worker name stay as they were recorded.
    EXPECT_EQ(own->appliedRate, 15000);
    EXPECT_EQ(own->worker, QStringLiteral("送信者"));
    const auto& details = withCompanion->works[0].companionDetails;
    EXPECT_EQ(details[0].employeeId, b->id);
    // An entry without a rate stays without one, and the target's rate is not filled in.
    EXPECT_FALSE(details[0].appliedRate);
    EXPECT_EQ(details[1].employeeId, b->id);
    EXPECT_EQ(details[1].appliedRate, 12000);
    EXPECT_EQ(details[1].name, QStringLiteral("送られた名前"));
    // Entries naming other people are left untouched, including the report's own sender.
    EXPECT_EQ(details[2].employeeId, other->id);
    EXPECT_EQ(withCompanion->employeeId, other->id);
    EXPECT_EQ(data.employees.size(), 3u);  // the source stays, marked as merged

    // The note writes the rate with thousands separators and joins the moved identities with 、. An
    // unset rate reads 未設定, and an empty list leaves the tail empty.
    EXPECT_EQ(employeeMergeNote(b->name, b->rate, moved),
              QStringLiteral("統合先: 山田B / 現在単価: 1人工 ¥15,000 / 移行識別情報: x、z"));
    EXPECT_EQ(employeeMergeNote(b->name, std::nullopt, {}),
              QStringLiteral("統合先: 山田B / 現在単価: 未設定 / 移行識別情報: "));

    // Choosing a source without a rate removes the target's rate.
    auto c = addEmployee(data, QStringLiteral("C"), {}, std::nullopt);
    // Passing nullopt as the chosen rate clears the target's rate instead of keeping its old one.
    PersonMerge::mergeEmployees(data, *c, *b, c->rate);
    EXPECT_FALSE(b->rate);
}

TEST(PersonMergeTest, SupportsTakeTheChosenAffiliationAndCompany) {
    Data data;
    auto a = addSupport(data, QStringLiteral("木村"), QStringLiteral("田中工業"), QStringLiteral("c-tanaka"),
                        {QStringLiteral("k1")}, std::nullopt);
    auto b = addSupport(data, QStringLiteral("木村"), QStringLiteral("木村組"), QStringLiteral("c-kimura"),
                        {QStringLiteral("k2")}, 16000);
    auto r = addReport(data, QStringLiteral("e"),
                       {workBlock(480, {entry(CompanionType::externalSupport, std::nullopt, a->id, 240, std::nullopt),
                                        entry(CompanionType::other, QStringLiteral("e2"), a->id, 30, 9000)})},
                       20000);

    // The source's affiliation and company and the target's rate are chosen; each chosen value is
    // written to the target.
    const QStringList moved = PersonMerge::mergeSupports(data, *a, *b, a->affiliation, a->companyId, b->rate);
    EXPECT_EQ(moved, QStringList{QStringLiteral("k1")});
    EXPECT_EQ(b->affiliation, QStringLiteral("田中工業"));
    EXPECT_EQ(b->companyId, QStringLiteral("c-tanaka"));
    EXPECT_EQ(b->rate, 16000);
    EXPECT_EQ(a->status, ExternalSupportStatus::inactive);
    EXPECT_EQ(a->mergedIntoPersonId, b->id);
    // Every entry that named a now names b, but it keeps its own affiliation snapshot.
    for (const CompanionDetail& c : r->works[0].companionDetails) {
        EXPECT_EQ(c.externalSupportId, b->id);
        EXPECT_EQ(c.affiliation, QStringLiteral("送られた所属"));
    }
    // The type-other entry keeps its employee id and rate; only its support id moves.
    EXPECT_EQ(r->works[0].companionDetails[1].employeeId, QStringLiteral("e2"));
    EXPECT_EQ(r->works[0].companionDetails[1].appliedRate, 9000);
    EXPECT_EQ(r->employeeId, QStringLiteral("e"));
    // An empty affiliation appears in the note as 未設定.
    EXPECT_EQ(supportMergeNote(b->name, b->rate, QString(), moved),
              QStringLiteral("統合先: 木村 / 現在単価: 1人工 ¥16,000 / 現在所属: 未設定 / 移行識別情報: k1"));
}

// A merge into itself, into an already merged person, or from one must throw before anything
// changes.
TEST(PersonMergeTest, RefusesBeforeAnyChange) {
    Data data;
    auto a = addEmployee(data, QStringLiteral("A"), {QStringLiteral("x")}, 1);
    auto b = addEmployee(data, QStringLiteral("B"), {}, 2);
    auto merged = addEmployee(data, QStringLiteral("M"), {QStringLiteral("m")}, 3);
    merged->mergedIntoPersonId = b->id;
    addReport(data, a->id, {workBlock(60)}, std::nullopt);
    const std::string before = encodeDataFile(data);

    // Returns true only when a FormatError carrying the refusal message is thrown. A normal return
    // means the merge went through, which counts as a failure.
    const auto refused = [&](Employee& s, Employee& t) {
        try {
            PersonMerge::mergeEmployees(data, s, t, 99);
        } catch (const FormatError& e) {
            return e.message() == QStringLiteral("統合できない人物です");
        }
        return false;
    };
    EXPECT_TRUE(refused(*a, *a));
    EXPECT_TRUE(refused(*a, *merged));
    EXPECT_TRUE(refused(*merged, *a));
    // Identical encoded bytes prove that no refused call made a partial change.
    EXPECT_EQ(encodeDataFile(data), before);

    auto s1 = addSupport(data, QStringLiteral("S"), {}, std::nullopt, {}, std::nullopt);
    // Merging a support into itself is refused the same way.
    EXPECT_THROW(PersonMerge::mergeSupports(data, *s1, *s1, QString(), std::nullopt, std::nullopt), FormatError);
}

namespace {

// Every test starts from a saved store holding two employees, one report by the source and one
// history line. before holds that state encoded.
class MergeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.load(root.path());
        source = addEmployee(store.data, QStringLiteral("山田A"), {QStringLiteral("x")}, 15000);
        target = addEmployee(store.data, QStringLiteral("山田B"), {}, 18000);
        addReport(store.data, source->id, {workBlock(480)}, std::nullopt);
        store.log(QStringLiteral("準備"), QStringLiteral("test"));
        store.save();
        before = encodeDataFile(store.data);
    }
    // Clears any fault injector, so a failing test cannot leave injected errors for the next test.
    void TearDown() override { fileio::setFaultInjectorForTesting({}); }

    std::string onDisk() const { return kobarun::testing::storedText(store.root()); }

    TempRoot root;
    Store store;
    std::shared_ptr<Employee> source, target;
    std::string before;
    int backups = 0;
    // Counts backup calls instead of copying files, which lets tests see whether the merge took
    // its backup and how often.
    std::function<void()> backup = [this] { ++backups; };
};

}  // namespace

TEST_F(MergeStoreTest, SuccessWritesOneHistoryLineAndSaves) {
    const QStringList moved = runEmployeeMerge(store, backup, source, target, target->rate);
    EXPECT_EQ(moved, QStringList{QStringLiteral("x")});
    // Exactly one backup is taken before the change.
    EXPECT_EQ(backups, 1);
    const AuditEntry& line = *store.data.audit.back();
    EXPECT_EQ(line.action, QStringLiteral("人物統合"));
    EXPECT_EQ(line.target, QStringLiteral("山田A"));
    // The note names the target and the rate the target now has, with the identities that moved.
    EXPECT_EQ(line.note, QStringLiteral("統合先: 山田B / 現在単価: 1人工 ¥18,000 / 移行識別情報: x"));
    // Disk matching memory shows the merge saved its result.
    EXPECT_EQ(onDisk(), encodeDataFile(store.data));
    EXPECT_EQ(store.data.reports[0]->employeeId, target->id);
}

TEST_F(MergeStoreTest, FailedSavePutsTheDataBackExactly) {
    int renames = 0;
    // Only the first flush of the save file fails. Later ones, such as the one that cuts the
    // failed write off again, succeed.
    fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString& path) {
        if (op == fileio::Op::flush && kobarun::testing::isSaveFile(path) && renames++ == 0)
            throw FileError(QStringLiteral("名前を変更できません"));
    });
    EXPECT_THROW(runEmployeeMerge(store, backup, source, target, source->rate), FileError);
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(renames, 2);  // the failed save, then cutting what it wrote off again
    EXPECT_EQ(encodeDataFile(store.data), before);
    EXPECT_EQ(onDisk(), before);
    // The records are put back in place: whoever holds one sees its old value.
    EXPECT_EQ(store.data.employees[0], source);
    // The restored source is again unmerged.
    EXPECT_FALSE(source->mergedIntoPersonId);

    // When what the failed save wrote cannot be cut off either, the merge's own error still reaches the
    // caller, the memory holds the data as before, and the next save writes that state whole.
    fileio::setFaultInjectorForTesting([](fileio::Op op, const QString& path) {
        // From here every flush of the save file fails, so undoing the failed write fails too.
        if (op == fileio::Op::flush && kobarun::testing::isSaveFile(path))
            throw FileError(QStringLiteral("名前を変更できません"));
    });
    try {
        runEmployeeMerge(store, backup, source, target, source->rate);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("名前を変更できません"));
    }
    EXPECT_EQ(encodeDataFile(store.data), before);
    fileio::setFaultInjectorForTesting({});
    // With faults cleared, a plain save writes the restored state to both the stored text and the
    // data file.
    store.save();
    EXPECT_EQ(onDisk(), before);
    EXPECT_EQ(fileio::readFile(store.file()), before);
}

TEST_F(MergeStoreTest, RefusalAndFailedBackupLeaveEverythingAsItWas) {
    // A self-merge is refused through runEmployeeMerge as well, leaving memory and disk unchanged.
    EXPECT_THROW(runEmployeeMerge(store, backup, source, source, std::nullopt), FormatError);
    EXPECT_EQ(encodeDataFile(store.data), before);
    EXPECT_EQ(onDisk(), before);

    const auto failingBackup = [] { throw FileError(QStringLiteral("バックアップに失敗しました")); };
    bool ran = false;
    // runMerge takes the backup before calling the change. A failing backup stops it there, so ran
    // stays false.
    EXPECT_THROW(runMerge(store, failingBackup,
                          [&](Data&) {
                              ran = true;
                              return MergeHistoryLine{};
                          }),
                 FileError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(encodeDataFile(store.data), before);

    // A support merge whose save fails likewise.
    for (const char* name : {"甲", "乙"})
        store.data.externalSupportCompanies.push_back(std::make_shared<ExternalSupportCompany>(
            ExternalSupportCompany{QString::fromUtf8(name), QString::fromUtf8(name), {}, DateTime::local(2025, 1, 1)}));
    auto s1 =
        addSupport(store.data, QStringLiteral("S1"), QStringLiteral("甲"), QStringLiteral("甲"), {}, std::nullopt);
    auto s2 =
        addSupport(store.data, QStringLiteral("S2"), QStringLiteral("乙"), QStringLiteral("乙"), {}, std::nullopt);
    store.save();
    const std::string withSupports = encodeDataFile(store.data);
    int writes = 0;
    // Only the first write operation on any path fails; later writes go through.
    fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString&) {
        if (op == fileio::Op::write && writes++ == 0) throw FileError(QStringLiteral("書き込めません"));
    });
    EXPECT_THROW(runSupportMerge(store, backup, s1, s2, s1->affiliation, s1->companyId, s1->rate), FileError);
    // Both memory and disk are back at the state saved just before the support merge.
    EXPECT_EQ(encodeDataFile(store.data), withSupports);
    EXPECT_EQ(onDisk(), withSupports);
}
