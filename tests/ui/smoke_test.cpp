#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

// The widget test runner itself works headless.
TEST(UiRunner, CreatesAWidgetOffscreen) {
    QWidget w;
    w.resize(100, 80);
    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(QApplication::platformName(), "offscreen");
}
