#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace kobarun {

// The short message at the bottom of the main window. One at a time: a new one replaces the old.
class SnackBar : public QFrame {
    Q_OBJECT

public:
    static constexpr int kDurationMs = 4000;

    explicit SnackBar(QWidget* parent);

    void showMessage(const QString& text, const QString& actionLabel = QString(), std::function<void()> action = {});
    void dismiss();
    QString text() const;
    QPushButton* actionButton() const { return action_; }
    QTimer* timer() const { return timer_; }
    // Keeps it at the bottom centre of the parent.
    void place();

private:
    QLabel* label_;
    QPushButton* action_;
    QTimer* timer_;
    std::function<void()> callback_;
};

}  // namespace kobarun
