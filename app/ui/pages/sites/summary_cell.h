#pragma once

#include <QString>
#include <functional>

#include "ui/widgets/tiles.h"

class QLabel;

namespace kobarun {

// One figure of the site summary: the label, the value (larger when emphasized, in the error colour as a
// warning) and, when it can be clicked, `actionLabel` as a link line.
class SummaryCell : public TileButton {
    Q_OBJECT

public:
    SummaryCell(const QString& label, const QString& value, const QString& actionLabel, bool emphasized, bool clickable,
                bool warning);
    QLabel* valueLabel() const { return value_; }
    bool isClickable() const { return isInteractive(); }

private:
    QLabel* value_;
};

SummaryCell* siteSummaryCell(const QString& label, const QString& value,
                             const QString& actionLabel = QStringLiteral("単価を設定する ›"), bool emphasized = false,
                             std::function<void()> onTap = {}, bool warning = false);

}  // namespace kobarun
