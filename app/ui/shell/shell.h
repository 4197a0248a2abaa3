#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

#include "ui/shell/app_context.h"

class QFrame;
class QLabel;
class QStackedWidget;
class QScrollArea;
class QDropEvent;
class QKeyEvent;

namespace kobarun {

class AppContext;
class HeaderBar;
class NavigationRail;
class PageWidget;
class SnackBar;

// The main window: navigation rail | divider | content (header bar over the page body), with the search
// results panel and the drop veil floating over the content and the snack bar at the bottom.
//
// While it exists it handles, for the whole program (not inside modal dialogs): Escape (clears a non-empty
// search text and is consumed), Meta/Ctrl + 1…9, 0 (clear the search, select page 0…8, 9), files dragged
// and dropped anywhere on the window, and the platform's file-open requests (QFileOpenEvent). Dropped and
// opened files reach AppContext::importFiles after the event that brought them has returned.
class Shell : public QWidget {
    Q_OBJECT

public:
    using PageFactory = std::function<PageWidget*(int index, AppContext& ctx)>;
    // The search results for a non-blank query; none hides the panel.
    using SearchPanelBuilder = std::function<QWidget*(AppContext& ctx, const QString& query)>;

    // The defaults are the registry's createPage and createSearchPanel (pages/page_registry.h).
    explicit Shell(AppContext& ctx, PageFactory pages = {}, SearchPanelBuilder searchPanel = {},
                   QWidget* parent = nullptr);
    ~Shell() override;

    AppContext& context() const { return ctx_; }

    void setPage(int index, bool clearSearch);
    // The frame, the page shown and the search panel, from data and state.
    void rebuild();
    void setSearchText(const QString& text);
    void showSnackBar(const QString& text, const QString& actionLabel, std::function<void()> action);
    void afterDialogClosed(std::function<void()> callback);
    // The "openFiles" call of the file-open channel: imports the paths once the caller has returned.
    void openFiles(const QStringList& paths);
    // Runs `callback` once, after the window's first frame has been drawn (at once if it has been).
    void afterFirstFrame(std::function<void()> callback);

    // Parts, for the pages' tests.
    HeaderBar* header() const { return header_; }
    NavigationRail* rail() const { return rail_; }
    QWidget* contentArea() const { return content_; }
    QFrame* searchPanel() const { return searchPanel_; }
    QLabel* dropVeil() const { return veil_; }
    // "保存しています…" at the bottom of the content while a large data file is written.
    QLabel* savingNotice() const { return savingNotice_; }
    // Data files from this size on show the notice (tests lower it).
    std::int64_t savingNoticeBytes = kLargeDataFileBytes;
    SnackBar* snackBar() const { return snackBar_; }
    // "自動バックアップ中…" in a corner of the content while the daily backup is written.
    QLabel* backupNotice() const { return backupNotice_; }
    PageWidget* currentPage() const;
    PageWidget* pageAt(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    bool handleDrag(QEvent* event);
    void setDragging(bool dragging);
    void refreshSearchPanel();
    void placeOverlays();
    void showSavingNotice();
    void importLater(const QStringList& paths);
    void firstFrameDrawn();

    AppContext& ctx_;
    PageFactory pageFactory_;
    SearchPanelBuilder searchPanelBuilder_;
    NavigationRail* rail_;
    QWidget* content_;
    HeaderBar* header_;
    QStackedWidget* body_;
    std::array<QPointer<PageWidget>, 10> pages_{};
    QFrame* searchPanel_;
    QScrollArea* searchScroll_;
    QLabel* veil_;
    QLabel* savingNotice_;
    QLabel* backupNotice_;
    SnackBar* snackBar_;
    QStringList pendingOpenFiles_;
    bool rebuilding_ = false;
    bool firstFrame_ = false;
    std::vector<std::function<void()>> firstFrameCallbacks_;
};

}  // namespace kobarun
