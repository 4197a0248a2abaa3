#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kobarun {

// The header over the page body: the page title, the global search field (only when the width inside the
// padding is at least 650) and the import button (".tavekを取り込む" from 520, else "取り込む").
class HeaderBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;
    static constexpr int kPadding = 24;
    static constexpr int kSearchFrom = 650;
    static constexpr int kLongLabelFrom = 520;

    explicit HeaderBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return title_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* importButton() const { return import_; }
    int innerWidth() const { return width() - 2 * kPadding; }
    bool searchShown() const { return searchShown_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyWidth(int inner);

    QLabel* title_;
    QLineEdit* search_;
    QWidget* searchGap_;
    QPushButton* import_;
    bool searchShown_ = true;
};

}  // namespace kobarun
