#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace kobarun {

class AppContext;

// Base of the ten page bodies. A page is made once (pages/page_registry.cpp) and then rebuilt from data:
// when it is shown, after each save while it is shown, and on AppContext::rebuild(). Pages not shown are
// not rebuilt on saves; they rebuild when shown again.
//
// Writing a page: override build() to return new content made from ctx().store.data and ctx().state
// (cards from widgets.h, buttons that call dialogs, …). The content is laid out inside the body padding
// (24) in a vertical scroll area whose position survives rebuilds; a page that fills the body by itself
// (a table with its own scroll bars) calls setScrolling(false) in its constructor.
//
//     class HistoryPage : public PageWidget {
//     public:
//         using PageWidget::PageWidget;
//     protected:
//         QWidget* build() override {
//             auto* column = new QWidget;  auto* layout = new QVBoxLayout(column);
//             layout->addWidget(card(QStringLiteral("操作履歴"), ...));
//             return column;
//         }
//     };
//
// The old content is deleted later, not at once, so a button of the old content may safely trigger the
// rebuild (a save from its click handler). Pages that override rebuild() must keep that rule.
class PageWidget : public QWidget {
    Q_OBJECT

public:
    explicit PageWidget(AppContext& ctx, QWidget* parent = nullptr);
    ~PageWidget() override;

    virtual void rebuild();
    // Replaces the content with a card telling that the page could not be shown (the shell calls it when
    // rebuild() throws).
    void showError(const QString& message);

    QWidget* content() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    // New content made from data; none gives an empty body.
    virtual QWidget* build();
    void setScrolling(bool on);
    // Replaces the content (the old one is deleted later). rebuild() calls it with build().
    void setContent(QWidget* content);
    AppContext& ctx() const { return ctx_; }

private:
    AppContext& ctx_;
    QVBoxLayout* layout_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    bool scrolling_ = true;
};

}  // namespace kobarun
