#include <gtest/gtest.h>

#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include "ui/shell/application.h"

namespace kobarun {
namespace {

// The tests run on the program's application object, so what it set up at its start holds here.
TEST(Application, QtsOwnTextsAndFormatsAreJapanese) {
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "キャンセル");
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), "はい(&Y)");
    EXPECT_EQ(box.button(QDialogButtonBox::No)->text(), "いいえ(&N)");
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    EXPECT_EQ(QLocale().toString(QDate(2025, 6, 1), QStringLiteral("MMMM d日 dddd")), "6月 1日 日曜日");
}

// Qt's folder first, then a "translations" folder as deployment tools fill it (one merged qt_ja.qm);
// without either the program goes on in English buttons.
TEST(Application, QtTranslationIsLookedForInEachFolderAndMayBeMissing) {
    QTemporaryDir empty, deployed;
    ASSERT_TRUE(empty.isValid() && deployed.isValid());
    QTranslator none;
    EXPECT_FALSE(loadQtJapanese(none, {empty.path(), empty.path() + "/missing"}));
    EXPECT_TRUE(none.isEmpty());

    const QString installed = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ja.qm";
    ASSERT_TRUE(QFile::copy(installed, deployed.path() + "/qt_ja.qm")) << installed.toStdString();
    QTranslator found;
    EXPECT_TRUE(loadQtJapanese(found, {empty.path(), deployed.path()}));
    EXPECT_EQ(found.filePath(), deployed.path() + "/qt_ja.qm");
    EXPECT_EQ(found.translate("QPlatformTheme", "Cancel"), "キャンセル");
}

}  // namespace
}  // namespace kobarun
