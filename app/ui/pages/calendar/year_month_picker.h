#pragma once

#include <QDate>
#include <QWidget>

class QComboBox;
class QSpinBox;

namespace kobarun {

// Jumps to any month: a year field ("2025年", typed or stepped with the arrows and the mouse wheel) and a
// month list ("1月" … "12月"). Typing a year takes effect with Enter or on leaving the field.
class YearMonthPicker : public QWidget {
    Q_OBJECT

public:
    explicit YearMonthPicker(const QDate& month, QWidget* parent = nullptr);

    QSpinBox* yearField() const { return year_; }
    QComboBox* monthField() const { return month_; }
    QDate month() const;  // the first day of the month shown by the fields

Q_SIGNALS:
    // The user chose another month (its first day).
    void monthChosen(const QDate& first);

private:
    void choose();

    QDate shown_;
    QSpinBox* year_;
    QComboBox* month_;
};

}  // namespace kobarun
