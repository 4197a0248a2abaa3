/*
 * Drives the employee and external-support dialogs the way a user would and checks what they leave
 * behind: the edited record, the audit lines, the stored file, and the snapshot rates of past
 * reports. Each test builds records in a PeopleFixture and calls show() so they are saved and the
 * page is built. Only then does it open a dialog through withModal, whose handler fills fields and
 * presses buttons. A dialog that opens from inside another, such as the backfill question, the
 * error box or the manage menu, is answered by a handler registered with answerNextModal before
 * the click that opens it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "core/storage/file_io.h"
#include "people_test_support.h"
#include "support/store_helpers.h"
#include "ui/pages/operations.h"
#include "ui/pages/people/employee_dialogs.h"
#include "ui/pages/people/external_supports.h"
#include "ui/pages/people/master_frame.h"

namespace kobarun {
namespace {

using testing::PeopleFixture;

// Opens the edit dialog, lets `edit` change the fields, and presses 保存; `question` answers the dialog
// that opens next, if any is expected.
void editAndSave(PeopleFixture& p, const std::shared_ptr<Employee>& e, const std::function<void(QWidget*)>& edit,
                 const std::function<void(QWidget*)>& question = {}) {
    // ASSERT_TRUE inside a void helper returns from the helper, so a false result from withModal
    // stops the calling test's checks at this point.
    ASSERT_TRUE(testing::withModal([&] { editEmployee(p.ctx(), e); },
                                   [&](QWidget* d) {
                                       edit(d);
                                       // The follow-up dialog opens from the 保存 click, so its
                                       // handler has to be queued before that click; without
                                       // `question` no follow-up is expected.
                                       if (question) testing::answerNextModal(question);
                                       testing::clickButton(d, "保存");
                                   }));
}

// The audit note is "old name/status/rate → new value". A status change gives the 社員状態変更 action
// and shows only the new status. Any other edit gives 社員情報変更 and shows only the new rate, or 単価未設定
// when it is cleared.
TEST(EditEmployee, WritesOneHistoryLineWithTheOldAndNewValues) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> edit;
        const char* line;
        std::optional<std::int64_t> rate;
        EmployeeStatus status;
        const char* storedName;
    };
    // The last three cases show that full-width digits and a leading sign are accepted.
    // Surrounding half- and full-width spaces are trimmed, and an all-space name is stored as
    // empty.
    const Case cases[] = {
        {"no change", [](QWidget*) {}, "社員情報変更 | 山田 | 山田/在籍/12000 → 12000", 12000, EmployeeStatus::active,
         "山田"},
        {"status only", [](QWidget* d) { testing::dropDown(d)->setCurrentIndex(1); },
         "社員状態変更 | 山田 | 山田/在籍/12000 → 休止", 12000, EmployeeStatus::paused, "山田"},
        {"rate cleared", [](QWidget* d) { testing::fields(d)[1]->clear(); },
         "社員情報変更 | 山田 | 山田/在籍/12000 → 単価未設定", std::nullopt, EmployeeStatus::active, "山田"},
        {"name trimmed, full-width rate",
         [](QWidget* d) {
             testing::fields(d)[0]->setText("　山田太郎 ");
             testing::fields(d)[1]->setText("１５０００");
         },
         "社員情報変更 | 山田太郎 | 山田/在籍/12000 → 15000", 15000, EmployeeStatus::active, "山田太郎"},
        {"status and signed rate",
         [](QWidget* d) {
             testing::dropDown(d)->setCurrentIndex(2);
             testing::fields(d)[1]->setText(" +5 ");
         },
         "社員状態変更 | 山田 | 山田/在籍/12000 → 対象外", 5, EmployeeStatus::excluded, "山田"},
        {"empty name is kept", [](QWidget* d) { testing::fields(d)[0]->setText("  "); },
         "社員情報変更 |  | 山田/在籍/12000 → 12000", 12000, EmployeeStatus::active, ""},
    };
    // Each case gets a fresh fixture, so exactly one audit line can be expected and earlier cases
    // leave nothing behind.
    for (const Case& c : cases) {
        PeopleFixture p;
        auto e = testing::addEmployee(p.data(), "山田", 12000);
        // A priced past report asks nothing.
        testing::addReport(p.data(), e->id, DateTime::local(2025, 6, 2), {testing::siteBlock("本町", 480)}, 12000);
        p.show();
        QStringList shown;
        editAndSave(p, e, [&](QWidget* d) {
            // The labels are read before `c.edit` runs, so they show the dialog as it opened.
            shown = testing::labelTexts(d);
            EXPECT_EQ(testing::fields(d)[0]->text(), "山田") << c.name;
            EXPECT_EQ(testing::fields(d)[1]->text(), "12000") << c.name;
            EXPECT_EQ(testing::dropDown(d)->currentText(), "在籍") << c.name;
            c.edit(d);
        });
        EXPECT_TRUE(shown.contains("社員情報を編集"));
        EXPECT_TRUE(shown.contains("単価変更は今後取り込む日報に適用され、過去日報の適用単価は変わりません。"));
        // Even "no change" writes one line, with the same value on both sides of the arrow.
        ASSERT_EQ(p.auditLines().size(), 1) << c.name;
        EXPECT_EQ(p.auditLines().back(), QString::fromUtf8(c.line)) << c.name;
        EXPECT_EQ(e->rate, c.rate) << c.name;
        EXPECT_EQ(e->status, c.status) << c.name;
        EXPECT_EQ(e->name, QString::fromUtf8(c.storedName)) << c.name;
        // section(" | ", 2) keeps only the note, the third part of the audit line; it must appear
        // in the stored text, which proves the line was written to disk.
        EXPECT_NE(p.file().find(u8(QString::fromUtf8(c.line).section(" | ", 2))), std::string::npos) << "saved";
    }
}

// Types `text` into the rate field (the field at `rateIndex`) and presses 保存; returns whether the dialog
// stayed open showing the rate message.
bool refusedOnSave(QWidget* d, int rateIndex, const QString& text) {
    testing::fields(d)[rateIndex]->setText(text);
    testing::clickButton(d, "保存");
    QCoreApplication::processEvents();
    auto* message = d->findChild<QLabel*>(QStringLiteral("rateMessage"));
    return d->isVisible() && message && message->isVisible() &&
           message->text() == QStringLiteral("1人工単価は0〜9,999,999円の整数で入力してください");
}

// The accepted range is 0 to 9,999,999 inclusive. 10000000 is one past the ceiling, the full-width
// minus is refused like the ASCII one, and "-0" is taken as 0.
TEST(EditEmployee, RatesOutsideZeroToTheCeilingAreRefusedInTheDialog) {
    struct Case {
        const char* typed;
        std::optional<std::int64_t> stored;  // none: refused
    };
    const Case cases[] = {
        {"99999999999999999999", std::nullopt},  // beyond 64 bits: used to clear the rate
        {"9223372036854775807", std::nullopt},   // used to make every sum wrap to a negative amount
        {"10000000", std::nullopt},
        {"-5000", std::nullopt},
        {"－５０００", std::nullopt},
        {"-0", 0},
        {"9999999", 9999999},
        {"９９９９９９９", 9999999},
        {"０", 0},
        {"＋１２０００", 12000},
    };
    // A refused case is corrected to 15000 in the same dialog, so every case ends with one saved
    // edit. value_or(15000) then gives the expected rate for both kinds of case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PeopleFixture p;
        auto e = testing::addEmployee(p.data(), "山田", 12000);
        p.show();
        const std::string before = p.file();
        bool refused = false;
        ASSERT_TRUE(testing::withModal([&] { editEmployee(p.ctx(), e); },
                                       [&](QWidget* d) {
                                           refused = refusedOnSave(d, 1, QString::fromUtf8(c.typed));
                                           if (refused) {
                                               // A refused 保存 must not write the typed value into
                                               // the record while the dialog is still open.
                                               EXPECT_EQ(e->rate, 12000) << "nothing is taken while the dialog is open";
                                               // After a refusal the rate field keeps focus with
                                               // its text selected, so the next keystroke replaces
                                               // it.
                                               EXPECT_TRUE(testing::fields(d)[1]->hasSelectedText());
                                               // Corrected, it saves.
                                               testing::fields(d)[1]->setText("１５０００");
                                               testing::clickButton(d, "保存");
                                           }
                                       }));
        // Refusal happens exactly for the cases without a stored value; for example "10000000" is
        // refused, while "９９９９９９９" is stored as 9999999.
        EXPECT_EQ(refused, !c.stored);
        EXPECT_EQ(e->rate, c.stored.value_or(15000));
        ASSERT_EQ(p.auditLines().size(), 1);
        EXPECT_EQ(p.auditLines()[0],
                  QStringLiteral("社員情報変更 | 山田 | 山田/在籍/12000 → %1").arg(c.stored.value_or(15000)));
        // The file must differ because the corrected or accepted rate was saved.
        EXPECT_NE(p.file(), before);
    }
}

// In the external-support dialog the rate field is at index 2, after the name and the company.
TEST(ExternalSupportDialogs, ARefusedRateKeepsTheDialogOpenAndCancelKeepsTheOldRate) {
    PeopleFixture p;
    auto s = testing::addSupport(p.data(), "佐々木", testing::addCompany(p.data(), "北建設"), 18000);
    p.show();
    const std::string before = p.file();
    ASSERT_TRUE(testing::withModal([&] { editExternalSupport(p.ctx(), s); },
                                   [&](QWidget* d) {
                                       EXPECT_TRUE(refusedOnSave(d, 2, "-5000"));
                                       // Typing again hides the message until the next 保存.
                                       testing::fields(d)[2]->selectAll();
                                       QTest::keyClicks(testing::fields(d)[2], "1");
                                       EXPECT_FALSE(d->findChild<QLabel*>(QStringLiteral("rateMessage"))->isVisible());
                                       EXPECT_TRUE(refusedOnSave(d, 2, "99999999999999999999"));
                                       // Cancel after two refusals must leave the 18000 rate, the
                                       // audit trail and the stored file unchanged.
                                       testing::clickButton(d, "キャンセル");
                                   }));
    EXPECT_EQ(s->rate, 18000);
    EXPECT_TRUE(p.auditLines().isEmpty());
    EXPECT_EQ(p.file(), before);
}

TEST(EditEmployee, StatusDropDownOffersTheThreeLabels) {
    PeopleFixture p;
    // With no rate, the rate field opens empty, and the drop-down opens on the stored status
    // rather than the first entry.
    auto e = testing::addEmployee(p.data(), "山田", std::nullopt, EmployeeStatus::paused);
    p.show();
    QStringList items;
    ASSERT_TRUE(testing::withModal([&] { editEmployee(p.ctx(), e); },
                                   [&](QWidget* d) {
                                       for (int i = 0; i < testing::dropDown(d)->count(); ++i)
                                           items << testing::dropDown(d)->itemText(i);
                                       EXPECT_EQ(testing::dropDown(d)->currentText(), "休止");
                                       EXPECT_EQ(testing::fields(d)[1]->text(), "");
                                       testing::clickButton(d, "キャンセル");
                                   }));
    // The items are in this order, which the other tests rely on: index 1 is 休止 and index 2 is
    // 対象外.
    EXPECT_EQ(items, (QStringList{"在籍", "休止", "対象外"}));
    EXPECT_TRUE(p.auditLines().isEmpty());
}

// The status list of both edit dialogs opens with every entry in view: no scroll bar, none cut off.
TEST(EditDialogs, StatusListOpensWithEveryEntryInView) {
    testing::ProgramLook look;
    PeopleFixture p;
    auto e = testing::addEmployee(p.data(), "山田");
    auto s = testing::addSupport(p.data(), "佐々木", nullptr);
    p.show();
    // The same check runs on both dialogs. It opens the popup, waits until the view is shown,
    // requires a zero scroll range, and requires each row's rect to lie inside the viewport.
    const auto check = [](QWidget* d) {
        QComboBox* box = testing::dropDown(d);
        ASSERT_NE(box, nullptr);
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(testing::waitUntil([&] { return view->isVisible(); }));
        // A maximum of 0 means the list has no scrolling range, so all entries fit in the popup.
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        for (int i = 0; i < box->count(); ++i) {
            const QRect row = view->visualRect(box->model()->index(i, 0));
            EXPECT_TRUE(view->viewport()->rect().contains(row)) << box->itemText(i).toStdString();
        }
        box->hidePopup();
        testing::clickButton(d, "キャンセル");
    };
    ASSERT_TRUE(testing::withModal([&] { editEmployee(p.ctx(), e); }, check));
    ASSERT_TRUE(testing::withModal([&] { editExternalSupport(p.ctx(), s); }, check));
}

// An employee with three unpriced past records (an own report of 480 + 60 minutes, a companion entry of
// 300 minutes) and a priced one.
struct BackfillFixture : PeopleFixture {
    // The own report and the companion entry are unpriced and dated 6/2 and 6/5. The report on 6/1
    // carries 15000, so it lies outside the question's period. The other employee's report is
    // priced itself, but the entry naming the employee inside it has no rate.
    std::shared_ptr<Employee> yamada;
    std::shared_ptr<Report> own, companion, priced;
    BackfillFixture() {
        yamada = testing::addEmployee(data(), "山田");
        own = testing::addReport(data(), yamada->id, DateTime::local(2025, 6, 2),
                                 {testing::siteBlock("本町", 480), testing::siteBlock("本町", 60)});
        auto other = testing::addEmployee(data(), "佐藤", 15000);
        companion = testing::addReport(data(), other->id, DateTime::local(2025, 6, 5),
                                       {testing::siteBlock("本町", 480, {testing::employeeEntry(yamada, 300)})}, 15000);
        priced = testing::addReport(data(), yamada->id, DateTime::local(2025, 6, 1), {testing::siteBlock("本町", 480)},
                                    15000);
        show();
    }
    // Reads the snapshot rate of the entry naming the employee in the other employee's report, not
    // the rate of that report.
    std::optional<std::int64_t> entryRate() { return companion->works[0].companionDetails[0].appliedRate; }
};

// Cancel, Escape and closing the question all drop the whole edit, including the typed name and
// status. 今後だけ適用する saves the edit but leaves past snapshots empty. 未設定分に適用する saves and fills them.
TEST(EditEmployee, BackfillQuestionAnswers) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        bool saved;
        bool filled;
    };
    const Case cases[] = {
        {"キャンセル", [](QWidget* q) { testing::clickButton(q, "キャンセル"); }, false, false},
        {"Escape", [](QWidget* q) { testing::pressKey(q, Qt::Key_Escape); }, false, false},
        {"closed", [](QWidget* q) { q->close(); }, false, false},
        {"今後だけ適用する", [](QWidget* q) { testing::clickButton(q, "今後だけ適用する"); }, true, false},
        {"未設定分に適用する", [](QWidget* q) { testing::clickButton(q, "未設定分に適用する"); }, true, true},
    };
    for (const Case& c : cases) {
        BackfillFixture p;
        const std::string fileBefore = p.file();
        QStringList question;
        // The rate goes from none to 20000 while records without a rate exist, so saving asks the
        // backfill question.
        editAndSave(
            p, p.yamada,
            [](QWidget* d) {
                testing::fields(d)[0]->setText("山田太郎");
                testing::fields(d)[1]->setText("20000");
                testing::dropDown(d)->setCurrentIndex(1);
            },
            [&](QWidget* q) {
                question = testing::labelTexts(q);
                c.answer(q);
            });
        EXPECT_TRUE(question.contains("過去の単価未設定実績")) << c.name;
        EXPECT_TRUE(question.contains("山田さんには単価未設定の過去実績があります。"));
        // Two records: the own report, 480 + 60 = 540 minutes, and the companion entry, 300
        // minutes. That gives 840 minutes, i.e. 14 hours or 1.75 人工 at 480 minutes each. At 20000
        // per 人工 this is 1.75 × 20000 = ¥35,000.
        EXPECT_TRUE(question.contains("対象件数　2件")) << question.join("|").toStdString();
        EXPECT_TRUE(question.contains("対象期間　2025/06/02〜2025/06/05"));
        EXPECT_TRUE(question.contains("対象人工　1.75人工（作業時間 14時間）")) << question.join("|").toStdString();
        EXPECT_TRUE(question.contains("適用単価　1人工 ¥20,000"));
        EXPECT_TRUE(question.contains("適用後人工代　¥35,000")) << question.join("\n").toStdString();
        EXPECT_TRUE(question.contains("既に単価が保存されている過去実績は変更しません。"));

        if (!c.saved) {
            EXPECT_EQ(p.file(), fileBefore) << c.name << ": nothing saved";
            EXPECT_TRUE(p.auditLines().isEmpty()) << c.name;
            EXPECT_EQ(p.yamada->name, "山田") << c.name << ": the typed name is dropped too";
            EXPECT_FALSE(p.yamada->rate);
            EXPECT_EQ(p.yamada->status, EmployeeStatus::active);
        } else {
            EXPECT_EQ(p.yamada->name, "山田太郎") << c.name;
            EXPECT_EQ(p.yamada->rate, 20000);
            EXPECT_EQ(p.yamada->status, EmployeeStatus::paused);
            ASSERT_GE(p.auditLines().size(), 1);
            // The audit target already carries the new name, while the note starts from the old
            // name, status and empty rate.
            EXPECT_EQ(p.auditLines()[0], "社員状態変更 | 山田太郎 | 山田/在籍/単価未設定 → 休止");
            EXPECT_NE(p.file(), fileBefore);
        }
        const std::optional<std::int64_t> expected = c.filled ? std::optional<std::int64_t>(20000) : std::nullopt;
        EXPECT_EQ(p.own->appliedRate, expected) << c.name;
        EXPECT_EQ(p.entryRate(), expected) << c.name;
        // Only empty snapshots are filled: the report dated 6/1 keeps 15000, and so does the other
        // employee's report around the filled entry.
        EXPECT_EQ(p.priced->appliedRate, 15000) << "a priced snapshot never changes";
        EXPECT_EQ(p.companion->appliedRate, 15000);
        if (c.filled) {
            // Filling adds a second audit line after the edit line, with the same count, 人工 and
            // amount as the question but without thousands separators.
            ASSERT_EQ(p.auditLines().size(), 2);
            EXPECT_EQ(p.auditLines()[1],
                      "過去未設定単価適用 | 山田太郎 | 適用単価 1人工 ¥20000 / 対象件数 2件 / "
                      "対象人工 1.75人工 / 変更前: 単価未設定 / 変更後金額 ¥35000");
        } else if (c.saved) {
            EXPECT_EQ(p.auditLines().size(), 1);
        }
    }
}

// 佐藤 also names 山田 on 6/2 at 本町, where 山田's own report counts him: the entry is priced with the rest,
// but the question's figures are those the ledgers will show, and one line says what is left out.
TEST(EditEmployee, BackfillQuestionCountsWhatTheLedgersCount) {
    BackfillFixture p;
    auto sato = p.data().employees[1];
    // This entry is on 6/2 at 本町, where the employee's own report already counts him. It becomes
    // the third record to price, yet it stays out of the 人工 and amount.
    auto named = testing::addReport(p.data(), sato->id, DateTime::local(2025, 6, 2, 18),
                                    {testing::siteBlock("本町", 480, {testing::employeeEntry(p.yamada, 240)})}, 15000);
    // The report is added straight to the data after show(), so the context is rebuilt before the
    // dialog reads it.
    p.f.ctx->rebuild();
    QStringList question;
    editAndSave(
        p, p.yamada, [](QWidget* d) { testing::fields(d)[1]->setText("20000"); },
        [&](QWidget* q) {
            question = testing::labelTexts(q);
            testing::clickButton(q, "未設定分に適用する");
        });
    // The count rises to 3, but the 人工 stay at 1.75 and the amount at ¥35,000. The extra 240
    // minutes are reported separately as 0.50 人工.
    EXPECT_TRUE(question.contains("対象件数　3件")) << question.join("|").toStdString();
    EXPECT_TRUE(question.contains("対象人工　1.75人工（作業時間 14時間）")) << question.join("|").toStdString();
    EXPECT_TRUE(question.contains("適用後人工代　¥35,000"));
    EXPECT_TRUE(
        question.contains("うち1件（0.50人工）は本人の日報で計上済みの同行記録のため、出面表・台帳と同じく"
                          "対象人工と人工代に含めていません（単価は保存します）。"))
        << question.join("\n").toStdString();
    // The left-out entry still gets 20000 stored, like the counted one.
    EXPECT_EQ(named->works[0].companionDetails[0].appliedRate, 20000) << "priced all the same";
    EXPECT_EQ(p.entryRate(), 20000);
    ASSERT_EQ(p.auditLines().size(), 2);
    // When an entry is left out, the audit note adds how many there are after the amount.
    EXPECT_EQ(p.auditLines()[1],
              "過去未設定単価適用 | 山田 | 適用単価 1人工 ¥20000 / 対象件数 3件 / 対象人工 1.75人工 / "
              "変更前: 単価未設定 / 変更後金額 ¥35000 / うち人工・金額に含めない重複 1件");
}

// Only giving a rate triggers the question. Clearing it saves directly, so editAndSave gets no
// question handler and the unpriced snapshots stay empty.
TEST(EditEmployee, ClearingTheRateAsksNothingEvenWithUnpricedRecords) {
    BackfillFixture p;
    // The rate is set in memory only, which is why the audit note shows 9000 as the old value.
    p.yamada->rate = 9000;
    editAndSave(p, p.yamada, [](QWidget* d) { testing::fields(d)[1]->setText(""); });
    EXPECT_FALSE(p.yamada->rate);
    EXPECT_EQ(p.auditLines(), QStringList{"社員情報変更 | 山田 | 山田/在籍/9000 → 単価未設定"});
    EXPECT_FALSE(p.own->appliedRate);
}

TEST(EditEmployee, FailedSaveLeavesEverythingAsBefore) {
    BackfillFixture p;
    const std::string before = p.file();
    int writes = 0;
    // Only the first write of the save file throws, so the save fails once and later writes, if
    // any, go through.
    fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString& path) {
        if (op == fileio::Op::write && kobarun::testing::isSaveFile(path) && ++writes == 1)
            throw FileError(QStringLiteral("ディスクがいっぱいです"));
    });
    QStringList message;
    editAndSave(
        p, p.yamada, [](QWidget* d) { testing::fields(d)[1]->setText("20000"); },
        [&](QWidget* q) {
            // The error box opens from the question's answer, so its handler is queued inside the
            // question handler, before the click on 未設定分に適用する.
            testing::answerNextModal([&](QWidget* m) {
                message = testing::labelTexts(m);
                testing::clickButton(m, "閉じる");
            });
            testing::clickButton(q, "未設定分に適用する");
        });
    // Clearing the injector keeps the failure from reaching code that runs after this test.
    fileio::setFaultInjectorForTesting({});
    EXPECT_TRUE(message.contains("保存できませんでした"));
    // The disk message must appear in exactly one label of the error box.
    EXPECT_TRUE(message.filter("ディスクがいっぱいです").size() == 1) << message.join("\n").toStdString();
    // After the failed write, the rate, both filled snapshots and the audit lines are back to
    // their earlier state, and the file is byte-for-byte the same.
    EXPECT_FALSE(p.yamada->rate);
    EXPECT_FALSE(p.own->appliedRate) << "the filled snapshots are put back";
    EXPECT_FALSE(p.entryRate());
    EXPECT_TRUE(p.auditLines().isEmpty());
    EXPECT_EQ(p.file(), before);
}

TEST(EditEmployee, ManageClosesTheDialogAndOpensTheMenu) {
    // The dialog has two buttons labelled 管理; titleIcon picks the QToolButton in one pass and the
    // other button in the second pass.
    for (const bool titleIcon : {true, false}) {
        PeopleFixture p;
        auto e = testing::addEmployee(p.data(), "山田", 12000);
        p.show();
        QString menuTitle;
        QStringList entries;
        bool menuAnswered = false;
        ASSERT_TRUE(testing::withModal([&] { editEmployee(p.ctx(), e); },
                                       [&](QWidget* d) {
                                           testing::fields(d)[0]->setText("捨てる名前");
                                           // The menu opens after the edit dialog is closed, so it
                                           // is answered through answerNextModal and the test
                                           // waits below for that handler to run.
                                           testing::answerNextModal([&](QWidget* m) {
                                               menuTitle = m->windowTitle();
                                               entries = testing::listEntries(m);
                                               menuAnswered = true;
                                               testing::pressKey(m, Qt::Key_Escape);
                                           });
                                           for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                                               if (b->text() == "管理" &&
                                                   (qobject_cast<QToolButton*>(b) != nullptr) == titleIcon) {
                                                   b->click();
                                                   break;
                                               }
                                       }));
        ASSERT_TRUE(testing::waitUntil([&] { return menuAnswered; }));
        EXPECT_EQ(menuTitle, "山田さんの管理");
        EXPECT_EQ(entries, (QStringList{"編集・状態変更", "人物を統合", "削除"}));
        // The typed name was never saved, because 管理 closes the dialog without saving.
        EXPECT_EQ(e->name, "山田");
        EXPECT_TRUE(p.auditLines().isEmpty());
    }
}

// ---- External supports ----------------------------------------------------------------------------

TEST(ExternalSupportDialogs, AddCreatesTheCompanyWhenItIsNew) {
    PeopleFixture p;
    auto kita = testing::addCompany(p.data(), "北建設");
    p.show();
    struct Case {
        const char* name;
        const char* company;
        bool newCompany;
    };
    // The first case has padded name and company and creates a company. The second reuses the
    // existing one. The third has a blank company, so the support is added with no company.
    const Case cases[] = {{"  木村 ", " 南工業 ", true}, {"森", "北建設", false}, {"林", "  ", false}};
    for (const Case& c : cases) {
        const std::size_t companies = p.data().externalSupportCompanies.size();
        bool blankRefused = false;
        ASSERT_TRUE(testing::withModal([&] { testing::clickButton(p.page(), "外部応援を追加"); },
                                       [&](QWidget* d) {
                                           EXPECT_EQ(d->windowTitle(), "外部応援を追加");
                                           // An all-space name must disable 追加 before the real
                                           // name is typed.
                                           testing::fields(d)[0]->setText("   ");
                                           blankRefused = !testing::findButton(d, "追加")->isEnabled();
                                           testing::fields(d)[0]->setText(QString::fromUtf8(c.name));
                                           testing::fields(d)[1]->setText(QString::fromUtf8(c.company));
                                           testing::clickButton(d, "追加");
                                       }));
        EXPECT_TRUE(blankRefused) << "a blank name adds nothing";
        const auto& s = p.data().externalSupports.back();
        const QString name = QString::fromUtf8(c.name).trimmed(), company = QString::fromUtf8(c.company).trimmed();
        EXPECT_EQ(s->name, name);
        EXPECT_EQ(s->affiliation, company);
        EXPECT_EQ(s->status, ExternalSupportStatus::active);
        EXPECT_FALSE(s->rate);
        // The company list grows by one only in the new-company case; a blank company adds none.
        ASSERT_EQ(p.data().externalSupportCompanies.size(), companies + (c.newCompany ? 1 : 0)) << c.name;
        if (company.isEmpty()) {
            EXPECT_FALSE(s->companyId);
        } else {
            const auto& owner = c.newCompany ? p.data().externalSupportCompanies.back() : kita;
            EXPECT_EQ(s->companyId, owner->id);
            EXPECT_EQ(owner->name, company);
            EXPECT_EQ(owner->status, ExternalSupportCompanyStatus::active);
        }
        // Both name and company appear trimmed in the audit line; a blank company leaves the last
        // part empty.
        EXPECT_EQ(p.auditLines().back(), QStringLiteral("外部応援新規登録 | ") + name + " | " + company);
    }
    // The new company is listed as a group with the new support; 林 has no company.
    EXPECT_TRUE(testing::rowTitled(p.page(), "南工業"));
    EXPECT_TRUE(testing::rowTitled(p.page(), "林"));
}

TEST(ExternalSupportDialogs, EditMovesTheSupportAndAsksAboutItsUnpricedEntries) {
    PeopleFixture p;
    auto kita = testing::addCompany(p.data(), "北建設");
    auto sasaki = testing::addSupport(p.data(), "佐々木", kita);
    // The report has no employee, and it names the support twice: 480 minutes without a rate, and
    // 240 minutes at 9000.
    auto r = testing::addReport(
        p.data(), std::nullopt, DateTime::local(2025, 6, 3),
        {testing::siteBlock("本町", 480,
                            {testing::supportEntry(sasaki, 480), testing::supportEntry(sasaki, 240, 9000)})});
    p.show();

    // No rate: nothing to ask; the note ends in 単価未設定 on both sides; a new company name creates it.
    {
        // With no rate there is nothing to ask, so 保存 writes at once. Index 1 of the drop-down
        // sets the status to inactive, and the padded new company name creates the company.
        ASSERT_TRUE(
            testing::withModal([&] { editExternalSupport(p.ctx(), sasaki); },
                               [&](QWidget* d) {
                                   EXPECT_EQ(d->windowTitle(), "外部応援情報を編集");
                                   EXPECT_TRUE(testing::findLabel(
                                       d, "単価変更は今後の紐付けに適用され、過去日報の適用単価は変わりません。"));
                                   EXPECT_EQ(testing::fields(d)[1]->text(), "北建設");
                                   testing::fields(d)[1]->setText(" 南工業 ");
                                   testing::dropDown(d)->setCurrentIndex(1);
                                   testing::clickButton(d, "保存");
                               }));
    }
    EXPECT_EQ(p.auditLines().back(), "外部応援情報変更 | 佐々木 | 佐々木/北建設/利用中/単価未設定 → 南工業/単価未設定");
    ASSERT_EQ(p.data().externalSupportCompanies.size(), 2u);
    EXPECT_EQ(sasaki->companyId, p.data().externalSupportCompanies.back()->id);
    EXPECT_EQ(sasaki->affiliation, "南工業");
    EXPECT_EQ(sasaki->status, ExternalSupportStatus::inactive);

    // A rate with an unpriced entry asks; 未設定分に適用する fills only the empty snapshot.
    QStringList question;
    ASSERT_TRUE(testing::withModal([&] { editExternalSupport(p.ctx(), sasaki); },
                                   [&](QWidget* d) {
                                       // Giving 18000 while one entry is unpriced opens the
                                       // question, and clearing the company field detaches the
                                       // support from any company.
                                       testing::fields(d)[2]->setText("18000");
                                       testing::fields(d)[1]->setText("");
                                       testing::answerNextModal([&](QWidget* q) {
                                           question = testing::labelTexts(q);
                                           testing::clickButton(q, "未設定分に適用する");
                                       });
                                       testing::clickButton(d, "保存");
                                   }));
    // Only the 480-minute entry counts: one record, 1.00 人工, and 1 × 18000 = ¥18000. The 9000
    // entry is already priced and keeps its rate.
    EXPECT_TRUE(question.contains("対象件数　1件")) << question.join("\n").toStdString();
    EXPECT_TRUE(question.contains("佐々木さんには単価未設定の過去実績があります。"));
    EXPECT_EQ(r->works[0].companionDetails[0].appliedRate, 18000);
    EXPECT_EQ(r->works[0].companionDetails[1].appliedRate, 9000);
    EXPECT_FALSE(sasaki->companyId) << "clearing the company leaves the support without one";
    const QStringList lines = p.auditLines();
    ASSERT_GE(lines.size(), 2);
    // The edit line comes before the backfill line. Its new side shows an empty company before the
    // slash, then the rate.
    EXPECT_EQ(lines[lines.size() - 2], "外部応援情報変更 | 佐々木 | 佐々木/南工業/利用終了/単価未設定 → /18000");
    EXPECT_EQ(lines.back(),
              "過去未設定単価適用 | 佐々木 | 適用単価 1人工 ¥18000 / 対象件数 1件 / 対象人工 1.00人工 / "
              "変更前: 単価未設定 / 変更後金額 ¥18000");
}

TEST(ExternalSupportDialogs, RenameCompanyRenamesEveryMember) {
    PeopleFixture p;
    auto kita = testing::addCompany(p.data(), "北建設");
    auto a = testing::addSupport(p.data(), "田中", kita);
    auto merged = testing::addSupport(p.data(), "田中（旧）", kita);
    merged->mergedIntoPersonId = a->id;
    auto other = testing::addSupport(p.data(), "他社", testing::addCompany(p.data(), "南工業"));
    p.show();
    const std::string before = p.file();
    // The unchanged name, a blank one and a padded copy of the same name all save nothing, so
    // there is no audit line and the file stays the same.
    for (const char* same : {"北建設", "  ", " 北建設 "}) {
        ASSERT_TRUE(testing::withModal([&] { renameExternalSupportCompany(p.ctx(), kita); },
                                       [&](QWidget* d) {
                                           EXPECT_EQ(d->windowTitle(), "外部応援会社名を編集");
                                           EXPECT_EQ(testing::fields(d)[0]->text(), "北建設");
                                           testing::fields(d)[0]->setText(QString::fromUtf8(same));
                                           testing::clickButton(d, "保存");
                                       }));
        EXPECT_EQ(kita->name, "北建設");
        EXPECT_TRUE(p.auditLines().isEmpty()) << same;
        EXPECT_EQ(p.file(), before);
    }
    ASSERT_TRUE(testing::withModal([&] { renameExternalSupportCompany(p.ctx(), kita); },
                                   [&](QWidget* d) {
                                       testing::fields(d)[0]->setText(" 北建設工業 ");
                                       testing::clickButton(d, "保存");
                                   }));
    // The rename trims the text and reaches each support whose company this is, including one
    // merged into another person. The support of the other company keeps its affiliation.
    EXPECT_EQ(kita->name, "北建設工業");
    EXPECT_EQ(a->affiliation, "北建設工業");
    EXPECT_EQ(merged->affiliation, "北建設工業");
    EXPECT_EQ(other->affiliation, "南工業");
    EXPECT_EQ(p.auditLines(), QStringList{"外部応援会社名変更 | 北建設 | → 北建設工業"});
}

TEST(ExternalSupportDialogs, ManageMenuLeadsToEditMergeAndDelete) {
    PeopleFixture p;
    auto s = testing::addSupport(p.data(), "田中", testing::addCompany(p.data(), "北建設"));
    p.show();
    struct Case {
        const char* entry;
        const char* next;
    };
    // Each menu entry must open the dialog with the paired title; that dialog is closed at once,
    // so no edit, merge or deletion takes place.
    for (const Case& c : {Case{"編集・状態変更", "外部応援情報を編集"}, Case{"人物を統合", "統合先の外部応援者を選択"},
                          Case{"削除", "削除の確認"}}) {
        QString nextTitle;
        QStringList entries;
        ASSERT_TRUE(testing::withModal([&] { manageExternalSupport(p.ctx(), s); },
                                       [&](QWidget* d) {
                                           EXPECT_EQ(d->windowTitle(), "田中さんの管理");
                                           entries = testing::listEntries(d);
                                           testing::answerNextModal([&](QWidget* n) {
                                               nextTitle = n->windowTitle();
                                               n->close();
                                           });
                                           testing::clickListEntry(d, QString::fromUtf8(c.entry));
                                       }));
        EXPECT_EQ(entries, (QStringList{"編集・状態変更", "人物を統合", "削除"}));
        EXPECT_EQ(nextTitle, QString::fromUtf8(c.next));
    }
    // Choosing 削除 only opens the confirmation, which is closed, so the support is still there.
    EXPECT_EQ(p.data().externalSupports.size(), 1u);
}

}  // namespace
}  // namespace kobarun
