#include "ui/shell/page_widget.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {
constexpr int kBodyPadding = 24;
}

PageWidget::PageWidget(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setScrolling(true);
}

PageWidget::~PageWidget() = default;

QWidget* PageWidget::build() { return nullptr; }

void PageWidget::rebuild() { setContent(build()); }

void PageWidget::showError(const QString& message) {
    setContent(card(QStringLiteral("このページを表示できません"), makeLabel(message, 14, false, colors().error, true)));
}

void PageWidget::setScrolling(bool on) {
    if (on == scrolling_ && (scroll_ != nullptr) == on) return;
    scrolling_ = on;
    QWidget* current = content_;
    content_ = nullptr;
    if (scroll_) {
        scroll_->hide();
        scroll_->deleteLater();
        scroll_ = nullptr;
    }
    if (on) {
        scroll_ = kobarun::scrollArea(nullptr);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->addWidget(scroll_);
    } else {
        layout_->setContentsMargins(kBodyPadding, kBodyPadding, kBodyPadding, kBodyPadding);
    }
    if (current) setContent(current);
}

void PageWidget::setContent(QWidget* content) {
    QWidget* old = content_;
    content_ = content;
    if (scroll_) {
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int position = bar->value();
        auto* padded = new QWidget;
        auto* column = new QVBoxLayout(padded);
        column->setContentsMargins(kBodyPadding, kBodyPadding, kBodyPadding, kBodyPadding);
        column->setSpacing(0);
        if (content) column->addWidget(content);
        column->addStretch(1);
        QWidget* oldPadded = scroll_->takeWidget();
        scroll_->setWidget(padded);
        padded->setObjectName(QStringLiteral("scrollContent"));
        padded->setAutoFillBackground(false);
        if (oldPadded) {
            // The old content goes with its padding widget.
            if (old && old->parent() == oldPadded) old = nullptr;
            oldPadded->hide();
            oldPadded->deleteLater();
        }
        // The new content has its height only once laid out.
        bar->setValue(position);
        QPointer<QScrollBar> guard(bar);
        QMetaObject::invokeMethod(
            bar,
            [guard, position] {
                if (guard) guard->setValue(position);
            },
            Qt::QueuedConnection);
    } else if (content) {
        // A layout shows a new child only on the next turn of the event loop; show it now, with its page,
        // and the old one gone first so that the window never has to make room for both.
        if (old) old->hide();
        layout_->addWidget(content);
        content->show();
    }
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

}  // namespace kobarun
