/*
 * UI tests for merging people and for retiring or deleting employees, external supports and their
 * companies. Each test opens dialogs through the page functions and answers them in order, with
 * the withModal and answerNextModal chains, and then checks the records in memory, the audit
 * lines, the saved file and the number of backups. A merge or deletion that goes ahead is expected
 * to take one backup first; a cancel or dismissal takes none, and so does a retirement. FaultGuard
 * makes chosen file operations throw. It is used to check two things: a failed backup stops the
 * change, and a failed save puts the data back as it was before.
 */
#include <gtest/gtest.h>

#include <QRadioButton>
#include <nlohmann/json.hpp>

#include "core/storage/file_io.h"
#include "people_test_support.h"
#include "support/store_helpers.h"
#include "ui/pages/people/employee_dialogs.h"
#include "ui/pages/people/maintenance_dialogs.h"
#include "ui/pages/people/merge_dialogs.h"
#include "ui/shell/snack_bar.h"

namespace kobarun {
namespace {

using testing::PeopleFixture;

// Installs the fault injector for as long as the guard lives and clears it on destruction, so
// later steps and tests run without faults. The guard must therefore outlive the dialog calls
// whose file operations it is meant to break.
struct FaultGuard {
    explicit FaultGuard(fileio::FaultInjector f) { fileio::setFaultInjectorForTesting(std::move(f)); }
    ~FaultGuard() { fileio::setFaultInjectorForTesting({}); }
};

// The number of backups the store lists. Tests compare it before and after an action to tell
// whether a backup was taken.
int backupFiles(PeopleFixture& p) { return int(p.f.store.availableBackups().size()); }

// Returns the first radio button whose text matches exactly, or nullptr if none does. Some callers
// dereference the result directly, so they rely on the button existing.
QRadioButton* radio(QWidget* d, const QString& text) {
    for (QRadioButton* r : d->findChildren<QRadioButton*>())
        if (r->text() == text) return r;
    return nullptr;
}

// Two employees to merge, one already merged and one other.
struct EmployeeMergeFixture : PeopleFixture {
    // a and b share the identity p2, and old is already merged into b. The expected candidate list
    // leaves out both a itself and old. d is excluded and has no rate, yet still appears as a
    // candidate.
    std::shared_ptr<Employee> a, b, old, d;
    std::shared_ptr<Report> own, withCompanion;
    // own is a's report of 480 minutes at ¥12,000. withCompanion is d's report with a as a
    // 240-minute companion who has no rate. Together they give a's side of the confirmation: 1
    // report, 1 companion record, and 480 + 240 minutes ÷ 480 = 1.50 man-days, with an unset rate.
    EmployeeMergeFixture() {
        a = testing::addEmployee(data(), "山田A", 12000);
        a->identities = {"p1", "p2"};
        b = testing::addEmployee(data(), "山田B", 15000);
        b->identities = {"p2", "p3"};
        old = testing::addEmployee(data(), "山田（旧）");
        old->mergedIntoPersonId = b->id;
        d = testing::addEmployee(data(), "佐藤", std::nullopt, EmployeeStatus::excluded);
        own = testing::addReport(data(), a->id, DateTime::local(2025, 6, 2), {testing::siteBlock("本町", 480)}, 12000);
        withCompanion = testing::addReport(data(), d->id, DateTime::local(2025, 6, 3),
                                           {testing::siteBlock("本町", 480, {testing::employeeEntry(a, 240)})});
        show();
    }

    // Runs the merge of A from its menu: picks B, lets `confirm` answer the confirmation.
    void merge(const std::function<void(QWidget*)>& confirm, QStringList* candidates = nullptr) {
        // Three dialogs are nested: menu, then pick, then confirmation. Each handler queues the
        // answer for the next dialog before clicking the entry that opens it.
        ASSERT_TRUE(testing::withModal([&] { manageEmployee(ctx(), a); },
                                       [&](QWidget* menu) {
                                           testing::answerNextModal([&, candidates](QWidget* pick) {
                                               EXPECT_EQ(pick->windowTitle(), "統合先の社員を選択");
                                               if (candidates) *candidates = testing::listEntries(pick);
                                               testing::answerNextModal(confirm);
                                               testing::clickListEntry(pick, "山田B　ID: " + b->id);
                                           });
                                           testing::clickListEntry(menu, "人物を統合");
                                       }));
    }
};

// Picking A's rate on the confirmation changes B's current rate to ¥12,000. The expectations then
// check the outcome. A's report and companion entry move to B, but the report's applied rate stays
// ¥12,000. B's identities gain only p1, since p2 is already there, and the audit line lists just
// that moved identity. A ends up linked to B and excluded.
TEST(MergeDialogs, EmployeeMergeShowsBothSidesAndKeepsTheChosenRate) {
    EmployeeMergeFixture p;
    const int backupsBefore = backupFiles(p);
    QStringList candidates, texts;
    bool targetPreset = false;
    p.merge(
        [&](QWidget* c) {
            EXPECT_EQ(c->windowTitle(), "人物統合の確認");
            texts = testing::labelTexts(c);
            // The confirmation starts with the target's rate selected. That is why A's radio has
            // to be set explicitly below.
            targetPreset = radio(c, "山田B: 1人工 ¥15,000") && radio(c, "山田B: 1人工 ¥15,000")->isChecked();
            radio(c, "山田A: 1人工 ¥12,000")->setChecked(true);
            testing::clickButton(c, "統合する");
        },
        &candidates);

    EXPECT_EQ(candidates, (QStringList{"山田B　ID: " + p.b->id, "佐藤　ID: " + p.d->id}));
    EXPECT_TRUE(targetPreset);
    for (const QString& t :
         {QStringLiteral("「山田A」を「山田B」へ統合します。"), QStringLiteral("統合元"),
          QStringLiteral("統合先（残す人物）"), "山田A　ID: " + p.a->id, "山田B　ID: " + p.b->id,
          QStringLiteral("現在単価: 1人工 ¥12,000"), QStringLiteral("現在単価: 1人工 ¥15,000"),
          QStringLiteral("日報 1件 / 同行実績 1件"), QStringLiteral("1.50人工 / 人工代に単価未設定あり"),
          QStringLiteral("日報 0件 / 同行実績 0件"), QStringLiteral("0.00人工 / 人工代 ¥0"),
          QStringLiteral("統合後の現在単価を選択"), QStringLiteral("過去実績の適用単価は変更されません。")})
        EXPECT_TRUE(texts.contains(t)) << t.toStdString();
    EXPECT_FALSE(texts.filter("所属:").size()) << "employees have no affiliation line";

    EXPECT_EQ(p.own->employeeId, p.b->id);
    EXPECT_EQ(p.withCompanion->works[0].companionDetails[0].employeeId, p.b->id);
    EXPECT_EQ(p.own->appliedRate, 12000);
    EXPECT_EQ(p.b->rate, 12000);
    EXPECT_EQ(p.b->identities, (QStringList{"p2", "p3", "p1"}));
    EXPECT_EQ(p.a->mergedIntoPersonId, p.b->id);
    EXPECT_EQ(p.a->status, EmployeeStatus::excluded);
    EXPECT_EQ(p.auditLines().back(), "人物統合 | 山田A | 統合先: 山田B / 現在単価: 1人工 ¥12,000 / 移行識別情報: p1");
    EXPECT_EQ(backupFiles(p), backupsBefore + 1) << "a backup first";
    EXPECT_NE(p.file().find("人物統合"), std::string::npos);
    EXPECT_FALSE(testing::findLabel(p.page(), "山田A")) << "the merged employee leaves the page";
}

// Cancelling at the confirmation is expected to leave the file, the merge link and the backup
// count exactly as they were. No backup is taken before the user confirms.
TEST(MergeDialogs, CancelledConfirmationChangesNothing) {
    EmployeeMergeFixture p;
    const std::string before = p.file();
    const int backups = backupFiles(p);
    p.merge([](QWidget* c) { testing::clickButton(c, "キャンセル"); });
    EXPECT_EQ(p.file(), before);
    EXPECT_FALSE(p.a->mergedIntoPersonId);
    EXPECT_EQ(backupFiles(p), backups);
}

TEST(MergeDialogs, FailedSavePutsTheDataBackAndSaysSo) {
    EmployeeMergeFixture p;
    // The backup that precedes the merge succeeds and adds its own audit line and timestamp. Both
    // fields are dropped here, so the comparison covers only what the merge touched.
    const auto json = [](const Data& d) {
        Json j = d.toJson();
        j.erase("audit");
        j.erase("lastBackupAt");
        return j.dump();
    };
    const std::string before = json(p.data());
    // Counts flushes of the save file across the whole merge. The lambda below captures it by
    // reference.
    int renames = 0;
    FaultGuard fault([&](fileio::Op op, const QString& path) {
        // The backup's rewrite of the data file and its own save go through; the merge's save fails.
        if (op == fileio::Op::flush && kobarun::testing::isSaveFile(path) && ++renames == 3)
            throw FileError(QStringLiteral("保存先に書き込めません"));
    });
    QStringList message;
    p.merge([&](QWidget* c) {
        testing::answerNextModal([&](QWidget* m) {
            message = testing::labelTexts(m);
            testing::clickButton(m, "閉じる");
        });
        testing::clickButton(c, "統合する");
    });
    // The error dialog is expected to carry both the file error and the sentence saying the data
    // was restored.
    EXPECT_TRUE(message.contains("統合できませんでした"));
    EXPECT_TRUE(message.contains("保存先に書き込めません\n\nデータは統合前の状態に戻しました。"))
        << message.join("|").toStdString();
    EXPECT_EQ(json(p.data()), before);
    EXPECT_EQ(p.file().find("人物統合"), std::string::npos);
    // employees[0] is A, the first employee the fixture adds, and it must no longer be linked to
    // B.
    EXPECT_FALSE(p.data().employees[0]->mergedIntoPersonId);
}

// Here the backup write itself throws. The merge must not start: the file stays as it was and A's
// report stays on A.
TEST(MergeDialogs, FailedBackupStopsTheMerge) {
    EmployeeMergeFixture p;
    const std::string before = p.file();
    FaultGuard fault([](fileio::Op op, const QString& path) {
        if (op == fileio::Op::write && path.contains("/backups/"))
            throw FileError(QStringLiteral("バックアップ先が一杯です"));
    });
    QStringList message;
    p.merge([&](QWidget* c) {
        testing::answerNextModal([&](QWidget* m) {
            message = testing::labelTexts(m);
            testing::clickButton(m, "閉じる");
        });
        testing::clickButton(c, "統合する");
    });
    EXPECT_TRUE(message.contains(
        "統合前のバックアップを作成できなかったため、統合しませんでした。\n\nバックアップ先が一杯です"))
        << message.join("|").toStdString();
    EXPECT_EQ(p.file(), before);
    EXPECT_FALSE(p.a->mergedIntoPersonId);
    EXPECT_EQ(p.own->employeeId, p.a->id);
}

// Merging a support into another support. The source belongs to 南工業 and has ¥18,000; the target
// belongs to 北建設 and has no rate. Choosing 南工業 on the confirmation moves the target's affiliation
// and company to it. The rate radios are left alone, so the target's rate stays unset.
TEST(MergeDialogs, SupportMergeTakesTheChosenAffiliation) {
    PeopleFixture p;
    auto kita = testing::addCompany(p.data(), "北建設");
    auto minami = testing::addCompany(p.data(), "南工業");
    auto source = testing::addSupport(p.data(), "田中", minami, 18000);
    source->identities = {"c1"};
    auto target = testing::addSupport(p.data(), "田中一郎", kita);
    // A support with no company. It is listed with 所属未設定 among the candidates.
    auto loose = testing::addSupport(p.data(), "森", nullptr);
    auto r = testing::addReport(p.data(), std::nullopt, DateTime::local(2025, 6, 3),
                                {testing::siteBlock("本町", 480, {testing::supportEntry(source, 480, 18000)})});
    p.show();

    QStringList candidates, texts;
    ASSERT_TRUE(testing::withModal([&] { mergeSupportDialog(p.ctx(), source); },
                                   [&](QWidget* pick) {
                                       EXPECT_EQ(pick->windowTitle(), "統合先の外部応援者を選択");
                                       candidates = testing::listEntries(pick);
                                       testing::answerNextModal([&](QWidget* c) {
                                           texts = testing::labelTexts(c);
                                           radio(c, "南工業")->setChecked(true);
                                           testing::clickButton(c, "統合する");
                                       });
                                       testing::clickListEntry(pick, "田中一郎　北建設");
                                   }));
    // The candidates are expected to exclude the source itself.
    EXPECT_EQ(candidates, (QStringList{"田中一郎　北建設", "森　所属未設定"}));
    for (const char* t :
         {"所属: 南工業", "所属: 北建設", "日報 0件 / 同行実績 1件", "1.00人工 / 人工代 ¥18,000", "統合後の現在単価",
          "統合後の現在所属", "過去の適用単価と所属スナップショットは変更されません。"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(target->affiliation, "南工業");
    EXPECT_EQ(target->companyId, minami->id);
    EXPECT_FALSE(target->rate) << "the rate choice stayed on the target";
    // The source's 480-minute entry now points at the target, still reads 南工業, and the source
    // becomes inactive.
    EXPECT_EQ(r->works[0].companionDetails[0].externalSupportId, target->id);
    EXPECT_EQ(r->works[0].companionDetails[0].affiliation, "南工業");
    EXPECT_EQ(source->status, ExternalSupportStatus::inactive);
    EXPECT_EQ(p.auditLines().back(),
              "人物統合 | 田中 | 統合先: 田中一郎 / 現在単価: 未設定 / 現在所属: 南工業 / 移行識別情報: c1");
}

// ---- Retiring and deleting -------------------------------------------------------------------------

TEST(DeleteDialogs, UsedRecordsCanOnlyBeRetired) {
    // Three records that are in use and so can only be retired. companionOnly appears only as a
    // companion, support appears in one entry, and byName is referred to only through the
    // affiliation text of an entry that has no support id.
    PeopleFixture p;
    auto companionOnly = testing::addEmployee(p.data(), "同行だけ");
    auto kita = testing::addCompany(p.data(), "北建設");
    auto support = testing::addSupport(p.data(), "田中", kita);
    auto byName = testing::addCompany(p.data(), "名前だけ");
    CompanionDetail loose = testing::supportEntry(nullptr, 60);
    loose.name = "不明";
    loose.affiliation = "名前だけ";
    testing::addReport(
        p.data(), std::nullopt, DateTime::local(2025, 6, 3),
        {testing::siteBlock("本町", 480,
                            {testing::employeeEntry(companionOnly, 60), testing::supportEntry(support, 60), loose})});
    p.show();
    const int backups = backupFiles(p);

    // One case per record type. Each holds the call that opens the dialog, the two explanation
    // lines expected in it, the retire button, a check that the record was retired, and the audit
    // line that retiring writes.
    struct Case {
        std::function<void()> run;
        const char* firstLine;
        const char* secondLine;
        const char* button;
        std::function<bool()> retired;
        const char* line;
    };
    const Case cases[] = {
        {[&] { deleteEmployee(p.ctx(), companionOnly); }, "この社員には過去の実績があります。",
         "過去の日報・人工集計を保持するため、完全削除できません。", "対象外にする",
         [&] { return companionOnly->status == EmployeeStatus::excluded; }, "社員対象外化 | 同行だけ | 過去実績を保持"},
        {[&] { deleteExternalSupport(p.ctx(), support); }, "この外部応援者には過去の実績があります。",
         "過去の人工・人工代・単価スナップショットを保持するため、完全削除できません。", "利用終了にする",
         [&] { return support->status == ExternalSupportStatus::inactive; },
         "外部応援利用終了 | 田中 | 過去実績を保持"},
        {[&] { manageExternalSupportCompany(p.ctx(), byName); }, "この会社には所属者または過去の実績があります。",
         "過去の所属情報と集計を保持するため、完全削除できません。", "利用終了にする",
         [&] { return byName->status == ExternalSupportCompanyStatus::inactive; },
         "外部応援会社利用終了 | 名前だけ | 所属者・過去実績を保持"},
    };
    for (const Case& c : cases) {
        // キャンセル first, then the retirement itself, twice (each writes its line).
        for (const char* answer :
             {"キャンセル", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)}) {
            const QString button = answer ? QString::fromUtf8(answer) : QString::fromUtf8(c.button);
            QString title, text;
            const auto answerCannot = [&](QWidget* d) {
                title = d->windowTitle();
                text = testing::labelTexts(d).join("|");
                testing::clickButton(d, button);
            };
            const auto before = p.auditLines().size();
            // Companies are reached through their management menu rather than directly. The case
            // is recognised by the prefix of its audit line.
            if (std::string(c.line).starts_with("外部応援会社"))
                ASSERT_TRUE(testing::withModal(c.run, [&](QWidget* menu) {
                    EXPECT_EQ(menu->windowTitle(), "名前だけの管理");
                    EXPECT_EQ(testing::listEntries(menu), (QStringList{"会社名を編集", "状態変更・削除"}));
                    testing::answerNextModal(answerCannot);
                    testing::clickListEntry(menu, "状態変更・削除");
                }));
            else
                ASSERT_TRUE(testing::withModal(c.run, answerCannot));
            EXPECT_EQ(title, "完全削除できません");
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.firstLine) + "\n" + QString::fromUtf8(c.secondLine)))
                << text.toStdString();
            if (answer) {
                EXPECT_FALSE(c.retired());
                EXPECT_EQ(p.auditLines().size(), before);
            } else {
                EXPECT_TRUE(c.retired());
                EXPECT_EQ(p.auditLines().size(), before + 1);
                EXPECT_EQ(p.auditLines().back(), QString::fromUtf8(c.line));
            }
        }
    }
    // No record was removed: the one employee, the one support, and the two companies 北建設 and 名前だけ
    // all remain.
    EXPECT_EQ(p.data().employees.size(), 1u);
    EXPECT_EQ(p.data().externalSupports.size(), 1u);
    EXPECT_EQ(p.data().externalSupportCompanies.size(), 2u);
    EXPECT_EQ(backupFiles(p), backups) << "retiring takes no backup";
}

// Records with no use anywhere can be deleted outright, after a confirmation and a backup.
TEST(DeleteDialogs, UnusedRecordsAreDeletedAfterConfirmationAndBackup) {
    PeopleFixture p;
    auto e = testing::addEmployee(p.data(), "新人");
    auto s = testing::addSupport(p.data(), "臨時", nullptr);
    auto c = testing::addCompany(p.data(), "空工業");
    p.show();

    struct Case {
        // open takes the handler for the deletion confirmation. For the company it first passes
        // through the management menu and queues the handler there.
        std::function<void(std::function<void(QWidget*)>)> open;
        const char* question;
        std::function<std::size_t()> count;
        const char* line;
    };
    const Case cases[] = {
        {[&](auto answer) { ASSERT_TRUE(testing::withModal([&] { deleteEmployee(p.ctx(), e); }, answer)); },
         "新人さんを削除しますか？\nこの操作は元に戻せません。", [&] { return p.data().employees.size(); },
         "社員削除 | 新人 | 未使用マスターを完全削除"},
        {[&](auto answer) { ASSERT_TRUE(testing::withModal([&] { deleteExternalSupport(p.ctx(), s); }, answer)); },
         "臨時さんを削除しますか？\nこの操作は元に戻せません。", [&] { return p.data().externalSupports.size(); },
         "外部応援削除 | 臨時 | 未使用マスターを完全削除"},
        {[&](auto answer) {
             ASSERT_TRUE(testing::withModal([&] { manageExternalSupportCompany(p.ctx(), c); },
                                            [&](QWidget* menu) {
                                                testing::answerNextModal(answer);
                                                testing::clickListEntry(menu, "状態変更・削除");
                                            }));
         },
         "空工業を削除しますか？\nこの操作は元に戻せません。", [&] { return p.data().externalSupportCompanies.size(); },
         "外部応援会社削除 | 空工業 | 未使用マスターを完全削除"},
    };
    for (const Case& k : cases) {
        // Dismissed: no backup, nothing changes.
        QString title, text;
        const std::string before = p.file();
        const int backups = backupFiles(p);
        k.open([&](QWidget* d) {
            title = d->windowTitle();
            text = testing::labelTexts(d).join("|");
            // Escape dismisses the confirmation without choosing either button.
            testing::pressKey(d, Qt::Key_Escape);
        });
        EXPECT_EQ(title, "削除の確認");
        EXPECT_TRUE(text.contains(QString::fromUtf8(k.question))) << text.toStdString();
        EXPECT_EQ(p.file(), before);
        EXPECT_EQ(backupFiles(p), backups);
        EXPECT_EQ(k.count(), 1u);

        k.open([](QWidget* d) { testing::clickButton(d, "削除する"); });
        EXPECT_EQ(k.count(), 0u);
        EXPECT_EQ(backupFiles(p), backups + 1);
        EXPECT_EQ(p.auditLines().back(), QString::fromUtf8(k.line));
        const QStringList lines = p.auditLines();
        // The line just before the deletion's line is expected to be the backup's, which shows the
        // backup ran first.
        EXPECT_TRUE(lines[lines.size() - 2].startsWith("バックアップ")) << "the backup came first";
        // The saved file must contain the deletion's action name, so the change reached disk.
        EXPECT_NE(p.file().find(u8(QString::fromUtf8(k.line).section(" | ", 0, 0))), std::string::npos);
    }
}

// Three failures, run in order on the same fixture: a backup failure before a deletion, a save
// failure during a retirement, and a save failure after a good backup.
TEST(DeleteDialogs, FailedBackupOrSaveLeavesTheRecord) {
    PeopleFixture p;
    auto e = testing::addEmployee(p.data(), "新人");
    auto used = testing::addEmployee(p.data(), "古参");
    testing::addReport(p.data(), used->id, DateTime::local(2025, 6, 3), {testing::siteBlock("本町", 480)});
    p.show();
    const std::string before = p.file();

    // Deletes `whom` with `fault` injected, pressing `button` in the deletion dialog; gives the texts of the
    // failure message that follows (closed).
    const auto failingDelete = [&](const std::shared_ptr<Employee>& whom, fileio::FaultInjector fault,
                                   const char* button) {
        QStringList message;
        FaultGuard guard(std::move(fault));
        EXPECT_TRUE(testing::withModal([&] { deleteEmployee(p.ctx(), whom); },
                                       [&](QWidget* d) {
                                           testing::answerNextModal([&](QWidget* m) {
                                               message = testing::labelTexts(m);
                                               testing::clickButton(m, "閉じる");
                                           });
                                           testing::clickButton(d, button);
                                       }));
        return message;
    };
    QStringList message = failingDelete(
        e,
        [](fileio::Op op, const QString& path) {
            // Once the backup write throws, nothing is deleted: both employees remain and the file
            // is unchanged.
            if (op == fileio::Op::write && path.contains("/backups/")) throw FileError(QStringLiteral("容量不足"));
        },
        "削除する");
    EXPECT_TRUE(message.contains("削除できませんでした"));
    EXPECT_TRUE(message.contains("削除前のバックアップを作成できなかったため、削除しませんでした。\n\n容量不足"));
    EXPECT_EQ(p.data().employees.size(), 2u);
    EXPECT_EQ(p.file(), before);

    // The retirement's save fails: the status is put back and the history line removed.
    message = failingDelete(
        used,
        [](fileio::Op op, const QString& path) {
            // Every save-file flush throws here. A retirement takes no backup, so once the history
            // line is removed the audit is empty.
            if (op == fileio::Op::flush && kobarun::testing::isSaveFile(path))
                throw FileError(QStringLiteral("書き込めません"));
        },
        "対象外にする");
    EXPECT_TRUE(message.contains("保存できませんでした"));
    EXPECT_EQ(used->status, EmployeeStatus::active);
    EXPECT_TRUE(p.auditLines().isEmpty());

    // The deletion's save fails after a good backup: the employee is back in its place.
    int renames = 0;
    message = failingDelete(
        e,
        [&](fileio::Op op, const QString& path) {
            if (op == fileio::Op::flush && kobarun::testing::isSaveFile(path) && ++renames == 2)
                throw FileError(QStringLiteral("書き込めません"));
        },
        "削除する");
    EXPECT_TRUE(message.contains("保存できませんでした"));
    ASSERT_EQ(p.data().employees.size(), 2u);
    // The restored employee is expected back at index 0, its original place, not appended at the
    // end.
    EXPECT_EQ(p.data().employees[0], e);
    EXPECT_EQ(p.auditLines().back().section(" | ", 0, 0), "バックアップ") << "only the backup's own line remains";
}

}  // namespace
}  // namespace kobarun
