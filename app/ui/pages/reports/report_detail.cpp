/*
 * Builds and runs the report detail dialog: each work block gets a site row with its times and
 * man-days, then its companions with any action buttons, its photo thumbnails and its photo memo,
 * followed by the labour rule note and the PDF and close buttons. Thumbnails are decoded on the
 * global thread pool by a ThumbnailLoader owned by the dialog's content, and each result is handed
 * back to the GUI thread only for boxes that still exist. A row button does not run its action
 * inside the dialog. It stores the action and a DetailFocus, then closes the dialog. `detail` then
 * runs the action and reopens itself on the report, found again by id and focused at that row.
 */
#include "ui/pages/reports/report_detail.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <memory>

#include "core/labour/labor.h"
#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/model/models.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "ui/pages/import/import_flow.h"
#include "ui/pages/operations.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Besides fixing the scrolled content's width, this decides how many thumbnail columns photoGrid
// lays out.
constexpr int kContentWidth = 600;
// Used both as the grid's horizontal and vertical spacing and in photoGrid's column count, so
// changing it can change the number of columns.
constexpr int kPhotoGap = 8;
// `detail` decides whether to follow up by checking `next`, not this result value; any code other
// than the close button's would do the same.
constexpr int kFollowUp = 2;  // a row button closed the dialog; its dialog comes next

// A photo box: the thumbnail once it is decoded, or the message that it cannot be shown.
class Thumbnail : public QFrame {
public:
    Thumbnail() {
        setObjectName(QStringLiteral("photoThumbnail"));
        setFixedSize(kThumbnailSize);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QFrame#photoThumbnail { background: %1; border-radius: 8px; }")
                          .arg(colors().surfaceContainer.name()));
        // The frame has no layout until showMissing adds one, so this label is placed by hand.
        image_ = new QLabel(this);
        image_->setAlignment(Qt::AlignCenter);
        // rect() is already the fixed thumbnail size here, so the label covers the whole box and
        // centres the pixmap in it.
        image_->setGeometry(rect());
    }

    void showImage(const QImage& image) {
        // photoThumbnail returns a null image for a missing or undecodable file; that case shows
        // the message instead of an empty pixmap.
        if (image.isNull()) {
            showMissing();
            return;
        }
        image_->setPixmap(QPixmap::fromImage(image));
    }

    void showMissing() {
        // Guarded so the message and its layout are built once; a widget can hold only one layout.
        if (missing_) return;
        missing_ = true;
        // The pixmap label is hidden rather than deleted; the stretches above and below centre the
        // icon and text vertically in the box.
        image_->hide();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        layout->addStretch(1);
        auto* mark = new QLabel;
        mark->setPixmap(
            iconPixmap(QStringLiteral("image_not_supported"), 28, colors().onSurfaceVariant, devicePixelRatioF()));
        mark->setAlignment(Qt::AlignCenter);
        layout->addWidget(mark);
        QLabel* text = makeLabel(QStringLiteral("写真を表示できません"), 13, false, colors().onSurfaceVariant);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch(1);
    }

private:
    QLabel* image_;
    bool missing_ = false;
};

// Decodes the thumbnails on the thread pool, so that the dialog opens at once whatever the photos weigh.
// Work not started yet is dropped when the loader (a child of the dialog's content) goes.
class ThumbnailLoader : public QObject {
public:
    using QObject::QObject;
    // Queued tasks hold their own copy of the shared flag, so they can still read it after the
    // loader is gone and return without decoding. A task already decoding still finishes, and its
    // result is dropped by the QPointer check.
    ~ThumbnailLoader() override { *cancelled_ = true; }

    void load(Thumbnail* box, const QString& file) {
        // Decodes at device pixels so the pixmap stays sharp. For example, 180×130 at ratio 2 asks
        // for 360×260; setDevicePixelRatio then makes it draw at 180×130 logical pixels.
        const QSize pixels = kThumbnailSize * box->devicePixelRatioF();
        const qreal ratio = box->devicePixelRatioF();
        // The QPointer turns null when the box is destroyed with the dialog, so a late result is
        // discarded instead of reaching a deleted widget.
        QPointer<Thumbnail> target(box);
        // The task captures only copied values and never touches the widget, since widgets may be
        // used only on the GUI thread.
        QThreadPool::globalInstance()->start([cancelled = cancelled_, target, file, pixels, ratio] {
            if (*cancelled) return;
            QImage image = photoThumbnail(file, pixels);
            image.setDevicePixelRatio(ratio);
            // Posting to qApp with a queued connection runs the callback in the GUI thread's event
            // loop, where showImage may touch the box.
            QMetaObject::invokeMethod(
                qApp,
                [target, image] {
                    if (target) target->showImage(image);
                },
                Qt::QueuedConnection);
        });
    }

private:
    // Held by shared_ptr so the flag outlives the loader for tasks that are still queued.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

// A row of the detail: a title, a second line, and an optional button at its end.
QWidget* tile(const QString& title, int titleSize, const QString& subtitle, QPushButton* trailing) {
    // Both labels are selectable so text can be copied. The texts take stretch 1, which keeps the
    // optional button at the row's right end, and an empty subtitle adds no second label.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = makeLabel(title, titleSize, true, colors().onSurface, true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) {
        QLabel* second = makeLabel(subtitle, 13, false, colors().onSurfaceVariant, true);
        second->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(second);
    }
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QString workLine(const Data& data, const Work& work) {
    // The rule is read from the data on each call. Minutes are turned into the rule's units and
    // the units into man-days, so rounding follows the rule and not the raw minutes.
    const LaborRule rule = LaborRule::of(data);
    QString line =
        QStringLiteral("%1〜%2　%3人工")
            .arg(format::hm(work.start), format::hm(work.end), format::manDays(rule.days(rule.units(work.minutes()))));
    // An empty content would only leave a blank line under the times.
    if (!work.content.isEmpty()) line += QLatin1Char('\n') + work.content;
    return line;
}

QString companionLine(const CompanionDetail& c) {
    // Builds the type label, then "／" and the affiliation when one is set, then the duration only
    // when minutes are positive; a companion with zero minutes shows no time.
    QString line = label(c.type);
    if (!c.affiliation.isEmpty()) line += QStringLiteral("／") + c.affiliation;
    if (c.workMinutes > 0) line += QStringLiteral("　") + format::duration(c.workMinutes);
    return line;
}

QWidget* photoGrid(const Store& store, const Work& work, ThumbnailLoader& loader) {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setHorizontalSpacing(kPhotoGap);
    layout->setVerticalSpacing(kPhotoGap);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // (600 + 8) / (180 + 8) = 3 columns: three thumbnails plus two gaps take 556 px, while four
    // would take 744. max(1, …) keeps at least one column if a thumbnail were wider than the
    // content.
    const int columns = std::max(1, (kContentWidth + kPhotoGap) / (kThumbnailSize.width() + kPhotoGap));
    int index = 0;
    for (const Photo& photo : work.photos) {
        auto* cell = new QWidget;
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(4);
        auto* box = new Thumbnail;
        cellLayout->addWidget(box);
        // Untrimmed whitespace would add a blank caption. The caption is fixed to the thumbnail
        // width so long text wraps instead of widening its grid column.
        const QString description = photo.description.trimmed();
        if (!description.isEmpty()) {
            QLabel* caption = makeLabel(description, 12, false, colors().onSurfaceVariant, true);
            caption->setFixedWidth(kThumbnailSize.width());
            cellLayout->addWidget(caption);
        }
        cellLayout->addStretch(1);
        // Fills row by row; for example the fifth photo (index 4) goes to row 1, column 1.
        layout->addWidget(cell, index / columns, index % columns, Qt::AlignTop);
        ++index;

        // A path that leaves the data root or a file that is gone is told at once; decoding comes later.
        QString file;
        // Any exception leaves `file` empty, which the check below shows as missing, so one bad
        // photo does not stop the dialog from opening.
        try {
            file = store.photoFile(photo);
        } catch (const std::exception&) {
        }
        if (file.isEmpty() || !fileio::isFile(file))
            box->showMissing();
        else
            loader.load(box, file);
    }
    return grid;
}

// Dialogs opened above another dialog (a support's history, a site's reports) stay above it.
QWidget* parentForDialog(AppContext& ctx) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // With no modal widget up, the context's usual dialog parent is used.
    return ctx.dialogParent();
}

}  // namespace

QImage photoThumbnail(const QString& file, const QSize& box) {
    QImageReader reader(file);
    // Auto-transform applies the orientation the image records, while reader.size() still gives
    // the stored, unrotated size.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !box.isEmpty()) {
        QSize target = box;
        // The box is turned to match the stored orientation. For example, a 4000×3000 photo with a
        // 90° turn and a box of 360×260 is scaled to fit 260×360, giving 260×195, which after
        // turning is 195×260 and fits the box.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) target.transpose();
        // The scaled size is computed only when the format reports its size without decoding and
        // the box is not empty; otherwise the full image is read and scaled below.
        const QSize scaled = size.scaled(target, Qt::KeepAspectRatio);
        // Only ever smaller: JPEG decoding then skips most of the work.
        if (scaled.width() < size.width() && !scaled.isEmpty()) reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    // A null image goes back unchanged, and Thumbnail::showImage shows the missing message for it.
    if (image.isNull()) return image;
    // Formats that cannot decode smaller are scaled here.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void detail(AppContext& ctx, const std::shared_ptr<Report>& report, const std::optional<DetailFocus>& focus) {
    if (!report) return;
    // `next` and `returnTo` live outside the block below, so the dialog and all its widgets are
    // destroyed before the follow-up runs or the detail reopens.
    std::function<void()> next;
    std::optional<DetailFocus> returnTo;
    // The id is copied so the report can be looked up again after the follow-up, which may replace
    // or remove it.
    const QString reportId = report->id;
    {
        const Data& data = ctx.store.data;
        DialogHandle<Dialog> d(parentForDialog(ctx), report->worker + QLatin1Char(' ') + format::date(report->date));
        d->setObjectName(QStringLiteral("reportDetail"));
        Dialog* dialog = d.get();
        // A row button closes the dialog, then its dialog runs, then the detail opens again at that row.
        const auto followUp = [dialog, &next, &returnTo](std::function<void()> action, DetailFocus at) {
            return [dialog, &next, &returnTo, action = std::move(action), at] {
                next = action;
                returnTo = at;
                dialog->done(kFollowUp);
            };
        };
        auto* content = new QWidget;
        // Parented to the content so the loader is destroyed with the dialog, which cancels any
        // decoding that has not started.
        auto* loader = new ThumbnailLoader(content);
        content->setObjectName(QStringLiteral("reportDetailContent"));
        content->setFixedWidth(kContentWidth);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // What the keyboard starts on when the detail is opened at a block or companion.
        QWidget* focusTarget = nullptr;
        // With no focus requested this is never true. A block is matched with companion nullopt
        // and a companion row with its index.
        const auto focusOn = [&focus](std::size_t w, std::optional<std::size_t> c) {
            return focus && focus->work == w && focus->companion == c;
        };

        for (std::size_t w = 0; w < report->works.size(); ++w) {
            const Work& work = report->works[w];
            if (w > 0) {
                column->addSpacing(6);
                column->addWidget(divider());
                column->addSpacing(6);
            }
            QPushButton* linkSite = nullptr;
            // Only blocks without a site get the link button.
            if (!work.siteId) {
                linkSite = makeButton(QStringLiteral("紐付け"), ButtonKind::text, QStringLiteral("link"));
                QObject::connect(linkSite, &QPushButton::clicked, dialog,
                                 followUp([&ctx, ref = WorkRef{report->id, work.id}] { link(ctx, ref); },
                                          DetailFocus{w, std::nullopt}));
            }
            QWidget* siteTile = tile(siteName(data, work), 16, workLine(data, work), linkSite);
            column->addWidget(siteTile);
            // The button is preferred because it can take keyboard focus; a plain tile may not
            // (checked below).
            if (focusOn(w, std::nullopt)) focusTarget = linkSite ? static_cast<QWidget*>(linkSite) : siteTile;

            if (!work.companionDetails.empty()) {
                column->addWidget(makeLabel(QStringLiteral("同行者"), 16, true, colors().onSurface));
                auto* companions = new QWidget;
                auto* list = new QVBoxLayout(companions);
                list->setContentsMargins(12, 0, 0, 0);
                list->setSpacing(4);
                for (std::size_t c = 0; c < work.companionDetails.size(); ++c) {
                    const CompanionDetail& companion = work.companionDetails[c];
                    QPushButton* action = nullptr;
                    // companionNeedsAction decides whether any button appears. Unknown or other
                    // types get the sort-out action; every other type needing action gets the link
                    // action.
                    if (companionNeedsAction(companion)) {
                        const bool organize =
                            companion.type == CompanionType::unknown || companion.type == CompanionType::other;
                        action = makeButton(organize ? QStringLiteral("区分を整理") : QStringLiteral("紐付け"),
                                            ButtonKind::text,
                                            organize ? QStringLiteral("category") : QStringLiteral("link"));
                        // By id: a revision may replace the report while the detail or the dialog waits.
                        QObject::connect(action, &QPushButton::clicked, dialog,
                                         followUp(
                                             [&ctx, ref = CompanionRef::of(*report, w, c), organize] {
                                                 if (organize)
                                                     organizeCompanion(ctx, ref);
                                                 else
                                                     linkCompanion(ctx, ref);
                                             },
                                             DetailFocus{w, c}));
                    }
                    QWidget* row = tile(companion.name, 14, companionLine(companion), action);
                    list->addWidget(row);
                    if (focusOn(w, c)) focusTarget = action ? static_cast<QWidget*>(action) : row;
                }
                column->addWidget(companions);
            }

            if (!work.photos.empty()) column->addWidget(photoGrid(ctx.store, work, *loader));

            const QString memo = work.photoMemo.trimmed();
            if (!memo.isEmpty()) {
                QLabel* memoLabel =
                    makeLabel(QStringLiteral("写真全体メモ：") + memo, 13, false, colors().onSurface, true);
                memoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
                column->addWidget(memoLabel);
            }
        }
        // With no works the loop adds nothing, so this line keeps the dialog from being empty.
        if (report->works.empty())
            column->addWidget(
                makeLabel(QStringLiteral("作業の記録はありません"), 14, false, colors().onSurfaceVariant));
        column->addStretch(1);

        QScrollArea* scroll = scrollArea(content);
        scroll->setObjectName(QStringLiteral("reportDetailScroll"));
        const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
        // The width leaves room for the vertical scrollbar plus 4 px, so the fixed-width content
        // never needs horizontal scrolling.
        scroll->setFixedWidth(kContentWidth + scrollBar + 4);
        // adjustSize makes sizeHint reflect the rows just added before it is used for the height.
        content->adjustSize();
        const QScreen* screen = dialog->screen();
        const int room = screen ? screen->availableGeometry().height() - 260 : 600;
        // The content's height is clamped to at least 120 and at most the larger of 240 and the
        // screen's room. For example, content of 900 on a screen with 1000 available gives room
        // 740, so the minimum height is 740.
        scroll->setMinimumHeight(std::clamp(content->sizeHint().height(), 120, std::max(240, room)));
        d->body()->addWidget(scroll);
        d->body()->addWidget(laborRuleNote(LaborRule::of(data)));

        QPushButton* pdfButton =
            makeButton(QStringLiteral("PDF出力"), ButtonKind::outlined, QStringLiteral("picture_as_pdf"));
        d->buttonRow()->addWidget(pdfButton);
        // Saving the PDF leaves the detail open.
        QObject::connect(pdfButton, &QPushButton::clicked, dialog, [&ctx, report] { pdf(ctx, report); });
        // Close returns 1 and leaves `next` empty, so nothing follows. Close starts with the focus
        // unless a focus target takes it below.
        d->addButton(QStringLiteral("閉じる"), 1, ButtonKind::filled)->setFocus();
        if (focusTarget) {
            if (focusTarget->focusPolicy() != Qt::NoFocus) focusTarget->setFocus();
            // Scrolled to once the dialog has its size.
            QTimer::singleShot(0, scroll, [scroll, target = QPointer<QWidget>(focusTarget)] {
                if (target) scroll->ensureWidgetVisible(target, 0, 40);
            });
        }
        d.exec();
    }
    // `next` is empty when the dialog closed any other way. The shell may have gone while the
    // dialog was up, so it is checked before the action runs.
    if (!next || !ctx.shellAlive()) return;
    try {
        next();
    } catch (const std::exception& e) {
        // Errors from the follow-up are reported and do not prevent the reopening below.
        if (ctx.shellAlive()) showMessage(ctx, QStringLiteral("エラー"), errorMessage(e), MessageKind::failure);
    }
    // Back to the report the clerk was reading, as stored now (a revision may have replaced it meanwhile).
    if (!ctx.shellAlive()) return;
    // If the report was removed meanwhile, nothing reopens. Otherwise the detail opens again by
    // calling itself, focused where the clerk left off.
    if (const auto now = findRecord(ctx.store.data.reports, reportId)) detail(ctx, now, returnTo);
}

}  // namespace kobarun
