/*
 * Builds a year spin box and a month list from the given month (kept as its first day) and emits
 * monthChosen when either field settles on a valid month other than the one last reported; shown_
 * holds that month, so repeating a choice emits nothing.
 */
#include "ui/pages/calendar/year_month_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <algorithm>

namespace kobarun {

YearMonthPicker::YearMonthPicker(const QDate& month, QWidget* parent)
    : QWidget(parent), shown_(month.year(), month.month(), 1) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    year_ = new QSpinBox;
    year_->setObjectName(QStringLiteral("calendarYear"));
    year_->setAccessibleName(QStringLiteral("年"));
    year_->setSuffix(QStringLiteral("年"));
    // Wide enough for any year anyone will look for; the month shown always fits.
    year_->setRange(std::min(1900, shown_.year()), std::max(2999, shown_.year()));
    year_->setValue(shown_.year());
    year_->setKeyboardTracking(false);  // "2" of "2024" is no year to jump to
    year_->setMinimumWidth(96);
    row->addWidget(year_);

    month_ = new QComboBox;
    month_->setObjectName(QStringLiteral("calendarMonth"));
    month_->setAccessibleName(QStringLiteral("月"));
    for (int m = 1; m <= 12; ++m) month_->addItem(QStringLiteral("%1月").arg(m), m);
    month_->setCurrentIndex(shown_.month() - 1);
    month_->setMaxVisibleItems(12);
    row->addWidget(month_);

    month_->ensurePolished();
    year_->setMinimumHeight(month_->sizeHint().height());  // as tall as the drop-downs beside it

    // Connected only after the fields are filled, so building the picker emits nothing.
    connect(year_, &QSpinBox::valueChanged, this, &YearMonthPicker::choose);
    // activated, unlike currentIndexChanged, fires only for the user's pick, not for
    // setCurrentIndex.
    connect(month_, &QComboBox::activated, this, &YearMonthPicker::choose);
}

// Index 3 is "4月", so +1 gives April; an index of -1 yields month 0, an invalid date.
QDate YearMonthPicker::month() const { return QDate(year_->value(), month_->currentIndex() + 1, 1); }

void YearMonthPicker::choose() {
    const QDate chosen = month();
    // Example: April 2024 shown, year stepped to 2025 gives 2025-04-01, which differs and is
    // emitted.
    if (!chosen.isValid() || chosen == shown_) return;
    shown_ = chosen;
    Q_EMIT monthChosen(chosen);
}

}  // namespace kobarun
