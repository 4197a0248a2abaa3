/*
 * Builds the fixed-height header row and adapts it to its width. The title takes the spare width,
 * followed by a 240-pixel search field, a 10-pixel gap and the import button. On every resize,
 * applyWidth checks the width inside the padding against two thresholds. It hides or shows the
 * search field and its gap together, and picks the long or short import label. paintEvent adds a
 * one-pixel outline along the bottom edge.
 */
#include "ui/shell/header_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "ui/widgets/icons.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors().surface);
    setPalette(pal);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, 0, kPadding, 0);
    layout->setSpacing(0);

    title_ = makeLabel(QString(), 22, true, colors().onSurface);
    title_->setObjectName(QStringLiteral("pageTitle"));
    // A long title must not push the controls out of the header.
    title_->setMinimumWidth(0);
    // The Ignored policy lets the layout shrink the title below its text width. Stretch 1 gives it
    // whatever the fixed-width controls leave.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(title_, 1);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("globalSearch"));
    search_->setFixedWidth(240);
    search_->setPlaceholderText(QStringLiteral("全体を検索"));
    search_->addAction(icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(QStringLiteral("全体を検索"));
    layout->addWidget(search_);

    searchGap_ = new QWidget;
    searchGap_->setFixedWidth(10);
    layout->addWidget(searchGap_);

    import_ = makeButton(QStringLiteral(".tavekを取り込む"), ButtonKind::filled, QStringLiteral("upload_file"));
    import_->setObjectName(QStringLiteral("importButton"));
    layout->addWidget(import_);
}

void HeaderBar::setTitle(const QString& title) { title_->setText(title); }

void HeaderBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(innerWidth());
}

void HeaderBar::applyWidth(int inner) {
    // For example, a width of 600 gives inner 552. The search field is hidden (552 < 650), but the
    // long label stays (552 ≥ 520).
    const bool showSearch = inner >= kSearchFrom;
    // searchShown_ starts true, matching the fields' initial visibility. Visibility is only
    // touched when the state actually flips.
    if (showSearch != searchShown_) {
        searchShown_ = showSearch;
        search_->setVisible(showSearch);
        searchGap_->setVisible(showSearch);
    }
    const QString label = inner >= kLongLabelFrom ? QStringLiteral(".tavekを取り込む") : QStringLiteral("取り込む");
    if (import_->text() != label) import_->setText(label);
}

void HeaderBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(colors().outlineVariant);
    // Drawn at height() - 1 so the line falls on the widget's last pixel row rather than outside
    // it.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace kobarun
