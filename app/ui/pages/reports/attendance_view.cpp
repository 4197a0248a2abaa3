/*
 * Builds the monthly attendance page. It reads the month and filters from ctx.state, makes an
 * AttendanceSheet, and shows it in a grid of people by days followed by three total columns.
 * AttendanceModel presents the shared sheet as a flat table: rows beyond the sheet's own rows are
 * the footers 人工 and 人数, and the headers cover the days plus 出勤日数, 合計人工 and 人工代. AttendanceGrid
 * lays a second QTableView over its right edge for the total columns, sharing the model, the
 * selection and the vertical scrolling. A click, Enter, Return or Space on a cell lists the
 * entries behind it. Changing the month, site or people writes the choice into ctx.state and
 * rebuilds the page.
 */
#include "ui/pages/reports/attendance_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/ledger/contractor_ledger.h"
#include "core/model/format.h"
#include "core/storage/store.h"
#include "ui/pages/operations.h"
#include "ui/pages/reports/report_ledger_page.h"
#include "ui/shell/app_context.h"
#include "ui/widgets/rule_note.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/tiles.h"
#include "ui/widgets/widgets.h"

namespace kobarun {

namespace {

// Shown in place of a missing cost, and also used to size the 人工代 column so that this text fits.
const QString kPending = QStringLiteral("算出未完了");
// The rule between the days and the frozen totals.
constexpr int kFrozenRule = 2;

// Builds the key kept in ShellState.attendanceSite. A site with an id gets "site:" followed by the
// id, and any other site gets "source:" followed by its sourceSite text. siteOfKey reads the key
// back.
QString siteKey(const AttendanceSite& site) {
    return site.siteId ? QStringLiteral("site:") + *site.siteId : QStringLiteral("source:") + site.sourceSite;
}

// The site choice of a key, also for a site not worked at in the month shown.
std::optional<AttendanceSite> siteOfKey(const Data& data, const QString& key) {
    // mid(5) drops the five characters of "site:". The name stays the bare id when no stored site
    // has that id, and when several match, the last one wins.
    if (key.startsWith(QLatin1String("site:"))) {
        const QString id = key.mid(5);
        QString name = id;
        for (const auto& s : data.sites)
            if (s->id == id) name = s->name;
        return AttendanceSite{id, QString(), name};
    }
    // mid(7) drops "source:". Any key with neither prefix, such as the 全現場 choice's data, gives no
    // site filter.
    if (key.startsWith(QLatin1String("source:"))) return AttendanceSite{std::nullopt, key.mid(7), key.mid(7)};
    return std::nullopt;
}

// The title is built from month, day and weekday in the form 月…日（…）. Cell tool tips, row titles
// and day headers all use it.
QString dayTitle(const AttendanceDay& day) {
    return QStringLiteral("%1月%2日（%3）").arg(day.date.month()).arg(day.date.day()).arg(day.weekday());
}

// The cells and the day header share this shade, so a holiday column is tinted from top to bottom.
QColor holidayBackground() { return mixColors(colors().error, colors().surface, 0.94); }

// The days across the top, drawn here so that holidays keep their shade and colour (a style sheet would
// paint every section alike).
class DayHeader : public QHeaderView {
public:
    // Sections do not react to clicks or highlight with the selection, so the header stays a plain
    // label row.
    DayHeader() : QHeaderView(Qt::Horizontal) {
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    // The height fits two text lines, the day number and the weekday that headerData joins with a
    // newline, plus 12 px.
    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(fontMetrics().height() * 2 + 12);
        return s;
    }

protected:
    // The model's background and foreground colours are used when they are given, with
    // surfaceContainer and onSurface as fallbacks. The right and bottom lines give each section
    // its own border, because the style sheet's border is not drawn here.
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        if (!rect.isValid() || !model()) return;
        const ColorScheme& c = colors();
        const QVariant fill = model()->headerData(section, orientation(), Qt::BackgroundRole);
        const QVariant ink = model()->headerData(section, orientation(), Qt::ForegroundRole);
        painter->save();
        painter->fillRect(rect, fill.isValid() ? fill.value<QColor>() : c.surfaceContainer);
        painter->setPen(c.outlineVariant);
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        QFont f = font();
        f.setBold(true);
        painter->setFont(f);
        painter->setPen(ink.isValid() ? ink.value<QColor>() : c.onSurface);
        painter->drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignCenter,
                          model()->headerData(section, orientation(), Qt::DisplayRole).toString());
        painter->restore();
    }
};

// Draws a day's marks small in the cell's top left corner, clear of its figure.
class MarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The normal cell is painted first and the marks go on top, so the figure and selection are
    // unchanged underneath them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString signs = index.data(AttendanceModel::MarksRole).toString();
        if (signs.isEmpty()) return;
        painter->save();
        QFont f = option.font;
        f.setPixelSize(10);
        f.setBold(true);
        painter->setFont(f);
        painter->setPen(colors().warning);
        painter->drawText(option.rect.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop, signs);
        painter->restore();
    }
};

}  // namespace

// Any day of the chosen month, or today when no month is stored, becomes day 1 of that month.
QDate attendanceMonth(const ShellState& state) {
    const QDate d = state.attendanceMonth.isValid() ? state.attendanceMonth : clock::today();
    return QDate(d.year(), d.month(), 1);
}

// An out-of-range stored value is clamped to the enum's range, so 7 becomes company and -1 becomes
// the value 0. Company with an empty id falls back to all, because there would be no company to
// filter on.
AttendanceFilter attendanceFilter(const ShellState& state, const Data& data) {
    AttendanceFilter f;
    f.site = siteOfKey(data, state.attendanceSite);
    f.people = AttendancePeople(std::clamp(state.attendancePeople, 0, int(AttendancePeople::company)));
    f.companyId = state.attendanceCompanyId;
    if (f.people == AttendancePeople::company && f.companyId.isEmpty()) f.people = AttendancePeople::all;
    return f;
}

// ---- Model ---------------------------------------------------------------------------------------

AttendanceModel::AttendanceModel(std::shared_ptr<const AttendanceSheet> sheet, QObject* parent)
    : QAbstractTableModel(parent), sheet_(std::move(sheet)) {}

// A flat table: only the invisible root has rows, and any valid parent has none.
int AttendanceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : attendanceGridRows(*sheet_);
}

int AttendanceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : attendanceGridColumns(*sheet_);
}

// With five sheet rows, row 5 is 人工 and row 6 is 人数. A linked-less row carries （未紐付け） after its
// name.
QString AttendanceModel::rowName(int row) const {
    if (row == int(sheet_->rows.size())) return QStringLiteral("人工");
    if (row == int(sheet_->rows.size()) + 1) return QStringLiteral("人数");
    const AttendanceRow& r = sheet_->rows[std::size_t(row)];
    return r.unlinked ? r.name + QStringLiteral("（未紐付け）") : r.name;
}

// Serves each cell from the shared sheet. r is null on footer rows and day columns come before the
// three totals, so every branch below checks r before it reads row fields.
QVariant AttendanceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const AttendanceSheet& s = *sheet_;
    const int row = index.row(), column = index.column();
    const int days = dayCount();
    const bool footer = isFooter(row);
    const AttendanceRow* r = footer ? nullptr : &s.rows[std::size_t(row)];
    const bool isDay = column < days;
    const std::size_t d = std::size_t(column);

    // All three roles start from the same cell text. The display role returns it as it is, and the
    // other two wrap it in a full sentence.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        const QString text = attendanceCellText(s, row, column);
        if (role == Qt::DisplayRole) return text;
        // Screen readers and tool tips get the whole sentence.
        QString where = rowName(row);
        if (isDay) where = dayTitle(s.days[d]) + QStringLiteral("　") + where;
        // The header text loses its newline, so "出勤\n日数" reads as 出勤日数 in the sentence.
        const QString what =
            headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().replace(QLatin1Char('\n'), QString());
        // Day cells leave out the column name because where already begins with the date. An empty
        // cell reads なし.
        QString sentence = where + QStringLiteral("　") + (isDay ? QString() : what + QStringLiteral(" ")) +
                           (text.isEmpty() ? QStringLiteral("なし") : text);
        // Column days + 2 is 人工代. A row with days that have no rate gets that count added to the
        // sentence.
        if (r && column == days + 2 && r->missingRateDays > 0)
            sentence += QStringLiteral("（単価未設定 %1日）").arg(r->missingRateDays);
        if (r && isDay && r->marked(column, duplicateMark))
            sentence += QStringLiteral("（%1 %2）").arg(attendanceMarkSign(duplicateMark), possibleDuplicateMark());
        if (r && isDay && r->marked(column, overOneDayMark))
            sentence += QStringLiteral("（%1 1人工を超える：%2）")
                            .arg(attendanceMarkSign(overOneDayMark), format::duration(r->minutes[d]));
        return sentence;
    }
    // Marks exist only on person rows within day columns, and MarkDelegate draws them.
    if (role == MarksRole) return r && isDay ? attendanceMarkSigns(*r, column) : QString();
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole) {
        // Footers are tested first, so r is non-null when isSubtotal is called.
        if (footer || r->isSubtotal()) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    if (role == Qt::BackgroundRole) {
        if (footer) return colors().surfaceContainer;
        if (r->isSubtotal()) return mixColors(colors().surfaceContainer, colors().surface, 0.4);
        if (isDay && s.days[d].isHoliday()) return holidayBackground();
        return {};
    }
    if (role == Qt::ForegroundRole) {
        // The 人工代 figure turns warning-coloured when the row has attendance days but no cost.
        if (column == days + 2 && r && r->attendanceDays > 0 && !r->cost) return colors().warning;
        return {};
    }
    return {};
}

// Vertical headers use the row names and bold subtotals and footers. Horizontal headers cover the
// days and then the three total columns, and any section outside these ranges gets nothing.
QVariant AttendanceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const AttendanceSheet& s = *sheet_;
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount()) return {};
        const bool strong = isFooter(section) || s.rows[std::size_t(section)].isSubtotal();
        switch (role) {
            case Qt::DisplayRole:
                return rowName(section);
            case Qt::ToolTipRole:
                // Person rows show their group in the tool tip, and footers have no tool tip.
                return isFooter(section) ? QVariant()
                                         : QVariant(rowName(section) + QStringLiteral("（") +
                                                    s.rows[std::size_t(section)].group + QStringLiteral("）"));
            case Qt::FontRole:
                if (strong) {
                    QFont f;
                    f.setBold(true);
                    return f;
                }
                return {};
            case Qt::TextAlignmentRole:
                return int(Qt::AlignLeft | Qt::AlignVCenter);
            default:
                return {};
        }
    }
    const int days = dayCount();
    if (section < 0 || section >= days + 3) return {};
    if (section < days) {
        const AttendanceDay& day = s.days[std::size_t(section)];
        switch (role) {
            case Qt::DisplayRole:
                // The day number and the weekday sit on two lines, which matches the DayHeader
                // height.
                return QString::number(day.date.day()) + QLatin1Char('\n') + day.weekday();
            case Qt::ToolTipRole: {
                QString tip = dayTitle(day);
                if (day.holidayName) tip += QStringLiteral("　") + *day.holidayName;
                if (day.companyHolidayName) tip += QStringLiteral("　") + *day.companyHolidayName;
                return tip;
            }
            case Qt::ForegroundRole:
                // Holidays take the error colour before Saturdays take the info colour, so a
                // Saturday holiday shows as a holiday.
                if (day.isHoliday()) return colors().error;
                if (day.isSaturday()) return colors().info;
                return {};
            case Qt::BackgroundRole:
                return day.isHoliday() ? QVariant(holidayBackground()) : QVariant();
            default:
                return {};
        }
    }
    // Only 出勤日数 gets an explanation, because its footer figures count person-days rather than
    // people.
    if (role == Qt::ToolTipRole && section == days)
        return QStringLiteral("出勤日数：その人が出勤した日数。計と人数の行は延べ人数（各人の出勤日数の合計）");
    if (role != Qt::DisplayRole) return {};
    if (section == days) return QStringLiteral("出勤\n日数");
    if (section == days + 1) return QStringLiteral("合計\n人工");
    return QStringLiteral("人工代");
}

// A person's day cell gives that cell's entries, and a footer day cell gives every entry of that
// day. A total column gives the person's entries across all days, or every entry in the sheet on a
// footer row.
std::vector<const AttendanceEntry*> AttendanceModel::entriesOf(const QModelIndex& index) const {
    const AttendanceSheet& s = *sheet_;
    if (!index.isValid()) return {};
    const int days = dayCount();
    if (index.column() < days) {
        if (!isFooter(index.row())) return s.entriesAt(index.row(), index.column());
        std::vector<const AttendanceEntry*> out;
        for (const AttendanceEntry& e : s.entries)
            if (e.day == index.column()) out.push_back(&e);
        return out;
    }
    std::vector<const AttendanceEntry*> out;
    if (isFooter(index.row())) {
        for (const AttendanceEntry& e : s.entries) out.push_back(&e);
        return out;
    }
    for (int d = 0; d < days; ++d)
        for (const AttendanceEntry* e : s.entriesAt(index.row(), d)) out.push_back(e);
    return out;
}

// Day cells are titled with the date and total columns with the month label. Footer rows name
// everyone as 全員.
QString AttendanceModel::titleOf(const QModelIndex& index) const {
    const QString who = isFooter(index.row()) ? QStringLiteral("全員") : rowName(index.row());
    if (index.column() < dayCount())
        return dayTitle(sheet_->days[std::size_t(index.column())]) + QStringLiteral("　") + who;
    return sheet_->monthLabel() + QStringLiteral("　") + who;
}

// ---- Grid ----------------------------------------------------------------------------------------

AttendanceGrid::AttendanceGrid(QWidget* parent) : QTableView(parent) {
    // Cells are selected one at a time and cannot be edited, so a choice always means exactly one
    // cell's entries.
    setObjectName(QStringLiteral("attendanceGrid"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves focus out of the grid rather than from cell to cell.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click is turned into cellChosen, and keyPressEvent does the same for keys.
    connect(this, &QTableView::clicked, this, &AttendanceGrid::cellChosen);
}

// Takes effect only once and only after a model is set. The overlay copies column widths, row
// height and the delegate as they stand at this point, so those must be set before the call.
void AttendanceGrid::freezeColumnsFrom(int first, QHeaderView* header) {
    if (frozen_ || !model()) return;
    firstFrozen_ = first;
    frozen_ = new QTableView(this);
    frozen_->setObjectName(QStringLiteral("attendanceTotals"));
    // The keyboard stays with this view: the shared selection shows its current cell over there too.
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setHorizontalHeader(header);
    frozen_->verticalHeader()->hide();
    // Sharing the model and the selection model keeps a cell that is selected in either view
    // selected in both.
    frozen_->setModel(model());
    frozen_->setSelectionModel(selectionModel());
    frozen_->setSelectionMode(selectionMode());
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setWordWrap(false);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    frozen_->setItemDelegate(itemDelegate());
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The overlay hides the day columns and copies the widths of the total columns.
    for (int c = 0; c < model()->columnCount(); ++c) {
        frozen_->setColumnHidden(c, c < first);
        if (c >= first) frozen_->setColumnWidth(c, columnWidth(c));
    }
    // What lies beneath is as wide as the view with its rule, so that the last day clears it.
    setColumnWidth(first, columnWidth(first) + kFrozenRule);
    frozen_->setStyleSheet(QStringLiteral("QTableView#attendanceTotals { border: none; border-left: %1px solid %2;"
                                          " border-radius: 0; }")
                               .arg(kFrozenRule)
                               .arg(colors().outline.name()));
    // The two vertical scroll bars follow each other. QScrollBar emits valueChanged only on a real
    // change, so the pair settles without looping.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_->verticalScrollBar(), &QScrollBar::setValue);
    connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    // A press in the overlay hands focus back to the grid, which owns the keyboard.
    connect(frozen_, &QTableView::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    connect(frozen_, &QTableView::clicked, this, &AttendanceGrid::cellChosen);
    frozen_->show();
    placeFrozen();
}

// The rule plus the widths of the total columns. With widths 52, 62 and 84 and a rule of 2, the
// result is 200.
int AttendanceGrid::frozenWidth() const {
    if (!frozen_) return 0;
    int width = kFrozenRule;
    for (int c = firstFrozen_; c < model()->columnCount(); ++c) width += frozen_->columnWidth(c);
    return width;
}

// Places the overlay against the right edge of the viewport, raised by the header height so that
// its own header lines up with the days. Its width never exceeds the viewport.
void AttendanceGrid::placeFrozen() {
    if (!frozen_) return;
    const QRect port = viewport()->geometry();
    const int width = std::min(frozenWidth(), port.width());
    const int headerHeight = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    frozen_->horizontalHeader()->setFixedHeight(headerHeight);
    frozen_->setGeometry(port.right() + 1 - width, port.top() - headerHeight, width, port.height() + headerHeight);
    // The overlay is moved to the grid's current scroll position, so that its rows line up after
    // placing.
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

// The overlay is a plain child, not managed by a layout, and has to be placed again after every
// resize.
void AttendanceGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFrozen();
}

// Header and scroll bar changes land here, and they move the viewport that the overlay is placed
// against.
void AttendanceGrid::updateGeometries() {
    QTableView::updateGeometries();
    placeFrozen();
}

// Without an overlay this is ordinary scrolling. With one, the view is kept from scrolling
// sideways to total columns and from leaving a day hidden behind the overlay.
void AttendanceGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!frozen_ || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    QScrollBar* across = horizontalScrollBar();
    const int before = across->value();
    QTableView::scrollTo(index, hint);
    // A frozen column is always in view: only the rows move.
    if (index.column() >= firstFrozen_) {
        across->setValue(before);
        return;
    }
    // A day under the frozen columns comes out from under them.
    const int room = viewport()->width() - frozenWidth();
    const QRect cell = visualRect(index);
    if (cell.right() >= room) across->setValue(across->value() + cell.right() - room + 1);
}

// Return, Enter and Space choose the current cell as a click would. Without a current cell, and
// for any other key, the key goes to the normal table handling.
void AttendanceGrid::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (currentIndex().isValid()) {
                Q_EMIT cellChosen(currentIndex());
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

// ---- View ----------------------------------------------------------------------------------------

QWidget* attendanceMonthSwitcher(AppContext& ctx) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("attendanceMonth"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QDate month = attendanceMonth(ctx.state);
    QPushButton* previous = makeButton(QString(), ButtonKind::outlined, QStringLiteral("chevron_left"));
    previous->setObjectName(QStringLiteral("attendancePrevious"));
    previous->setToolTip(QStringLiteral("前月"));
    previous->setAccessibleName(QStringLiteral("前月"));
    QPushButton* next = makeButton(QString(), ButtonKind::outlined, QStringLiteral("chevron_right"));
    next->setObjectName(QStringLiteral("attendanceNext"));
    next->setToolTip(QStringLiteral("翌月"));
    next->setAccessibleName(QStringLiteral("翌月"));
    QLabel* label = makeLabel(yearMonthLabel(month), 18, true, colors().onSurface);
    label->setObjectName(QStringLiteral("attendanceMonthLabel"));
    // The minimum width fits a label with a two-digit month, so the arrows do not move as the
    // month changes.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("2025年12月")) + 12);
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(previous);
    row->addWidget(label);
    row->addWidget(next);
    // month is copied into the lambda, so each click steps from the month shown when the switcher
    // was built. ctx is captured by reference and must outlive the widgets.
    const auto go = [&ctx, month](int months) {
        ctx.state.attendanceMonth = month.addMonths(months);
        ctx.rebuild();
    };
    QObject::connect(previous, &QPushButton::clicked, box, [go] { go(-1); });
    QObject::connect(next, &QPushButton::clicked, box, [go] { go(1); });
    return box;
}

QWidget* attendanceView(AppContext& ctx) {
    const Data& data = ctx.store.data;
    const QDate month = attendanceMonth(ctx.state);
    const AttendanceFilter filter = attendanceFilter(ctx.state, data);
    // The sheet is shared by the model and both export buttons, so it lives as long as the longest
    // of them.
    auto sheet = std::make_shared<const AttendanceSheet>(attendanceSheet(data, month, filter));

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Filters and outputs.
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* sites = new QComboBox;
    sites->setObjectName(QStringLiteral("attendanceSites"));
    sites->setAccessibleName(QStringLiteral("現場"));
    sites->addItem(QStringLiteral("全現場"), QString());
    // A chosen site with no work in this month is put first, so that the combo can still show it
    // as chosen.
    std::vector<AttendanceSite> choices = attendanceSites(data, month);
    if (filter.site && std::find(choices.begin(), choices.end(), *filter.site) == choices.end())
        choices.insert(choices.begin(), *filter.site);
    for (const AttendanceSite& s : choices) sites->addItem(s.name, siteKey(s));
    // findData returns -1 when the key is missing, and max turns that into index 0, 全現場.
    sites->setCurrentIndex(std::max(0, sites->findData(filter.site ? siteKey(*filter.site) : QString())));
    // activated fires only on a user choice, so setting the current index during the build does
    // not trigger a rebuild.
    QObject::connect(sites, &QComboBox::activated, sites, [&ctx, sites](int i) {
        ctx.state.attendanceSite = sites->itemData(i).toString();
        ctx.rebuild();
    });

    auto* people = new QComboBox;
    people->setObjectName(QStringLiteral("attendancePeople"));
    people->setAccessibleName(QStringLiteral("対象者"));
    people->addItem(QStringLiteral("全員"), int(AttendancePeople::all));
    people->addItem(QStringLiteral("社員のみ"), int(AttendancePeople::employees));
    people->addItem(QStringLiteral("外部応援のみ"), int(AttendancePeople::supports));
    // Inactive companies are left out unless one of them is the current filter, so that a stored
    // choice can still be shown.
    for (const auto& c : data.externalSupportCompanies) {
        if (c->status != ExternalSupportCompanyStatus::active && c->id != filter.companyId) continue;
        people->addItem(c->name, int(AttendancePeople::company));
        // A company item keeps its id under UserRole + 1. The first three items carry none, so
        // choosing one of them clears the stored company id.
        people->setItemData(people->count() - 1, c->id, Qt::UserRole + 1);
        if (filter.people == AttendancePeople::company && c->id == filter.companyId)
            people->setCurrentIndex(people->count() - 1);
    }
    // For the non-company choices the index is taken as the enum value, matching the order in
    // which the first three items were added.
    if (filter.people != AttendancePeople::company) people->setCurrentIndex(int(filter.people));
    QObject::connect(people, &QComboBox::activated, people, [&ctx, people](int i) {
        ctx.state.attendancePeople = people->itemData(i).toInt();
        ctx.state.attendanceCompanyId = people->itemData(i, Qt::UserRole + 1).toString();
        ctx.rebuild();
    });
    line->addWidget(makeLabel(QStringLiteral("現場"), 14, false, colors().onSurfaceVariant));
    line->addWidget(sites);
    line->addSpacing(8);
    line->addWidget(makeLabel(QStringLiteral("対象"), 14, false, colors().onSurfaceVariant));
    line->addWidget(people);
    line->addStretch(1);
    QPushButton* pdfButton =
        makeButton(QStringLiteral("PDF出力"), ButtonKind::outlined, QStringLiteral("picture_as_pdf"));
    pdfButton->setObjectName(QStringLiteral("attendancePdf"));
    QObject::connect(pdfButton, &QPushButton::clicked, pdfButton, [&ctx, sheet] { attendancePdf(ctx, *sheet); });
    QPushButton* xlsxButton =
        makeButton(QStringLiteral("Excel (.xlsx)"), ButtonKind::outlined, QStringLiteral("table_chart"));
    xlsxButton->setObjectName(QStringLiteral("attendanceXlsx"));
    QObject::connect(xlsxButton, &QPushButton::clicked, xlsxButton, [&ctx, sheet] { attendanceXlsx(ctx, *sheet); });
    line->addWidget(pdfButton);
    line->addWidget(xlsxButton);
    column->addLayout(line);
    column->addWidget(laborRuleNote(sheet->rule()));

    QStringList notes;
    // Each exclusion count the sheet reports becomes a part of one note, and the parts are joined
    // with ／.
    if (sheet->duplicateCount > 0)
        notes << QStringLiteral("同じ作業に重複して記載された応援 %1件を除外").arg(sheet->duplicateCount);
    if (sheet->ownDuplicateCount > 0)
        notes << QStringLiteral("本人の日報で計上済みの自社同行 %1件を除外").arg(sheet->ownDuplicateCount);
    if (!notes.isEmpty()) {
        QLabel* note = makeLabel(notes.join(QStringLiteral("／")), 13, false, colors().warning, true);
        note->setObjectName(QStringLiteral("attendanceNotes"));
        column->addWidget(note);
    }

    // A month without rows shows a note in a card and no grid, which also leaves out the legend.
    if (sheet->rows.empty()) {
        QLabel* empty =
            makeLabel(QStringLiteral("この月の出面はありません"), 14, false, colors().onSurfaceVariant, true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(96);
        QFrame* frame = card(QString(), empty);
        // The card is held to its size hint, so that it does not stretch to fill the page.
        frame->setMaximumHeight(frame->sizeHint().height());
        column->addWidget(frame);
        column->addStretch(1);
        return page;
    }

    auto* grid = new AttendanceGrid;
    auto* model = new AttendanceModel(sheet, grid);
    grid->setModel(model);
    const ColorScheme& c = colors();
    grid->setStyleSheet(
        QStringLiteral("QTableView { background: %1; border: 1px solid %2; border-radius: 8px;"
                       " gridline-color: %2; font-size: 12px; }"
                       "QTableView::item:focus { border: 2px solid %3; }"
                       "QHeaderView::section { background: %4; border: none; border-right: 1px solid %2;"
                       " border-bottom: 1px solid %2; padding: 2px 6px; font-size: 12px; }")
            .arg(c.surface.name(), c.outlineVariant.name(), c.primary.name(), c.surfaceContainer.name()));
    // The default header would paint every section alike under the style sheet, and DayHeader
    // keeps the holiday colours.
    grid->setHorizontalHeader(new DayHeader);
    QHeaderView* across = grid->horizontalHeader();
    across->setSectionResizeMode(QHeaderView::Fixed);
    QFont headerFont = grid->font();
    headerFont.setPixelSize(12);
    across->setFont(headerFont);
    across->setDefaultAlignment(Qt::AlignCenter);
    QFont cellFont = grid->font();
    cellFont.setPixelSize(12);
    cellFont.setBold(true);  // subtotals and the day's totals
    const QFontMetrics metrics(cellFont);
    // The day width fits a bold "00.00" plus 8 px and is at least 30, since subtotal and footer
    // cells are bold.
    const int dayWidth = std::max(30, metrics.horizontalAdvance(QStringLiteral("00.00")) + 8);
    for (int d = 0; d < model->dayCount(); ++d) across->resizeSection(d, dayWidth);
    // The day-count column fits 延べ000 for the person-day totals of the footer rows.
    across->resizeSection(model->dayCount(), std::max(52, metrics.horizontalAdvance(QStringLiteral("延べ000")) + 14));
    across->resizeSection(model->dayCount() + 1, 62);
    across->resizeSection(model->dayCount() + 2, std::max(84, metrics.horizontalAdvance(kPending) + 20));
    QHeaderView* down = grid->verticalHeader();
    down->setSectionResizeMode(QHeaderView::Fixed);
    down->setDefaultSectionSize(30);
    down->setMinimumWidth(120);
    // Builds one tile per entry behind the chosen cell and passes them, with the report each tile
    // opens, to showReportEntries.
    QObject::connect(grid, &AttendanceGrid::cellChosen, grid, [&ctx, model](const QModelIndex& index) {
        std::vector<ReportEntryRow> rows;
        const AttendanceSheet& s = model->sheet();
        for (const AttendanceEntry* e : model->entriesOf(index)) {
            const Report& report = *e->report;
            // A work index beyond the report's works gives no work, and the tile then shows the
            // site without any work content.
            const Work* work = e->work < report.works.size() ? &report.works[e->work] : nullptr;
            QString person = s.rows[std::size_t(e->row)].name;
            QString role =
                e->companion ? QStringLiteral("同行（%1さんの日報）").arg(report.worker) : QStringLiteral("本人の日報");
            Tile t;
            t.badge = QString::number(report.date.day());
            t.title = format::date(report.date) + QStringLiteral("　") + person + QStringLiteral("　") + role;
            QString site = e->siteName;
            if (work && !work->content.isEmpty()) site += QStringLiteral("　") + work->content;
            // A possible duplicate replaces the day badge with a warning icon and adds the
            // duplicate mark to the site line.
            if (e->possibleDuplicate) {
                t.badge.clear();
                t.icon = QStringLiteral("warning_amber");
                t.iconColor = colors().warning;
                site += QStringLiteral("　※") + possibleDuplicateMark();
            }
            t.subtitle = site + QLatin1Char('\n') + QStringLiteral("人工 ") + format::manDays(s.labor(e->units)) +
                         QStringLiteral("（") + format::duration(e->minutes) + QStringLiteral("）") +
                         QStringLiteral("　適用単価 ") + (e->rate ? format::yen(*e->rate) : QStringLiteral("未設定")) +
                         QStringLiteral("　人工代 ") + (e->cost ? format::yen(*e->cost) : kPending);
            t.trailingText = QStringLiteral("日報を開く");
            t.action = false;
            rows.push_back({t, e->report});
        }
        showReportEntries(ctx, model->titleOf(index), rows, QStringLiteral("この日の出面はありません"));
    });
    // The delegate has to be set before freezeColumnsFrom, because the overlay copies
    // itemDelegate() at that moment.
    grid->setItemDelegate(new MarkDelegate(grid));
    auto* totalsHeader = new DayHeader;
    totalsHeader->setFont(headerFont);
    totalsHeader->setDefaultAlignment(Qt::AlignCenter);
    // Called after the columns have been sized, because the overlay copies their widths.
    grid->freezeColumnsFrom(model->dayCount(), totalsHeader);
    // The first cell is made current, so that Enter or Space works before any click.
    grid->setCurrentIndex(model->index(0, 0));
    column->addWidget(grid, 1);
    QLabel* legend = makeLabel(attendanceLegend(), 12, false, colors().onSurfaceVariant, true);
    legend->setObjectName(QStringLiteral("attendanceLegend"));
    column->addWidget(legend);
    return page;
}

}  // namespace kobarun
