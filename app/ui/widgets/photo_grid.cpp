/*
 * Shows photos as a grid of tiles with thumbnails that load lazily. ThumbnailCache queues decode
 * requests, serves the newest first, decodes at most one per event-loop turn, and skips requests
 * whose wanted() check is now false. PhotoModel lists one row per photo reference and builds each
 * row's caption, description and file path on first use. PhotoGrid is an icon-mode QListView: it
 * sizes its columns from the viewport width, and its PhotoDelegate paints each tile and requests a
 * thumbnail for a tile in sight. The grid repaints whenever the cache reports that a file has
 * loaded.
 */
#include "ui/widgets/photo_grid.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include "core/model/models.h"
#include "core/storage/store.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tile_list.h"
#include "ui/widgets/tiles.h"

namespace kobarun {

namespace {

// The picture gets the tile height minus this many pixels.
constexpr int kCaptionArea = 76;  // caption and two description lines under the picture
// Costs are counted in kilobytes of decoded image (see loadNext), so the cache holds about 96 MiB
// of pixels.
constexpr int kCacheKilobytes = 96 * 1024;

}  // namespace

// ---- Thumbnails --------------------------------------------------------------------------------------------

ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent) { cache_.setMaxCost(kCacheKilobytes); }

// Empty names, cached files and failed files are ignored. The queue is served from its back, so
// moving a request to the back serves it next. A repeated request keeps its first side but takes
// the new wanted check.
void ThumbnailCache::request(const QString& file, int side, std::function<bool()> wanted) {
    if (file.isEmpty() || cache_.contains(file) || failed_.contains(file)) return;
    if (queued_.contains(file)) {
        // Asked again: it is in view now, so it moves to the front.
        const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Pending& p) { return p.file == file; });
        if (it != queue_.end()) {
            Pending p = std::move(*it);
            p.wanted = std::move(wanted);
            queue_.erase(it);
            queue_.push_back(std::move(p));
        }
    } else {
        queued_.insert(file);
        queue_.push_back({file, side, std::move(wanted)});
    }
    // scheduled_ keeps at most one pending loadNext timer at a time.
    if (!scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, &ThumbnailCache::loadNext);
    }
}

void ThumbnailCache::loadNext() {
    scheduled_ = false;
    // Pops the newest request. A request that is no longer wanted is dropped without decoding, and
    // the loop moves on to the next one. At most one file is decoded per call.
    while (!queue_.empty()) {
        Pending p = std::move(queue_.back());
        queue_.pop_back();
        queued_.remove(p.file);
        // A request without a wanted check is always loaded.
        if (p.wanted && !p.wanted()) continue;

        QImageReader reader(p.file);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Only large images are scaled down. For a 4000×3000 photo and side 480, the scaled size
        // is 640×480, which covers a 480 square in both directions.
        if (size.isValid() && (size.width() > p.side || size.height() > p.side))
            // JPEG decoders scale while decoding: far less work than decoding the whole photo.
            reader.setScaledSize(size.scaled(p.side, p.side, Qt::KeepAspectRatioByExpanding));
        const QImage image = reader.read();
        if (image.isNull()) {
            // A failed file is not queued again until forgetFailures. loaded is still emitted so
            // the view repaints and stops asking for it.
            failed_.insert(p.file);
        } else {
            auto* pixmap = new QPixmap(QPixmap::fromImage(image));
            // A 640×480 image at four bytes per pixel takes 1,228,800 bytes and costs 1200. The
            // cost is at least 1.
            const int cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
            cache_.insert(p.file, pixmap, cost);
        }
        Q_EMIT loaded(p.file);
        break;  // one per turn: the window keeps answering while the rest load
    }
    // Any requests still queued get another turn.
    if (!queue_.empty() && !scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, &ThumbnailCache::loadNext);
    }
}

// ---- Model -----------------------------------------------------------------------------------------------

PhotoModel::PhotoModel(const Store& store, QObject* parent) : QAbstractListModel(parent), store_(store) {
    // Rows follow stored order: each report, then each work block, then each photo in that block.
    for (const auto& r : store.data.reports)
        for (std::size_t w = 0; w < r->works.size(); ++w)
            for (std::size_t p = 0; p < r->works[w].photos.size(); ++p) entries_.push_back({r, int(w), int(p)});
    // One empty text slot per row, filled by texts() on first use.
    texts_.resize(entries_.size());
}

PhotoModel::PhotoModel(const Store& store, std::vector<PhotoRef> photos, QObject* parent)
    : QAbstractListModel(parent), store_(store), entries_(std::move(photos)) {
    texts_.resize(entries_.size());
}

int PhotoModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

// Builds a row's texts once and keeps them in the mutable texts_. The row must be in range; data()
// checks this before calling.
const PhotoModel::Texts& PhotoModel::texts(int row) const {
    std::unique_ptr<Texts>& slot = texts_[std::size_t(row)];
    if (!slot) {
        const Entry& e = entries_[std::size_t(row)];
        const Work& work = e.report->works[std::size_t(e.work)];
        const Photo& photo = work.photos[std::size_t(e.photo)];
        slot = std::make_unique<Texts>();
        slot->caption = e.report->worker + QLatin1Char(' ') + siteName(store_.data, work);
        slot->description = photo.description.trimmed();
        // If photoFile throws, file stays empty. The delegate then draws no picture and requests
        // no thumbnail.
        try {
            slot->file = store_.photoFile(photo);
        } catch (const std::exception&) {
            // A path outside the photo area shows no picture.
        }
    }
    return *slot;
}

// Invalid or out-of-range indexes and unknown roles yield an empty QVariant.
QVariant PhotoModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Texts& t = texts(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return t.caption;
        case DescriptionRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return t.description;
        case FileRole:
            return t.file;
        default:
            return {};
    }
}

// ---- Grid ------------------------------------------------------------------------------------------------

namespace {

class PhotoDelegate : public QStyledItemDelegate {
public:
    explicit PhotoDelegate(PhotoGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Every item is exactly one grid cell, which matches setUniformItemSizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return grid_->gridSize(); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ColorScheme& c = colors();
        const int side = grid_->tileSide();
        const QRect cell = option.rect;
        // The tile is centred horizontally in its cell and aligned to the cell's top. The extra
        // cell height below it is the row spacing.
        const QRect tile(cell.left() + (cell.width() - side) / 2, cell.top(), side, side);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);

        QPainterPath shape;
        // The half-pixel inset puts the 1-pixel border on pixel centres so it stays sharp.
        shape.addRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p->fillPath(shape, c.surface);

        // The picture fills the upper part, cropped to it.
        const QRect picture(tile.left(), tile.top(), tile.width(), std::max(0, tile.height() - kCaptionArea));
        p->save();
        p->setClipPath(shape);
        p->fillRect(picture, c.surfaceContainer);
        const QString file = index.data(PhotoModel::FileRole).toString();
        ThumbnailCache* thumbs = grid_->thumbnails();
        if (const QPixmap* pm = thumbs->find(file)) {
            // Crops the thumbnail to the picture's aspect and centres the crop. For a 228×152
            // picture and a 640×480 pixmap, the source is 640×426.7, starting 26.7 pixels down.
            const QSizeF source = QSizeF(picture.size()).scaled(pm->size(), Qt::KeepAspectRatio);
            const QRectF from((pm->width() - source.width()) / 2, (pm->height() - source.height()) / 2, source.width(),
                              source.height());
            p->drawPixmap(QRectF(picture), *pm, from);
        } else if (!file.isEmpty() && !thumbs->failed(file)) {
            QPointer<PhotoGrid> grid(grid_);
            const QPersistentModelIndex wanted(index);
            // The decode size uses maxTile rather than the current tile, so one thumbnail serves
            // any column count. At ratio 1.5 and 240 pixels, the side is 360.
            const int device = int(std::ceil(grid_->maxTile() * grid_->devicePixelRatioF()));
            // In sight: a grid that grows inside a scrolling body has all its tiles in its viewport.
            thumbs->request(file, device, [grid, wanted] {
                return grid && wanted.isValid() &&
                       grid->viewport()->visibleRegion().intersects(grid->visualRect(wanted));
            });
        }
        p->restore();

        // Caption, then the description on at most two lines.
        const int textLeft = tile.left() + 12;
        const int width = tile.width() - 24;
        // Text starts 8 pixels below the last picture row.
        int y = picture.bottom() + 1 + 8;
        const QFont captionFont = uiFont(14, true);
        p->setFont(captionFont);
        p->setPen(c.onSurface);
        p->drawText(
            QRect(textLeft, y, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(captionFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        y += 22;
        const QString description = index.data(PhotoModel::DescriptionRole).toString();
        if (!description.isEmpty()) {
            const QFont font = uiFont(13);
            p->setFont(font);
            p->setPen(c.onSurfaceVariant);
            for (const QString& line : wrappedLines(description, font, width, 2)) {
                p->drawText(QRect(textLeft, y, width, 19), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += 19;
            }
        }

        const bool hovered = option.state & QStyle::State_MouseOver;
        // The focus ring shows only on the current tile, and only while the grid has focus.
        // Otherwise hovering chooses the darker outline.
        const bool focused = grid_->hasFocus() && grid_->currentIndex() == index;
        p->setBrush(Qt::NoBrush);
        p->setPen(focused ? QPen(c.primary, 2) : QPen(hovered ? c.outline : c.outlineVariant, 1));
        p->drawPath(shape);
        p->restore();
    }

private:
    PhotoGrid* grid_;
};

}  // namespace

// Delegates to the model constructor with a new model that lists every photo of the store.
PhotoGrid::PhotoGrid(const Store& store, ThumbnailCache* thumbnails, QWidget* parent)
    : PhotoGrid(new PhotoModel(store), thumbnails, parent) {}

PhotoGrid::PhotoGrid(PhotoModel* model, ThumbnailCache* thumbnails, QWidget* parent)
    : QListView(parent), model_(model), thumbnails_(thumbnails) {
    // Parenting the model to the grid ties the model's lifetime to the grid.
    model_->setParent(this);
    setObjectName(QStringLiteral("photoGrid"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setPlainItemView(this, 40);
    // Always there, so that a bar appearing never changes the width and with it the columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setItemDelegate(new PhotoDelegate(this));
    setModel(model_);
    viewport()->setCursor(Qt::PointingHandCursor);
    // Making the first tile current lets Enter or Space choose it before any click.
    if (model_->rowCount() > 0) setCurrentIndex(model_->index(0));
    layoutTiles();
    // Any loaded file repaints the whole viewport. Tiles that are not visible cost nothing to
    // repaint.
    connect(thumbnails_, &ThumbnailCache::loaded, this, [this] { viewport()->update(); });
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { Q_EMIT photoChosen(model_->report(index.row())); });
}

PhotoGrid::Layout PhotoGrid::layoutFor(int width) const {
    width = std::max(1, width);
    // Columns are the width divided by maxTile plus spacing, rounded up, so tiles never exceed
    // maxTile. For width 1000, maxTile 240 and spacing 12, that gives 4 columns, cell 249 and tile
    // 237.
    const int columns = std::max(1, (width + maxTile_ + kSpacing - 1) / (maxTile_ + kSpacing));
    // QListView wraps an item that ends exactly at the right edge: keep the row a pixel short of it.
    const int cell = (width - 1) / columns;
    // Tiles never go below 40 pixels, even when the cells are narrower.
    return {columns, cell, std::max(40, cell - kSpacing)};
}

void PhotoGrid::layoutTiles() {
    const Layout l = layoutFor(viewport()->width());
    columns_ = l.columns;
    tile_ = l.tile;
    // A cell is one column wide and one tile plus the spacing tall.
    const QSize grid(l.cell, tile_ + kSpacing);
    if (gridSize() != grid) {
        setGridSize(grid);
        // In grow mode the height depends on the tile size, so the layout must be asked again.
        if (grows_) updateGeometry();
    }
}

void PhotoGrid::setMaxTile(int side) {
    // Values below 40 are raised to 40.
    maxTile_ = std::max(40, side);
    layoutTiles();
    updateGeometry();
}

void PhotoGrid::setGrowsToContent(bool on) {
    grows_ = on;
    // In grow mode there is no scroll bar, and the vertical policy becomes preferred with
    // height-for-width. The enclosing scroll area then gives the grid its full height.
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    QSizePolicy policy(QSizePolicy::Expanding, on ? QSizePolicy::Preferred : QSizePolicy::Expanding);
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    layoutTiles();
    updateGeometry();
}

int PhotoGrid::heightForWidth(int width) const {
    // Columns are computed for the width inside the frame. Rows round up: 10 photos in 4 columns
    // give 3 rows, so with a 237 tile the content is 3×249 = 747 pixels plus the frame. An empty
    // model gives only the frame.
    const Layout l = layoutFor(width - 2 * frameWidth());
    const int rows = (model_->rowCount() + l.columns - 1) / l.columns;
    return rows * (l.tile + kSpacing) + 2 * frameWidth();
}

QSize PhotoGrid::sizeHint() const {
    if (!grows_) return QListView::sizeHint();
    // The width of four full tiles.
    const int width = 4 * (maxTile_ + kSpacing);
    return {width, heightForWidth(width)};
}

void PhotoGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The base resize runs first so that the viewport width is current when the layout is
    // computed.
    layoutTiles();
}

void PhotoGrid::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        Q_EMIT photoChosen(model_->report(current.row()));
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace kobarun
