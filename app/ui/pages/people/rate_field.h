#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kobarun {

class Dialog;

// The 1人工単価 field of the people dialogs.

// The largest rate the dialogs take, in whole yen per man-day.
constexpr std::int64_t kMaxRate = 9'999'999;
// What the rate field holds: nothing (no rate), a whole number from 0 to kMaxRate, or text that is refused.
struct RateText {
    bool valid = true;
    std::optional<std::int64_t> rate;
};
// The rate field's text read as a whole decimal number (surrounding blanks ignored, optional sign;
// full-width digits and signs as typed with the Japanese input method count as their ASCII forms).
RateText readRate(const QString& text);
// Lets `save` close `dialog` with `result` only while the rate field holds a rate or nothing; otherwise a
// message under the field says what it takes, and the dialog stays open with the text selected.
void acceptOnlyRates(Dialog* dialog, QPushButton* save, int result, QLineEdit* rateField);
// A field for 1人工単価 that takes digits only (and a sign), prefilled with the rate.
QLineEdit* rateField(const std::optional<std::int64_t>& rate);

}  // namespace kobarun
