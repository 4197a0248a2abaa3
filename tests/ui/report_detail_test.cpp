/*
 * Exercises the report detail dialog. A ShellFixture holds a store and a context. Steps queued on
 * a DialogDriver act on each dialog as it opens, and the driver keeps the dialog titles for later
 * checks. Two helpers read the detail's rows and click a row's button. The tests cover the texts
 * and man-day figures, the photo thumbnails, the trip from a row button to its dialog and back,
 * revisions imported while a dialog waits, PDF output, the review environment variables read at
 * startup, and the thumbnail decoder on its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "dialog_driver.h"
#include "support/record_builders.h"
#include "support/sample_package.h"
#include "support/scoped_env.h"
#include "ui/pages/operations.h"
#include "ui/pages/page_registry.h"
#include "ui/pages/reports/report_detail.h"
#include "ui/shell/startup.h"
#include "ui/widgets/dialogs.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::DialogDriver;
using testing::ShellFixture;

// Builds a photo record at photos/<reportId>/<id>.jpg under the data root. No file is written
// here, so a photo made by this helper has no file until a test writes one.
Photo photo(const QString& reportId, const QString& description) {
    Photo p;
    p.id = newUuid();
    p.path = "photos/" + reportId + "/" + p.id + ".jpg";
    p.description = description;
    return p;
}

// 山田太郎's report of 2025/04/01: a linked site with companions of every kind, two photos (the second
// without its file) and a memo, then an unlinked site with nothing else.
struct DetailShell : ShellFixture {
    DetailShell() {
        Data& data = store.data;
        auto site = std::make_shared<Site>(newUuid(), "港南台マンション新築工事", clock::now());
        data.sites.push_back(site);
        auto sato = std::make_shared<Employee>(newUuid(), "佐藤次郎", clock::now());
        data.employees.push_back(sato);

        report = std::make_shared<Report>();
        report->id = newUuid();
        report->worker = "山田太郎";
        report->date = DateTime::local(2025, 4, 1);
        Work first;
        first.id = newUuid();
        first.sourceSite = "港南台";
        first.siteId = site->id;
        // Times are minutes from midnight, so 480 to 1020 is 08:00〜17:00. Less the 60-minute break
        // that leaves 480 worked minutes, which show as 1.00人工 on the default basis and 0.89 on a
        // 540-minute basis.
        first.start = 480;
        first.end = 1020;
        first.breakMinutes = 60;
        first.content = "型枠組立";
        auto linkedEmployee = testing::companion(CompanionType::employee, "佐藤次郎", {}, 480);
        linkedEmployee.employeeId = sato->id;
        // This other-type companion is given an employee link too, so the test can show that such
        // a row still offers 区分を整理 when linked.
        auto linkedOther = testing::companion(CompanionType::other, "中村", {}, 0);
        linkedOther.employeeId = sato->id;
        first.companionDetails = {
            linkedEmployee, testing::companion(CompanionType::externalSupport, "高橋健一", {}, 450, {}, "鈴木工業"),
            linkedOther, testing::companion(CompanionType::unknown, "小林", {}, 0)};
        // The padded description is expected trimmed, as 作業前. The second photo has an empty
        // description and never gets a file.
        first.photos = {photo(report->id, "  作業前 "), photo(report->id, "")};
        // The memo is expected trimmed, as 写真全体メモ：全景と細部.
        first.photoMemo = "  全景と細部  ";
        Work second;
        second.id = newUuid();
        second.sourceSite = "戸塚駅前改修";
        // 780 to 900 is 13:00〜15:00, 120 minutes, or 0.25人工. With no siteId its row offers 紐付け.
        second.start = 780;
        second.end = 900;
        report->works = {first, second};
        data.reports.push_back(report);
        // Only the first photo's file exists: a 1600×1200 JPEG, whose thumbnail is expected at
        // 173×130.
        root.write(report->works[0].photos[0].path, sample::makeJpeg(1600, 1200, 1, 3));
    }

    std::shared_ptr<Report> report;
};

// The row (tile) a label belongs to: its texts and its button, if any.
struct Row {
    QStringList texts;
    QString button;
};
// Walks every widget under reportDetailContent and keeps those whose first direct label is bold,
// leaving out the 同行者 heading. A row's texts are its direct labels in order, and its button is the
// text of its first direct push button, or empty if it has none. Returns an empty list when the
// dialog has no content widget.
QList<Row> rows(QWidget* dialog) {
    QList<Row> list;
    auto* content = dialog->findChild<QWidget*>("reportDetailContent");
    if (!content) return list;
    for (QWidget* child : content->findChildren<QWidget*>()) {
        // Rows are the widgets that hold a bold title and (maybe) a button directly.
        const auto labels = child->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        if (labels.isEmpty() || !labels[0]->font().bold() || labels[0]->text() == "同行者") continue;
        Row row;
        for (QLabel* l : labels) row.texts.push_back(l->text());
        if (auto* b = child->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) row.button = b->text();
        list.push_back(row);
    }
    return list;
}

// Clicks the button at the end of the row titled `title`.
bool clickRowButton(QWidget* dialog, const QString& title) {
    auto* content = dialog->findChild<QWidget*>("reportDetailContent");
    for (QPushButton* b : content->findChildren<QPushButton*>()) {
        // The title is the first label found under the button's parent, so a button only matches
        // the row it sits in.
        auto* heading = b->parentWidget()->findChild<QLabel*>();
        if (heading && heading->text() == title) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    // False when no row carries that title, so callers can check the result.
    return false;
}

TEST(ReportDetail, ShowsWorksCompanionsPhotosAndMemo) {
    DetailShell f;
    QString title;
    QList<Row> shown;
    QStringList texts;
    bool photoShown = false;
    QSize photoSize;
    QStringList buttons;
    DialogDriver driver;
    driver.then([&](QWidget* d) {
        title = DialogDriver::titleOf(d);
        shown = rows(d);
        // The photo is decoded in the background.
        // The first photo has its file; the second shows the mark of a missing one at once.
        photoShown = testing::waitUntil([&] {
            const auto boxes = d->findChildren<QWidget*>("photoThumbnail");
            if (boxes.isEmpty()) return false;
            for (QLabel* l : boxes.front()->findChildren<QLabel*>())
                if (!l->pixmap().isNull()) {
                    // deviceIndependentSize keeps the compared size the same whatever the screen's
                    // pixel ratio.
                    photoSize = l->pixmap().deviceIndependentSize().toSize();
                    return true;
                }
            return false;
        });
        texts = testing::labelTexts(d);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->isVisible()) buttons.push_back(b->text());
        testing::clickButton(d, "閉じる");
    });
    detail(*f.ctx, f.report);

    EXPECT_EQ(title, "山田太郎 2025/04/01");
    // Six rows: the first work, its four companions in order, then the second work.
    ASSERT_EQ(shown.size(), 6);
    // The linked work shows its site's name rather than its sourceSite, and its content goes on a
    // second line.
    EXPECT_EQ(shown[0].texts, (QStringList{"港南台マンション新築工事", "08:00〜17:00　1.00人工\n型枠組立"}));
    EXPECT_EQ(shown[0].button, "");
    // Companion minutes print as hours: 480 becomes 8時間 and 450 becomes 7時間30分. The linked
    // employee has no button, while the external support, which has no record linked, offers 紐付け.
    EXPECT_EQ(shown[1].texts, (QStringList{"佐藤次郎", "自社　8時間"}));
    EXPECT_EQ(shown[1].button, "");
    EXPECT_EQ(shown[2].texts, (QStringList{"高橋健一", "応援／鈴木工業　7時間30分"}));
    EXPECT_EQ(shown[2].button, "紐付け");
    EXPECT_EQ(shown[3].texts, (QStringList{"中村", "その他"}));
    EXPECT_EQ(shown[3].button, "区分を整理") << "other always needs sorting, even when linked";
    EXPECT_EQ(shown[4].texts, (QStringList{"小林", "区分：未設定"}));
    EXPECT_EQ(shown[4].button, "区分を整理");
    EXPECT_EQ(shown[5].texts, (QStringList{"戸塚駅前改修", "13:00〜15:00　0.25人工"}));
    EXPECT_EQ(shown[5].button, "紐付け");

    EXPECT_EQ(texts.count("同行者"), 1);
    EXPECT_TRUE(texts.contains("作業前"));
    EXPECT_TRUE(texts.contains("写真を表示できません")) << "the second photo has no file";
    EXPECT_TRUE(texts.contains("写真全体メモ：全景と細部"));
    EXPECT_TRUE(photoShown);
    EXPECT_LE(photoSize.width(), 180);
    EXPECT_LE(photoSize.height(), 130);
    // A 1600×1200 image in a 180×130 box is bound by its height: 1600×130/1200 ≈ 173.3, which
    // gives 173×130.
    EXPECT_EQ(photoSize, QSize(173, 130)) << "4:3 kept";
    EXPECT_TRUE(buttons.contains("PDF出力"));
    EXPECT_TRUE(buttons.contains("閉じる"));
}

TEST(ReportDetail, ManDaysFollowTheBasisAndABareReportShowsOnlyItsRows) {
    DetailShell f;
    // On a 540-minute day, 480/540 ≈ 0.889 shows as 0.89 and 120/540 ≈ 0.222 shows as 0.22.
    f.store.data.laborMinutesPerDay = 540;
    f.report->works[0].companionDetails.clear();
    f.report->works[0].photos.clear();
    // A memo of only spaces counts as none, so no memo line is expected.
    f.report->works[0].photoMemo = "   ";
    QList<Row> shown;
    QStringList texts;
    DialogDriver driver;
    driver.then([&](QWidget* d) {
        shown = rows(d);
        texts = testing::labelTexts(d);
        testing::pressKey(d, Qt::Key_Escape);
    });
    detail(*f.ctx, f.report);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].texts[1], "08:00〜17:00　0.89人工\n型枠組立");
    EXPECT_EQ(shown[1].texts[1], "13:00〜15:00　0.22人工");
    // The whole label list holds only the title, the two rows and the basis note. The note names
    // 9時間, from the 540 minutes set above.
    EXPECT_EQ(texts, (QStringList{"山田太郎 2025/04/01", "港南台マンション新築工事", "08:00〜17:00　0.89人工\n型枠組立",
                                  "戸塚駅前改修", "13:00〜15:00　0.22人工",
                                  "人工＝作業時間÷9時間、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）"}));
}

TEST(ReportDetail, RowButtonsCloseTheDetailOpenTheirDialogAndComeBackToTheDetail) {
    struct Case {
        const char* row;  // the title of the row whose button is clicked
        const char* next;
    };
    // Three rows are tried: the unlinked site, the companion whose type is unknown and the
    // unlinked external support. Each is paired with the title of the dialog its button opens.
    const Case cases[] = {
        {"戸塚駅前改修", "「戸塚駅前改修」の登録先\n住所情報なし"},
        {"小林", "「小林」の区分を選択"},
        {"高橋健一", "外部応援「高橋健一」の登録先\n鈴木工業"},
    };
    for (const Case& c : cases) {
        DetailShell f;
        QPointer<QWidget> detailDialog;
        bool detailGone = false;
        DialogDriver driver;
        driver
            .then([&](QWidget* d) {
                detailDialog = d;
                EXPECT_TRUE(clickRowButton(d, QString::fromUtf8(c.row))) << c.row;
            })
            .then([&](QWidget* d) {
                // The QPointer becomes null if the detail was deleted, so a deleted detail and a
                // hidden one both count as closed.
                detailGone = !detailDialog || !detailDialog->isVisible();
                testing::pressKey(d, Qt::Key_Escape);
            })
            .then([&](QWidget* d) { testing::clickButton(d, "閉じる"); });
        detail(*f.ctx, f.report);
        // Runs pending events before the driver's state is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(driver.done()) << c.next;
        EXPECT_TRUE(detailGone) << c.next;
        ASSERT_EQ(driver.titles.size(), 3) << c.next;
        EXPECT_EQ(driver.titles[1], QString::fromUtf8(c.next));
        // The third dialog has the detail's title, so the detail opens again once the row's dialog
        // is escaped.
        EXPECT_EQ(driver.titles[2], driver.titles[0]) << c.next << ": back to the detail";
        EXPECT_TRUE(driver.unexpected.isEmpty());
    }
}

TEST(ReportDetail, LinkingASiteFromTheDetailLinksTheWork) {
    DetailShell f;
    DialogDriver driver;
    QList<Row> after;
    // Registers 戸塚駅前改修 as a new site from the site dialog. The third step then reads the detail
    // that reopens.
    driver.then([](QWidget* d) { EXPECT_TRUE(clickRowButton(d, "戸塚駅前改修")); })
        .then([](QWidget* d) { testing::clickListEntry(d, "＋ 新しい現場として登録"); })
        .then([&after](QWidget* d) {
            after = rows(d);
            testing::clickButton(d, "閉じる");
        });
    detail(*f.ctx, f.report);
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(driver.unexpected.isEmpty());
    // The detail shows the block linked now: no "紐付け" on its row.
    bool found = false;
    for (const Row& r : after)
        if (r.texts.value(0) == "戸塚駅前改修") {
            found = true;
            EXPECT_TRUE(r.button.isEmpty());
        }
    EXPECT_TRUE(found);
    // The second work now points at the newly appended site, and a registration entry is logged in
    // the audit.
    ASSERT_TRUE(f.report->works[1].siteId);
    EXPECT_EQ(f.store.data.sites.back()->id, f.report->works[1].siteId);
    EXPECT_EQ(f.store.data.sites.back()->name, "戸塚駅前改修");
    EXPECT_EQ(f.store.data.audit.back()->action, "現場新規登録");
}

// 山田太郎's report of 2025/04/01 as imported earlier: one block at 元町 not linked yet, with the companion 小林
// whose type is open; and packages of its next revision, which puts the block at 本町 (a known site).
struct RevisedDetailShell : ShellFixture {
    RevisedDetailShell() {
        // Sets importPackages as the handler behind the importFiles call made in the revision
        // test.
        ctx->setImportHandler(&importPackages);
        auto yamada = std::make_shared<Employee>(newUuid(), "山田太郎", clock::now());
        // The employee's identity matches the report's personId and the person named in the
        // package.
        yamada->identities = {kPerson};
        store.data.employees.push_back(yamada);
        hometown = std::make_shared<Site>(newUuid(), "本町", clock::now());
        store.data.sites.push_back(hometown);
        report = std::make_shared<Report>();
        report->id = newUuid();
        report->personId = kPerson;
        report->worker = "山田太郎";
        report->employeeId = yamada->id;
        report->hash = QString(64, QLatin1Char('0'));
        report->date = DateTime::local(2025, 4, 1);
        // The stored version is dated 18:00. The revision's 19:00 is what later shows that the
        // revision was stored.
        report->updatedAt = DateTime::local(2025, 4, 1, 18);
        Work w;
        w.id = blockId;
        w.sourceSite = "元町";
        w.start = 480;
        w.end = 1020;
        w.breakMinutes = 60;
        CompanionDetail kobayashi = testing::companion(CompanionType::unknown, "小林", {}, 240);
        kobayashi.companionId = companionId;
        w.companionDetails = {kobayashi};
        report->works = {w};
        store.data.reports.push_back(report);
        // Saved so that a Store freshly loaded from the root can be compared with the one in
        // memory.
        store.save();
    }

    // The revision, with or without 小林.
    QString revision(bool withCompanion) {
        Json r = sample::reportObject(report->id, "2025-04-01", "2025-04-01T19:00:00", {"本町"});
        // The revision's block keeps the stored block's id, so both versions describe the same
        // block.
        r["siteRecords"][0]["id"] = u8(blockId);
        if (withCompanion)
            r["siteRecords"][0]["companionDetails"] = Json::array(
                {Json{{"companionId", u8(companionId)}, {"name", "小林"}, {"type", "unknown"}, {"workMinutes", 240}}});
        const QString name = withCompanion ? "with.tavek" : "without.tavek";
        files.write(name, sample::packageBytes(sample::packageOf({r}, kPerson, "山田太郎")));
        return files.file(name);
    }
    std::shared_ptr<Report> stored() const { return store.data.reports.at(0); }

    static inline const QString kPerson = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString blockId = newUuid();
    const QString companionId = newUuid();
    std::shared_ptr<Site> hometown;
    std::shared_ptr<Report> report;
    testing::TempRoot files;
};

// A revision handed over by a second start replaces the report while the detail or the dialog of one of its
// row buttons waits: the answer goes to the stored revision when it still has that companion; otherwise, and
// for a button of a row the revision changed, nothing is written and the user is told.
TEST(ReportDetail, RevisionHandedOverWhileARowDialogWaits) {
    // The message expected whenever an answer cannot be applied to the revision.
    const QString gone = "この日報は他の取り込みで更新されました。もう一度開いてください。";
    struct Case {
        const char* name;
        const char* row;      // the row whose button is clicked
        bool whileRowDialog;  // handed over while the row's dialog waits, else while the detail is open
        bool withCompanion;   // the revision still has 小林
    };
    const Case cases[] = {
        {"区分を整理, kept", "小林", true, true},
        {"区分を整理, gone", "小林", true, false},
        {"紐付け after the revision", "元町", false, true},
    };
    for (const Case& c : cases) {
        RevisedDetailShell f;
        const QString revision = f.revision(c.withCompanion);
        const auto auditBefore = f.store.data.audit.size();
        // Wraps an answer so that the dialog it receives is left waiting. On the next event-loop
        // pass the revision is imported, and the driver's later steps answer the import's own
        // dialogs. Only then is the answer applied, and only if the waiting dialog still exists.
        const auto handOverThen = [&](std::function<void(QWidget*)> answer) {
            return [&f, revision, answer](QWidget* d) {
                QPointer<QWidget> waiting = d;
                QTimer::singleShot(0, [&f, revision, answer, waiting] {
                    f.ctx->importFiles({revision});
                    if (waiting) answer(waiting);
                });
            };
        };
        const auto clickRow = [&c](QWidget* d) { EXPECT_TRUE(clickRowButton(d, QString::fromUtf8(c.row))); };
        const auto close = [](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "閉じる")); };
        QStringList message;
        DialogDriver driver;
        // With whileRowDialog, the import runs while the row's 区分 dialog waits, and 外部応援 is chosen
        // afterwards. Otherwise the import runs from the detail, and the row button is clicked
        // after the replacement.
        if (c.whileRowDialog) {
            driver.then(clickRow).then(handOverThen([](QWidget* d) { testing::clickListEntry(d, "外部応援"); }));
        } else {
            driver.then(handOverThen(clickRow));
        }
        // The import asks 修正版があります, which is answered with 置き換える. The dialog that follows is
        // closed.
        driver.then([](QWidget* d) { EXPECT_TRUE(testing::clickButton(d, "置き換える")); }).then(close);
        // Only a kept companion goes on to the external support registration. Every other case
        // ends in the message dialog, whose texts are kept.
        if (c.whileRowDialog && c.withCompanion)
            driver.then([](QWidget* d) { testing::clickListEntry(d, "＋ 新しい外部応援として登録"); });
        else
            driver.then([&message](QWidget* d) {
                message = testing::labelTexts(d);
                testing::clickButton(d, "閉じる");
            });
        driver.then(close);  // the detail again, of the revision as stored
        detail(*f.ctx, f.report);
        QCoreApplication::processEvents();

        EXPECT_TRUE(driver.done()) << c.name;
        EXPECT_TRUE(driver.unexpected.isEmpty()) << c.name << driver.unexpected.join(", ").toStdString();
        // Counted from the end, the dialogs are the prompt, the dialog after it, the registration
        // or message, and the detail again. So in both paths the fourth from last is 修正版があります.
        EXPECT_EQ(driver.titles.value(driver.titles.size() - 4), "修正版があります") << c.name;
        EXPECT_EQ(driver.titles.last(), driver.titles.first()) << c.name;
        const bool applied = c.whileRowDialog && c.withCompanion;
        EXPECT_EQ(message.contains(gone), !applied) << c.name << message.join(" / ").toStdString();
        if (!applied) {
            EXPECT_EQ(driver.titles.value(driver.titles.size() - 2), "反映できませんでした") << c.name;
        }

        // Reloaded from disk so that every check holds for the saved file as well as for memory.
        Store reloaded;
        reloaded.load(f.root.path());
        for (const Data* data : {&f.store.data, &reloaded.data}) {
            ASSERT_EQ(data->reports.size(), 1u) << c.name;
            const Report& stored = *data->reports[0];
            EXPECT_EQ(stored.updatedAt, DateTime::local(2025, 4, 1, 19)) << c.name << ": the revision is stored";
            ASSERT_EQ(stored.works.size(), 1u) << c.name;
            EXPECT_EQ(stored.works[0].siteId, f.hometown->id) << c.name;
            EXPECT_EQ(stored.works[0].companionDetails.size(), c.withCompanion ? 1u : 0u) << c.name;
            if (applied) {
                const CompanionDetail& kobayashi = stored.works[0].companionDetails[0];
                EXPECT_EQ(kobayashi.type, CompanionType::externalSupport) << c.name;
                ASSERT_EQ(data->externalSupports.size(), 1u) << c.name;
                EXPECT_EQ(kobayashi.externalSupportId, data->externalSupports[0]->id) << c.name;
            } else {
                EXPECT_TRUE(data->externalSupports.empty()) << c.name;
                // Only 本町 from the fixture exists, because no site was created for the 元町 block.
                EXPECT_EQ(data->sites.size(), 1u) << c.name << ": no site was made for the old block";
            }
        }
        QStringList actions;
        for (std::size_t i = auditBefore; i < f.store.data.audit.size(); ++i)
            actions.push_back(f.store.data.audit[i]->action);
        // An applied answer logs, in this order, the replacement, the type change, the new
        // external support and its link.
        const QStringList expected =
            applied ? QStringList{"修正版置き換え", "同行者区分変更", "外部応援新規登録", "外部応援紐付け"}
                    : QStringList{"修正版置き換え"};
        EXPECT_EQ(actions, expected) << c.name << actions.join(", ").toStdString();
    }
}

TEST(ReportDetail, PdfButtonStartsThePdfAndKeepsTheDetailOpen) {
    DetailShell f;
    bool stillOpen = false;
    DialogDriver driver;
    driver.then([&](QWidget* d) {
        QPointer<QWidget> dialog(d);
        // Clicked from the event loop: the PDF dialog waits in its own.
        QTimer::singleShot(0, [&, dialog] {
            testing::clickButton(dialog, "PDF出力");
            // Read after the click returns, which happens only once the PDF step's own dialog has
            // been answered.
            stillOpen = dialog && dialog->isVisible();
            if (dialog) testing::clickButton(dialog, "閉じる");
        });
    });
    // Whatever the PDF step asks is closed.
    driver.then([](QWidget* d) { testing::pressKey(d, Qt::Key_Escape); });
    detail(*f.ctx, f.report);
    EXPECT_TRUE(stillOpen);
    // The PDF step counts as having run if it opened a second dialog or asked the picker for a
    // save file.
    bool asked = driver.titles.size() == 2;
    for (const auto& call : f.pickers->calls) asked = asked || call.kind == "saveFile";
    EXPECT_TRUE(asked) << "the PDF step ran";
}

TEST(ReportDetail, ReviewVariablesOpenTheChosenReportAndWriteItsPdf) {
    struct Case {
        const char* id;   // KOBARUN_REVIEW_REPORT_ID, or none
        const char* pdf;  // relative to the test folder, or none
        QStringList titles;
        bool pdfWritten;
    };
    // bbbb opens the other report, while an unknown id or no id opens 山田太郎's. A PDF path inside
    // the existing out folder writes the file with no dialog. A missing folder shows a PDF出力
    // message before the detail.
    const Case cases[] = {
        {"bbbb", nullptr, {"田中一郎 2025/04/02"}, false},
        {"zzzz", nullptr, {"山田太郎 2025/04/01"}, false},
        {nullptr, nullptr, {"山田太郎 2025/04/01"}, false},
        {"bbbb", "out/日報.pdf", {"田中一郎 2025/04/02"}, true},
        {"bbbb", "missing/folder/日報.pdf", {"PDF出力", "田中一郎 2025/04/02"}, false},
    };
    for (const Case& c : cases) {
        DetailShell f;
        // The two report ids get fixed four-character prefixes so the variable can name either
        // one.
        f.report->id = "aaaa" + f.report->id.mid(4);
        auto other = std::make_shared<Report>(*f.report);
        other->id = "bbbb" + f.report->id.mid(4);
        other->worker = "田中一郎";
        other->date = DateTime::local(2025, 4, 2);
        f.store.data.reports.push_back(other);
        // Only out is created; missing/folder is never made.
        QDir().mkpath(f.root.file("out"));
        const QString pdfPath = c.pdf ? f.root.file(QString::fromUtf8(c.pdf)) : QString();

        testing::ScopedEnv detailOn("KOBARUN_REVIEW_REPORT_DETAIL", "1");
        testing::ScopedEnv id("KOBARUN_REVIEW_REPORT_ID");
        testing::ScopedEnv pdf("KOBARUN_REVIEW_PDF_PATH");
        testing::ScopedEnv site("KOBARUN_REVIEW_SITE_DETAIL");
        testing::ScopedEnv query("KOBARUN_REVIEW_SEARCH_QUERY");
        // The site and search variables are cleared so that only the report variables are in play.
        qunsetenv("KOBARUN_REVIEW_SITE_DETAIL");
        qunsetenv("KOBARUN_REVIEW_SEARCH_QUERY");
        if (c.id)
            qputenv("KOBARUN_REVIEW_REPORT_ID", c.id);
        else
            qunsetenv("KOBARUN_REVIEW_REPORT_ID");
        if (c.pdf)
            qputenv("KOBARUN_REVIEW_PDF_PATH", pdfPath.toUtf8());
        else
            qunsetenv("KOBARUN_REVIEW_PDF_PATH");

        QStringList messages;
        DialogDriver driver;
        // One escaping step is queued for each expected dialog, and each step collects the
        // dialog's label texts.
        for (int i = 0; i < c.titles.size(); ++i)
            driver.then([&](QWidget* d) {
                messages += testing::labelTexts(d);
                testing::pressKey(d, Qt::Key_Escape);
            });
        runStartupSteps(*f.ctx, {});
        EXPECT_EQ(driver.titles, c.titles) << (c.id ? c.id : "none");
        EXPECT_TRUE(driver.unexpected.isEmpty());
        if (c.pdf) {
            EXPECT_EQ(fileio::isFile(pdfPath), c.pdfWritten) << c.pdf;
            if (c.pdfWritten)
                EXPECT_EQ(fileio::readFile(pdfPath).substr(0, 5), "%PDF-");
            else
                EXPECT_TRUE(messages.filter("PDFを保存できませんでした").size() == 1)
                    << messages.join(" / ").toStdString();
        }
    }
}

TEST(ReportDetail, ThumbnailsDecodeOnlyAsLargeAsTheirBox) {
    testing::TempRoot dir;
    dir.write("big.jpg", sample::makeJpeg(1600, 1200, 1, 3));
    dir.write("tall.jpg", sample::makeJpeg(300, 900, 2, 3));
    dir.write("broken.jpg", "not a picture");
    // Bound by height: 1600×130/1200 ≈ 173.3 gives 173. In the larger box, 1600×260/1200 ≈ 346.7
    // gives 346.
    EXPECT_EQ(photoThumbnail(dir.file("big.jpg"), QSize(180, 130)).size(), QSize(173, 130));
    EXPECT_EQ(photoThumbnail(dir.file("big.jpg"), QSize(360, 260)).size(), QSize(346, 260));
    // The tall image is also bound by height: 300×130/900 ≈ 43.3 gives 43.
    EXPECT_EQ(photoThumbnail(dir.file("tall.jpg"), QSize(180, 130)).size(), QSize(43, 130));
    // A file that cannot be decoded and a file that does not exist both give a null image.
    EXPECT_TRUE(photoThumbnail(dir.file("broken.jpg"), QSize(180, 130)).isNull());
    EXPECT_TRUE(photoThumbnail(dir.file("gone.jpg"), QSize(180, 130)).isNull());
}

}  // namespace
}  // namespace kobarun
