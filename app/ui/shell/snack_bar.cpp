/*
 * A single reusable message bar. showMessage fills the label and the optional action, places the
 * bar at the bottom centre of its parent and starts a one-shot timer. dismiss runs when the timer
 * fires or after the action; it stops the timer, drops the callback and hides the bar. Calling
 * showMessage while a message is shown restarts the timer and replaces the callback.
 */
#include "ui/shell/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

SnackBar::SnackBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme& c = colors();
    setStyleSheet(QStringLiteral("QFrame#snackBar { background: %1; border-radius: 8px; }"
                                 "QPushButton { color: %2; background: transparent; border: none; padding: 0 12px; }"
                                 "QPushButton:hover { background: rgba(255,255,255,0.08); }")
                      .arg(c.inverseSurface.name(), c.inversePrimary.name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(8);
    label_ = makeLabel(QString(), 14, false, c.inverseOnSurface, true);
    label_->setObjectName(QStringLiteral("snackBarText"));
    label_->setMinimumHeight(32);
    layout->addWidget(label_, 1);
    action_ = new QPushButton(this);
    action_->setCursor(Qt::PointingHandCursor);
    action_->hide();
    layout->addWidget(action_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kDurationMs);
    connect(timer_, &QTimer::timeout, this, &SnackBar::dismiss);
    connect(action_, &QPushButton::clicked, this, [this] {
        // The callback is taken out first because dismiss clears callback_. Running it afterwards
        // lets the callback show a new message without that message being hidden again.
        auto callback = std::move(callback_);
        dismiss();
        if (callback) callback();
    });
    hide();
}

void SnackBar::showMessage(const QString& text, const QString& actionLabel, std::function<void()> action) {
    label_->setText(text);
    callback_ = std::move(action);
    action_->setText(actionLabel);
    action_->setVisible(!actionLabel.isEmpty());
    place();
    show();
    raise();
    timer_->start();
}

void SnackBar::dismiss() {
    timer_->stop();
    callback_ = nullptr;
    hide();
}

QString SnackBar::text() const { return label_->text(); }

void SnackBar::place() {
    QWidget* p = parentWidget();
    if (!p) return;
    const int margin = 24;
    // The width cap is 640 or the parent width less both margins, whichever is smaller, but never
    // under 200. A 1000 px parent gives 640; a 300 px parent gives 252.
    const int maxWidth = std::max(200, std::min(640, p->width() - 2 * margin));
    int wanted = QFontMetrics(label_->font()).horizontalAdvance(label_->text()) + 16 + 8 + 8;
    if (action_->isVisibleTo(this)) wanted += action_->sizeHint().width() + 8;
    // The wanted width is the text width plus padding, raised to at least 344, or to the whole cap
    // when the cap is smaller. Wanting 132 under a 640 cap gives 344.
    const int w = std::clamp(wanted, std::min(344, maxWidth), maxWidth);
    setFixedWidth(w);
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setFixedHeight(std::max(48, h));
    move((p->width() - width()) / 2, p->height() - height() - margin);
}

}  // namespace kobarun
