#pragma once

#include <QString>

#include "ui/shell/page_widget.h"

class QFrame;

namespace kobarun {

class AppContext;

// ホーム, 写真, 確認が必要 and 操作履歴: views of the stored data. Only the issues page changes data.

// One figure card of the home page: `label` over `value`, and below it, when given, a small `caption` that
// says what the figure counts.
QFrame* metric(const QString& label, const QString& value, const QString& caption = QString(), int width = 220);

class HomePage : public PageWidget {
    Q_OBJECT

public:
    using PageWidget::PageWidget;

protected:
    QWidget* build() override;
};

class IssuesPage : public PageWidget {
    Q_OBJECT

public:
    explicit IssuesPage(AppContext& ctx, QWidget* parent = nullptr);

protected:
    QWidget* build() override;
};

class HistoryPage : public PageWidget {
    Q_OBJECT

public:
    explicit HistoryPage(AppContext& ctx, QWidget* parent = nullptr);

protected:
    QWidget* build() override;
};

class ThumbnailCache;

// A grid of every photo of every report, in stored order; a tile opens its report.
class PhotosPage : public PageWidget {
    Q_OBJECT

public:
    explicit PhotosPage(AppContext& ctx, QWidget* parent = nullptr);
    ~PhotosPage() override;

    ThumbnailCache* thumbnails() const { return thumbnails_; }

protected:
    QWidget* build() override;

private:
    // Outlives the rebuilds, so that pictures already decoded are not decoded again after each save.
    ThumbnailCache* thumbnails_;
};

}  // namespace kobarun
