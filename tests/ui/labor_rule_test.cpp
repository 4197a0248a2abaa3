#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest/QTest>

#include "core/model/models.h"
#include "dialog_driver.h"
#include "page_helpers.h"
#include "people_test_support.h"
#include "support/record_builders.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"
#include "ui/pages/operations.h"
#include "ui/pages/reports/attendance_view.h"
#include "ui/pages/settings/labor_rule_settings.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

using testing::FixedClock;
using testing::onPage;
using testing::ShellFixture;

const QString kStandard =
    QStringLiteral("人工＝作業時間÷8時間、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）");
const QString kQuarters =
    QStringLiteral("人工＝明細ごとに作業時間÷8時間を0.25人工単位で四捨五入、人工代＝人工×単価（円未満四捨五入）");

// 山田 (¥18,000) today: 7 h 30 min at 本町 with 佐藤 of 丸山建設 (¥20,000) for 6 h 40 min.
void fill(Data& data, const QDate& today) {
    auto yamada = testing::addEmployee(data, QStringLiteral("山田"), 18000);
    auto company = testing::addCompany(data, QStringLiteral("丸山建設"));
    auto sato = testing::addSupport(data, QStringLiteral("佐藤"), company, 20000);
    auto r = testing::addReport(data, yamada->id, DateTime::localDate(today).addMicroseconds(8LL * 3600 * 1000000),
                                {testing::workBlock(450, {testing::supportEntry(sato, 400, 20000)})}, 18000);
    r->worker = QStringLiteral("山田");
}

QString ruleNote(QWidget* root) {
    auto* l = root ? root->findChild<QLabel*>(QStringLiteral("laborRuleNote")) : nullptr;
    return l ? l->text() : QString();
}

// The home page's man-day figures as "label=value".
QStringList manDayFigures(ShellFixture& f) {
    return testing::homeFigures(f).filter(QRegularExpression(QStringLiteral("^[^=]*人工=")));
}

// Chooses a rule in the dialog of the settings page (none: the standard rule) and presses `button`; the
// preview shown once the choice is made.
QString chooseRule(ShellFixture& f, std::optional<LaborRounding> rounding, const char* button = "保存") {
    f.ctx->switchPage(settingsPage, false);
    TileList* rows = testing::tileLists(testing::pageContent(f)).value(1);
    EXPECT_TRUE(rows);
    if (!rows) return {};
    QString preview;
    EXPECT_TRUE(testing::withModal([&] { testing::clickRow(rows, 0); },
                                   [&](QWidget* d) {
                                       EXPECT_EQ(d->windowTitle(), "人工と人工代の計算");
                                       auto* standard =
                                           d->findChild<QRadioButton*>(QStringLiteral("laborRuleStandard"));
                                       auto* rounded = d->findChild<QRadioButton*>(QStringLiteral("laborRuleRounded"));
                                       auto* unit = d->findChild<QComboBox*>(QStringLiteral("laborRuleUnit"));
                                       auto* direction = d->findChild<QComboBox*>(QStringLiteral("laborRuleDirection"));
                                       ASSERT_TRUE(standard && rounded && unit && direction);
                                       (rounding ? rounded : standard)->click();
                                       EXPECT_EQ(unit->isEnabled(), rounding.has_value());
                                       if (rounding) {
                                           unit->setCurrentIndex(unit->findData(rounding->unit));
                                           direction->setCurrentIndex(direction->findData(int(rounding->direction)));
                                       }
                                       preview = d->findChild<QLabel*>(QStringLiteral("laborRulePreview"))->text();
                                       testing::clickButton(d, QString::fromUtf8(button));
                                   }));
    return preview;
}

TEST(LaborRuleSettings, TheControlSetsTheRuleInOneChangeAndEveryPageFollows) {
    const DateTime now = DateTime::local(2025, 6, 10, 15);
    FixedClock clock(now);
    ShellFixture f({}, {}, onPage(homePage));
    fill(f.store.data, now.date());
    f.ctx->rebuild();

    // The standard rule: 0.9375 man-days shown with one decimal, ¥16,875, and the line that says why.
    EXPECT_EQ(manDayFigures(f), (QStringList{"本日の人工=0.94人工", "今月の累計人工=0.94人工"}));
    EXPECT_EQ(ruleNote(testing::pageContent(f)), kStandard);

    // The settings page: its own section, saying the rule in force.
    f.ctx->switchPage(settingsPage, false);
    TileList* section = testing::tileLists(testing::pageContent(f)).value(1);
    ASSERT_TRUE(section);
    EXPECT_EQ(testing::titles(section), QStringList{"人工と人工代の計算"});
    EXPECT_EQ(testing::subtitles(section), QStringList{"分単位で計算（標準）\n" + kStandard});

    // Cancelling changes nothing; saving the rule in force writes no history line.
    const auto history = f.store.data.audit.size();
    chooseRule(f, LaborRounding{25, LaborRoundingDirection::nearest}, "キャンセル");
    chooseRule(f, std::nullopt);
    EXPECT_FALSE(f.store.data.laborRounding);
    EXPECT_EQ(f.store.data.audit.size(), history);

    // 0.25 man-days, to the nearest: the preview prices the example by it, the change is saved with one line.
    const QString preview = chooseRule(f, LaborRounding{25, LaborRoundingDirection::nearest});
    EXPECT_EQ(preview, kQuarters + QStringLiteral("\n例：作業時間 7時間30分・単価 ¥18,000 → 1.00人工・¥18,000"));
    EXPECT_EQ(f.store.data.laborRounding, (LaborRounding{25, LaborRoundingDirection::nearest}));
    ASSERT_EQ(f.store.data.audit.size(), history + 1);
    EXPECT_EQ(f.store.data.audit.back()->action, "会社設定変更");
    EXPECT_EQ(f.store.data.audit.back()->target, "人工と人工代の計算");
    EXPECT_EQ(f.store.data.audit.back()->note, "分単位で計算（標準） → 0.25人工単位で四捨五入");
    EXPECT_EQ(Store::storedData(f.store.root()).laborRounding, f.store.data.laborRounding) << "saved";
    EXPECT_EQ(testing::subtitles(testing::tileLists(testing::pageContent(f)).value(1)),
              QStringList{"0.25人工単位で四捨五入\n" + kQuarters});

    // Home: 0.9375 → 1.00 man-day at ¥18,000, in two decimals.
    f.ctx->switchPage(homePage, false);
    EXPECT_EQ(manDayFigures(f), (QStringList{"本日の人工=1.00人工", "今月の累計人工=1.00人工"}));
    EXPECT_EQ(ruleNote(testing::pageContent(f)), kQuarters);
    // The month with 佐藤 (0.8333 → 0.75 man-days at ¥20,000) is the 出面表's total.
    EXPECT_EQ(testing::homeFigures(f).mid(5),
              (QStringList{"今月の人工代=¥18,000", "同行者を含む（出面表）=1.75人工 / ¥33,000"}));

    // The people page: the company of supports counts 0.8333 → 0.75 man-days at ¥20,000, and says why.
    f.ctx->switchPage(employeesPage, false);
    MasterRow* company = testing::rowTitled(testing::pageContent(f), QStringLiteral("丸山建設"));
    ASSERT_TRUE(company);
    EXPECT_TRUE(company->subtitle().endsWith(QStringLiteral("0.75人工　人工代 ¥15,000")))
        << company->subtitle().toStdString();
    EXPECT_EQ(ruleNote(testing::pageContent(f)), kQuarters);

    // Back to the standard rule: the history says so.
    chooseRule(f, std::nullopt);
    EXPECT_FALSE(f.store.data.laborRounding);
    EXPECT_EQ(f.store.data.audit.back()->note, "0.25人工単位で四捨五入 → 分単位で計算（標準）");
    f.ctx->switchPage(employeesPage, false);
    company = testing::rowTitled(testing::pageContent(f), QStringLiteral("丸山建設"));
    ASSERT_TRUE(company);
    EXPECT_TRUE(company->subtitle().endsWith(QStringLiteral("0.83人工　人工代 ¥16,667")))
        << company->subtitle().toStdString();
    EXPECT_EQ(ruleNote(testing::pageContent(f)), kStandard);
}

TEST(LaborRuleSettings, TheLedgerTheSiteAndTheDrillDownsShowTheRuleAndTheMinutes) {
    const DateTime now = DateTime::local(2025, 6, 10, 15);
    FixedClock clock(now);
    ShellState state = onPage(ledgerPage);
    state.ledgerView = LedgerView::attendance;
    ShellFixture f({}, {}, state);
    fill(f.store.data, now.date());
    auto site = testing::addSite(f.store.data, QStringLiteral("本町ビル"));
    f.store.data.reports[0]->works[0].siteId = site->id;
    f.store.data.laborRounding = LaborRounding{10, LaborRoundingDirection::up};
    f.ctx->rebuild();

    // 出面表: 0.9375 → 1.0 and 0.8333 → 0.9; the line under the filters says so.
    const QString tenths =
        QStringLiteral("人工＝明細ごとに作業時間÷8時間を0.1人工単位で切り上げ、人工代＝人工×単価（円未満四捨五入）");
    EXPECT_EQ(ruleNote(testing::pageContent(f)), tenths);
    auto* grid = testing::pageContent(f)->findChild<AttendanceGrid*>();
    ASSERT_TRUE(grid);
    auto* m = qobject_cast<AttendanceModel*>(grid->model());
    const int day = now.date().day() - 1;
    EXPECT_EQ(m->index(0, day).data().toString(), "1.00");
    EXPECT_EQ(m->index(2, day).data().toString(), "0.90");
    EXPECT_EQ(m->index(m->rowCount() - 2, day).data().toString(), "1.90");
    EXPECT_EQ(m->index(m->rowCount() - 2, m->columnCount() - 1).data().toString(), "¥36,000");
    // The cell's entry: its man-days beside its time, so that ¥18,000 = 1.0 × ¥18,000 can be redone.
    QStringList subtitles;
    testing::DialogDriver dialogs;
    testing::answerNextModal([&](QWidget* d) {
        subtitles = testing::subtitles(testing::tileLists(d).value(0));
        testing::clickButton(d, "閉じる");
    });
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(m->index(0, day)).center());
    EXPECT_TRUE(testing::waitUntil([&] { return !subtitles.isEmpty(); }));
    EXPECT_EQ(subtitles, QStringList{"本町ビル\n人工 1.00（7時間30分）　適用単価 ¥18,000　人工代 ¥18,000"});

    // The report list: the rule line under the range, man-days by the rule.
    f.ctx->state.ledgerView = LedgerView::reports;
    f.ctx->rebuild();
    EXPECT_EQ(ruleNote(testing::pageContent(f)), tenths);
    EXPECT_TRUE(testing::subtitles(testing::tileLists(testing::pageContent(f)).value(0))
                    .value(0)
                    .endsWith(QStringLiteral("1.00人工")));

    // The site detail: figures, the line, and the time beside each row's man-days.
    bool shown = false;
    testing::answerNextModal([&](QWidget* d) {
        EXPECT_EQ(ruleNote(d), tenths);
        auto* table = d->findChild<QTableView*>(QStringLiteral("siteReportTable"));
        ASSERT_TRUE(table);
        QStringList row;
        for (int c = 0; c < table->model()->columnCount(); ++c) row << table->model()->index(0, c).data().toString();
        EXPECT_EQ(row.mid(3), (QStringList{"7時間30分", "1.00", "¥18,000"}));
        EXPECT_TRUE(testing::findLabel(d, "1.90"));
        EXPECT_TRUE(testing::findLabel(d, "¥36,000"));
        shown = true;
        testing::clickButton(d, "閉じる");
    });
    siteDetail(*f.ctx, site);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(", ").toStdString();
}

}  // namespace
}  // namespace kobarun
