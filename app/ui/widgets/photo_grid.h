#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kobarun {

class Store;
struct Report;

// Photo files decoded small, one per event-loop turn and only while someone still wants them (a tile in
// view), so that a grid over thousands of photos opens at once and scrolls smoothly.
class ThumbnailCache : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailCache(QObject* parent = nullptr);

    // The picture of `file`, or none while it is not loaded (or could not be read: see failed()).
    const QPixmap* find(const QString& file) const { return cache_.object(file); }
    bool failed(const QString& file) const { return failed_.contains(file); }
    // Asks for `file` decoded so that it covers a square of `side` device pixels. `wanted` is asked again
    // just before decoding; requests nobody wants any more are dropped. Newer requests go first.
    void request(const QString& file, int side, std::function<bool()> wanted);
    // Files that could not be read are tried again on the next request (after a restore, say).
    void forgetFailures() { failed_.clear(); }
    bool idle() const { return queue_.empty(); }

Q_SIGNALS:
    void loaded(const QString& file);

private:
    struct Pending {
        QString file;
        int side;
        std::function<bool()> wanted;
    };
    void loadNext();

    QCache<QString, QPixmap> cache_;
    QSet<QString> failed_;
    QSet<QString> queued_;
    std::vector<Pending> queue_;
    bool scheduled_ = false;
};

// One photo of a report: photo `photo` of block `work`.
struct PhotoRef {
    std::shared_ptr<Report> report;
    int work;
    int photo;
};

// One tile per photo: of every block of every report in stored order, or of the photos given.
class PhotoModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { DescriptionRole = Qt::UserRole + 1, FileRole };

    PhotoModel(const Store& store, QObject* parent = nullptr);
    PhotoModel(const Store& store, std::vector<PhotoRef> photos, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const std::shared_ptr<Report>& report(int row) const { return entries_[std::size_t(row)].report; }

private:
    using Entry = PhotoRef;
    struct Texts {
        QString caption;
        QString description;
        QString file;  // empty when the path cannot be resolved
    };
    const Texts& texts(int row) const;

    const Store& store_;
    std::vector<Entry> entries_;
    mutable std::vector<std::unique_ptr<Texts>> texts_;
};

// Square tiles, as many columns as fit with each tile at most maxTile() wide (kMaxTile unless set).
// Clicking a tile, or Enter or Space on the current one, emits photoChosen.
class PhotoGrid : public QListView {
    Q_OBJECT

public:
    static constexpr int kMaxTile = 240;
    static constexpr int kSpacing = 12;

    // Every photo of the store.
    PhotoGrid(const Store& store, ThumbnailCache* thumbnails, QWidget* parent = nullptr);
    // The photos of `model`, which the grid takes.
    PhotoGrid(PhotoModel* model, ThumbnailCache* thumbnails, QWidget* parent = nullptr);
    PhotoModel* photoModel() const { return model_; }
    ThumbnailCache* thumbnails() const { return thumbnails_; }
    int tileSide() const { return tile_; }
    int columns() const { return columns_; }
    int maxTile() const { return maxTile_; }
    void setMaxTile(int side);
    // Takes the height of all its rows instead of scrolling, for a grid inside a scrolling body (only the
    // tiles in sight are painted and loaded all the same).
    void setGrowsToContent(bool on);

    bool hasHeightForWidth() const override { return grows_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void photoChosen(const std::shared_ptr<Report>& report);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout {
        int columns;
        int cell;  // width of a column
        int tile;
    };
    Layout layoutFor(int width) const;
    void layoutTiles();

    PhotoModel* model_;
    ThumbnailCache* thumbnails_;
    int maxTile_ = kMaxTile;
    int tile_ = kMaxTile;
    int columns_ = 1;
    bool grows_ = false;
};

}  // namespace kobarun
