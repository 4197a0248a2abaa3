/*
 * Main window: the rail on the left, and a content area holding the header and a stacked page
 * body. Floating overlays (search panel, drop veil, saving and backup notices) are unlaid-out
 * children of the content area, positioned by placeOverlays. Every page change goes through
 * ctx_.state.page and rebuild(), which makes pages lazily with pageFactory_, keeps them in pages_
 * and rebuilds the current one. Each store save also calls rebuild(). The search text lives in
 * ctx_.state.searchText and drives refreshSearchPanel. An application-wide event filter handles
 * shortcuts, drags, file-open events and the first exposed frame, which releases queued
 * afterFirstFrame callbacks.
 */
#include "ui/shell/shell.h"

#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "core/model/errors.h"
#include "core/storage/background_backup.h"
#include "core/storage/store.h"
#include "ui/pages/page_registry.h"
#include "ui/shell/app_context.h"
#include "ui/shell/header_bar.h"
#include "ui/shell/navigation_rail.h"
#include "ui/shell/page_widget.h"
#include "ui/shell/snack_bar.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Search panel placement in the content area: 64 from the top, 24 from the right, 520 wide,
// leaving at least 24 below.
constexpr int kPanelTop = 64;
constexpr int kPanelRight = 24;
constexpr int kPanelWidth = 520;
constexpr int kPanelBottom = 24;

// Paths of the local files in a drag, in the order given; empty when it carries none.
QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    // Null data or data without URLs yields an empty list. Non-local URLs are dropped, so a drag
    // of only web links also counts as empty.
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    return paths;
}

void fill(QWidget* w, const QColor& color) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

}  // namespace

// An empty factory or builder falls back to createPage or createSearchPanel, so both are always
// callable.
Shell::Shell(AppContext& ctx, PageFactory pages, SearchPanelBuilder searchPanel, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      pageFactory_(pages ? std::move(pages) : PageFactory(&createPage)),
      searchPanelBuilder_(searchPanel ? std::move(searchPanel) : SearchPanelBuilder(&createSearchPanel)) {
    // Registered before the rebuild() at the end of the constructor builds the first page.
    ctx_.attachShell(this);
    setWindowTitle(appTitle());
    setAcceptDrops(true);
    fill(this, colors().background);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new NavigationRail;
    row->addWidget(rail_);
    row->addWidget(divider(true));

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("contentArea"));
    fill(content_, colors().background);
    row->addWidget(content_, 1);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new HeaderBar;
    column->addWidget(header_);
    body_ = new QStackedWidget;
    body_->setObjectName(QStringLiteral("pageBody"));
    column->addWidget(body_, 1);

    // Overlays float over the content area, above the header and the body.
    searchPanel_ = new QFrame(content_);
    searchPanel_->setObjectName(QStringLiteral("searchPanel"));
    searchPanel_->setAttribute(Qt::WA_StyledBackground);
    searchPanel_->setStyleSheet(
        QStringLiteral("QFrame#searchPanel { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(colors().surface.name(), colors().outlineVariant.name()));
    auto* shadow = new QGraphicsDropShadowEffect(searchPanel_);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    searchPanel_->setGraphicsEffect(shadow);
    auto* panelLayout = new QVBoxLayout(searchPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    searchScroll_ = scrollArea(nullptr);
    panelLayout->addWidget(searchScroll_);
    searchPanel_->hide();

    // Transparent to mouse events, so it covers the content without taking clicks from the widgets
    // below.
    veil_ = new QLabel(QStringLiteral(".tavekをここにドロップ"), content_);
    veil_->setObjectName(QStringLiteral("dropVeil"));
    veil_->setAlignment(Qt::AlignCenter);
    veil_->setFont(uiFont(28, true));
    veil_->setAttribute(Qt::WA_TransparentForMouseEvents);
    veil_->setAttribute(Qt::WA_StyledBackground);
    veil_->setStyleSheet(QStringLiteral("QLabel#dropVeil { background: rgba(%1,%2,%3,%4); color: %5; }")
                             .arg(colors().dropVeil.red())
                             .arg(colors().dropVeil.green())
                             .arg(colors().dropVeil.blue())
                             .arg(colors().dropVeil.alphaF(), 0, 'f', 2)
                             .arg(colors().onPrimaryContainer.name()));
    veil_->hide();

    // Parented to the whole window, not to the content area like the other overlays.
    snackBar_ = new SnackBar(this);

    savingNotice_ = new QLabel(QStringLiteral("保存しています…"), content_);
    savingNotice_->setObjectName(QStringLiteral("savingNotice"));
    savingNotice_->setFont(uiFont(14));
    savingNotice_->setAlignment(Qt::AlignCenter);
    savingNotice_->setAttribute(Qt::WA_StyledBackground);
    savingNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    savingNotice_->setStyleSheet(
        QStringLiteral("QLabel#savingNotice { background: %1; color: %2; border-radius: 8px; padding: 12px 24px; }")
            .arg(colors().inverseSurface.name(), colors().inverseOnSurface.name()));
    savingNotice_->hide();

    // Unobtrusive: a small label in the corner that lets clicks through.
    backupNotice_ = new QLabel(QStringLiteral("自動バックアップ中…"), content_);
    backupNotice_->setObjectName(QStringLiteral("backupNotice"));
    backupNotice_->setFont(uiFont(12));
    backupNotice_->setAttribute(Qt::WA_StyledBackground);
    backupNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    backupNotice_->setStyleSheet(
        QStringLiteral("QLabel#backupNotice { background: %1; color: %2; border-radius: 6px; padding: 4px 10px; }")
            .arg(colors().surfaceContainer.name(), colors().onSurfaceVariant.name()));
    backupNotice_->hide();
    BackgroundBackup& dailyBackup = ctx_.dailyBackup();
    // Showing the notice alone would leave it unsized and unplaced, so placeOverlays runs as well.
    connect(&dailyBackup, &BackgroundBackup::started, this, [this] {
        backupNotice_->show();
        placeOverlays();
    });
    connect(&dailyBackup, &BackgroundBackup::finished, backupNotice_, &QWidget::hide);
    connect(&dailyBackup, &BackgroundBackup::failed, backupNotice_, &QWidget::hide);
    // A backup already running when the window is made will not emit started again.
    if (dailyBackup.running()) backupNotice_->show();

    connect(rail_, &NavigationRail::destinationSelected, this, [this](int index) { setPage(index, true); });
    connect(header_->searchField(), &QLineEdit::textChanged, this, [this](const QString& text) {
        ctx_.state.searchText = text;
        refreshSearchPanel();
    });
    connect(header_->importButton(), &QPushButton::clicked, this, [this] { pickPackages(ctx_); });
    // Every save rebuilds the current page. Hidden pages wait until they are shown.
    connect(&ctx_.store, &Store::saved, this, &Shell::rebuild);
    connect(&ctx_.store, &Store::savingStarted, this, &Shell::showSavingNotice);
    // Application-wide, because FileOpen arrives at qApp and keys and drags arrive at whatever
    // child has them. It is removed in the destructor.
    qApp->installEventFilter(this);

    // Restores the saved search. A change emits textChanged, which refreshes the panel before the
    // first rebuild.
    header_->searchField()->setText(ctx_.state.searchText);
    rebuild();
}

Shell::~Shell() { qApp->removeEventFilter(this); }

PageWidget* Shell::pageAt(int index) const {
    if (index < 0 || index >= kPageCount) return nullptr;
    // pages_ holds QPointers, so this is null for a page not yet made or already deleted.
    return pages_[std::size_t(index)].data();
}

PageWidget* Shell::currentPage() const { return qobject_cast<PageWidget*>(body_->currentWidget()); }

void Shell::setPage(int index, bool clearSearch) {
    if (clearSearch) setSearchText(QString());
    // Out-of-range indexes are clamped: -1 becomes page 0.
    ctx_.state.page = std::clamp(index, 0, kPageCount - 1);
    rebuild();
}

void Shell::rebuild() {
    // A page whose build saves would come back here; the build under way already shows the data.
    if (rebuilding_) return;
    rebuilding_ = true;
    const auto done = qScopeGuard([this] { rebuilding_ = false; });
    const int index = std::clamp(ctx_.state.page, 0, kPageCount - 1);
    ctx_.state.page = index;
    rail_->setSelected(index);
    header_->setTitle(pageInfo(index).label);

    // A reference into pages_, so assigning page stores the new page there.
    QPointer<PageWidget>& page = pages_[std::size_t(index)];
    try {
        if (!page) {
            page = pageFactory_(index, ctx_);
            // A factory that returns nothing still leaves an empty page at this index.
            if (!page) page = new PageWidget(ctx_);
            body_->addWidget(page);
        }
        body_->setCurrentWidget(page);
        page->rebuild();
    } catch (const std::exception& e) {
        // A page that cannot be built says so in its body; the rest of the window keeps working.
        qWarning().noquote() << errorMessage(e);
        // Page is still null here only when the factory itself threw.
        if (!page) {
            page = new PageWidget(ctx_);
            body_->addWidget(page);
            body_->setCurrentWidget(page);
        }
        page->showError(errorMessage(e));
    }

    // Refreshed after the page, since a save that rebuilt the page may also change the hits. The
    // veil is raised back over the new page.
    refreshSearchPanel();
    veil_->setVisible(ctx_.state.dragging);
    if (ctx_.state.dragging) veil_->raise();
}

void Shell::setSearchText(const QString& text) {
    QLineEdit* field = header_->searchField();
    // Only a real change is written to the field. Otherwise no textChanged arrives, so the state
    // is set here.
    if (field->text() != text)
        field->setText(text);  // textChanged updates the state and the panel
    else
        ctx_.state.searchText = text;
}

void Shell::refreshSearchPanel() {
    const QString text = ctx_.state.searchText;
    QWidget* results = nullptr;
    // Blank or whitespace-only text never reaches the builder. A builder that throws is logged and
    // treated as no results.
    if (!text.trimmed().isEmpty()) {
        try {
            results = searchPanelBuilder_(ctx_, text);
        } catch (const std::exception& e) {
            qWarning().noquote() << errorMessage(e);
        }
    }
    // Deleted later: a result tile's click handler clears the search and so reaches here while its
    // own tile is still handling the click.
    if (QWidget* old = searchScroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    if (!results) {
        searchPanel_->hide();
        return;
    }
    // White behind the results, with a little air above and below them.
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("searchResults"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(
        QStringLiteral("QWidget#searchResults { background: %1; border-radius: 12px; }").arg(colors().surface.name()));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    column->addWidget(results);
    searchScroll_->setWidget(sheet);
    // Polished now, so the style sheet's sizes count when placeOverlays measures the results.
    sheet->ensurePolished();
    placeOverlays();
    searchPanel_->show();
    searchPanel_->raise();
    if (veil_->isVisible()) veil_->raise();
}

void Shell::placeOverlays() {
    const QRect area = content_->rect();
    veil_->setGeometry(area);
    if (QWidget* results = searchScroll_->widget()) {
        // The panel's own border and padding around the scroll area.
        const QMargins padding = searchPanel_->layout()->contentsMargins();
        // Chrome is the frame's border plus the layout margins. Example: with a 1 px border and
        // zero margins, chromeWidth is 2, so the results are measured at 518.
        const int chromeHeight =
            searchPanel_->height() - searchPanel_->contentsRect().height() + padding.top() + padding.bottom();
        const int chromeWidth =
            searchPanel_->width() - searchPanel_->contentsRect().width() + padding.left() + padding.right();
        // Activated so that freshly set results report current size hints.
        if (results->layout()) results->layout()->activate();
        const int inner = kPanelWidth - chromeWidth;
        const int wanted =
            (results->hasHeightForWidth() ? results->heightForWidth(inner) : results->sizeHint().height()) +
            chromeHeight;
        // Example: a 700 high content area gives room 700 − 64 − 24 = 612. A wanted height of 300
        // stays 300, and 900 becomes 612. The floor of 80 keeps room above clamp's lower bound of
        // 40.
        const int room = std::max(80, area.height() - kPanelTop - kPanelBottom);
        // Right-aligned: a 1000 wide content area puts the panel at x = 1000 − 24 − 520 = 456.
        searchPanel_->setGeometry(area.width() - kPanelRight - kPanelWidth, kPanelTop, kPanelWidth,
                                  std::clamp(wanted, 40, room));
    }
    snackBar_->place();
    backupNotice_->adjustSize();
    // Kept 16 from the right edge and 12 from the bottom, and raised over any overlay placed
    // before it.
    backupNotice_->move(area.width() - backupNotice_->width() - 16, area.height() - backupNotice_->height() - 12);
    backupNotice_->raise();
}

void Shell::showSavingNotice() {
    // Shown only while the window is visible and largeDataFile says the store is large by
    // savingNoticeBytes.
    if (!isVisible() || !largeDataFile(ctx_.store, savingNoticeBytes)) return;
    savingNotice_->adjustSize();
    savingNotice_->move((content_->width() - savingNotice_->width()) / 2,
                        content_->height() - savingNotice_->height() - 24);
    savingNotice_->show();
    savingNotice_->raise();
    // The save runs on this thread and lets no event through: paint now. It goes once the save has
    // returned (or failed) to the event loop.
    savingNotice_->repaint();
    // A zero timer fires only when control is back in the event loop, after the save.
    QTimer::singleShot(0, savingNotice_, &QWidget::hide);
}

void Shell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void Shell::showSnackBar(const QString& text, const QString& actionLabel, std::function<void()> action) {
    snackBar_->showMessage(text, actionLabel, std::move(action));
}

void Shell::afterDialogClosed(std::function<void()> callback) {
    update();
    // `this` as the context: nothing runs once the window is gone.
    QTimer::singleShot(0, this, [this, callback = std::move(callback)] {
        // Also skipped while the window is hidden, or when the callback is empty.
        if (isVisible() && callback) callback();
    });
}

void Shell::openFiles(const QStringList& paths) { importLater(paths); }

void Shell::importLater(const QStringList& paths) {
    // Not inside the event that brought the files: a drop source (the file manager) waits for the drop
    // event to return, and the import waits in dialogs.
    QMetaObject::invokeMethod(
        this, [this, paths] { ctx_.importFiles(paths); }, Qt::QueuedConnection);
}

void Shell::afterFirstFrame(std::function<void()> callback) {
    // Before the first frame, callbacks wait in the list. Afterwards, each is queued so it still
    // runs after the current event.
    if (firstFrame_)
        QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
    else
        firstFrameCallbacks_.push_back(std::move(callback));
}

void Shell::firstFrameDrawn() {
    // The list is moved out before any callback runs. By then firstFrame_ is set, so new requests
    // are queued rather than appended.
    auto callbacks = std::move(firstFrameCallbacks_);
    firstFrameCallbacks_.clear();
    for (auto& callback : callbacks) callback();
}

void Shell::setDragging(bool dragging) {
    // Unchanged state does nothing, so repeated DragEnter or DragLeave events do not reposition
    // the veil.
    if (ctx_.state.dragging == dragging) return;
    ctx_.state.dragging = dragging;
    veil_->setGeometry(content_->rect());
    veil_->setVisible(dragging);
    if (dragging) veil_->raise();
}

bool Shell::handleKey(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Escape) {
        // With no search, Escape is left unhandled for others.
        if (ctx_.state.searchText.isEmpty()) return false;
        setSearchText(QString());
        return true;
    }
    // Meta is the Windows key, which Windows keeps for itself with digits: Ctrl works too (and is what
    // Qt reports for Command on Apple keyboards).
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && (mods & (Qt::MetaModifier | Qt::ControlModifier)) &&
        !(mods & (Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier))) {
        // Ctrl+1 gives page 0 and Ctrl+9 page 8, while Ctrl+0 gives settingsPage. setPage clamps
        // any index beyond the last page.
        setPage(key == Qt::Key_0 ? settingsPage : key - Qt::Key_1, true);
        return true;
    }
    return false;
}

bool Shell::handleDrag(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // A drag with no local files is not accepted, so no veil appears and no drop follows.
            if (localFiles(e->mimeData()).isEmpty()) return false;
            // Always a copy: a "move" answer lets the file manager delete the originals.
            e->setDropAction(Qt::CopyAction);
            e->accept();
            setDragging(true);
            return true;
        }
        case QEvent::DragMove: {
            // Moves are answered only after a DragEnter this window accepted.
            if (!ctx_.state.dragging) return false;
            auto* e = static_cast<QDragMoveEvent*>(event);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        case QEvent::DragLeave:
            if (!ctx_.state.dragging) return false;
            setDragging(false);
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QStringList paths = localFiles(e->mimeData());
            // The files are read again from the drop itself. A drop without local files is left
            // alone.
            if (paths.isEmpty()) return false;
            setDragging(false);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            importLater(paths);
            return true;
        }
        default:
            return false;
    }
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FileOpen:
            // Files opened through the system arrive as FileOpen events sent to the application
            // object.
            if (watched == qApp) {
                // Several files opened at once arrive as one event each: import them together.
                if (pendingOpenFiles_.isEmpty())
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            const QStringList files = std::move(pendingOpenFiles_);
                            pendingOpenFiles_.clear();
                            ctx_.importFiles(files);
                        },
                        Qt::QueuedConnection);
                pendingOpenFiles_.push_back(static_cast<QFileOpenEvent*>(event)->file());
                return true;
            }
            break;
        case QEvent::Expose:
            // Set once: later Expose events, such as after minimising, do not run the callbacks
            // again.
            if (!firstFrame_ && watched == windowHandle() && windowHandle()->isExposed()) {
                firstFrame_ = true;
                // Queued: the window draws its first frame while handling this event.
                QMetaObject::invokeMethod(this, &Shell::firstFrameDrawn, Qt::QueuedConnection);
            }
            break;
        case QEvent::Resize:
            // Changes to the content area's size alone also move the overlays, besides Shell's own
            // resizeEvent.
            if (watched == content_) placeOverlays();
            break;
        case QEvent::KeyPress: {
            auto* w = qobject_cast<QWidget*>(watched);
            // Only for the main window itself: inside a dialog Escape closes the dialog.
            if (w && w->window() == this && !QApplication::activeModalWidget() &&
                handleKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop: {
            auto* w = qobject_cast<QWidget*>(watched);
            // Only drags over widgets of this window: other windows' drags pass through untouched.
            if (w && w->window() == this && handleDrag(event)) return true;
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kobarun
