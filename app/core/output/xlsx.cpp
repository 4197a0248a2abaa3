/*
 * Sheets collect their cells in memory as Cell records, and each cell written widens a per-column
 * fitted width from the text it is expected to show. XlsxWorkbook::write then walks the sheets in
 * order and makes one libxlsxwriter worksheet for each. For every sheet it sets the column widths,
 * the frozen panes, the A4 page setup with repeated title rows, and then every queued cell. Cells
 * share lxw_format objects through a Formats cache that lives for that one write. Writing goes to
 * a temporary path, and any libxlsxwriter error is turned into a FileError naming the target path.
 */
#include "core/output/xlsx.h"

#include <xlsxwriter.h>
#include <QDir>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <variant>

#include "core/model/errors.h"
#include "core/model/format.h"
#include "core/storage/file_io.h"

namespace kobarun {

// A queued cell. Its kind decides which of text, number, when and result writeSheet reads.
struct XlsxSheet::Cell {
    int row = 0;
    int column = 0;
    XlsxFormat format = XlsxFormat::text;
    XlsxLook look;
    // formulaNumber keeps the formula in text and its current value in number, while formulaText
    // keeps the value in result. blank reads none of them.
    enum class Kind { text, number, dateTime, formulaNumber, formulaText, blank } kind = Kind::text;
    QString text;  // text, or the formula
    double number = 0;
    QString result;  // text result of a formula
    // Read only for dateTime cells. date() leaves the time at midnight.
    lxw_datetime when{};
};

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype kMaxCellText = 32767;
// columnWidth clamps a fitted width into this range. A wrapColumn limit replaces the upper bound,
// and that limit is never below kMinWidth.
constexpr double kMinWidth = 4, kMaxWidth = 60;

// Printing, in inches: A4 is 8.27 by 11.69; narrow side margins leave more of the page to the table.
constexpr int kPaperA4 = 9;
// Passed to worksheet_set_margins as left, right, top and bottom.
constexpr double kSideMargin = 0.4, kTopMargin = 0.6, kBottomMargin = 0.6;
// The upright printable width is (8.27 − 2 × 0.4) × 96 = 717.12 pixels.
constexpr double kA4Width = 8.27;

// Code points in these blocks, and every one from U+20000 up, count as two columns in
// xlsxTextWidth. Half-width katakana above U+FF60 counts one.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// The text a value is expected to show as, used only to fit the column width. Date formats use a
// fixed widest sample, so the width does not depend on the date.
QString shownNumber(double value, XlsxFormat format) {
    switch (format) {
        case XlsxFormat::manDays:
        case XlsxFormat::manDaysOrNone:
            return format::fixed(value, 2);
        case XlsxFormat::yen:
            return format::yen(std::int64_t(value));
        case XlsxFormat::date:
            return QStringLiteral("2025/12/31");
        case XlsxFormat::dateTime:
            return QStringLiteral("2025/12/31 23:59");
        case XlsxFormat::dayOfMonth:
            return QStringLiteral("31");
        default:
            return format::fixed(value, 0);
    }
}

// Replaces each character that spreadsheet programs reject in sheet names, and each control
// character, with "_". It then strips leading and trailing apostrophes; for example "6/1: 現場"
// becomes "6_1_ 現場".
QString sheetNameFrom(const QString& text) {
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '[':
            case ']':
            case ':':
            case '*':
            case '?':
            case '/':
            case '\\':
                out += QLatin1Char('_');
                break;
            default:
                out += c.category() == QChar::Other_Control ? QChar(QLatin1Char('_')) : c;
        }
    }
    while (out.startsWith(QLatin1Char('\''))) out.remove(0, 1);
    while (out.endsWith(QLatin1Char('\''))) out.chop(1);
    // A name with nothing left, such as "''", becomes "Sheet".
    if (out.isEmpty()) out = QStringLiteral("Sheet");
    return out.left(31);
}

// The message names the target path, not the temporary file, followed by libxlsxwriter's text for
// the error.
[[noreturn]] void failWith(const QString& path, lxw_error error) {
    throw FileError(QStringLiteral("Excelファイルを書き込めません: %1 (%2)")
                        .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error))));
}

// Makes one lxw_format per distinct pair of format and look within one workbook and hands the same
// pointer to every cell that asks for that pair.
class Formats {
public:
    explicit Formats(lxw_workbook* book) : book_(book) {}

    lxw_format* get(XlsxFormat format, const XlsxLook& look) {
        // Fill and color enter the key with their has_value flags, so an absent color is not
        // confused with black (0).
        const auto key = std::make_tuple(int(format), look.bold, look.fill.value_or(0), look.fill.has_value(),
                                         look.color.value_or(0), look.color.has_value(), look.center, look.wrap,
                                         look.prefix, look.right);
        if (const auto it = made_.find(key); it != made_.end()) return it->second;
        lxw_format* f = workbook_add_format(book_);
        // Text has no number pattern, so a prefix on a text cell has no effect here.
        if (const char* pattern = numberPattern(format)) {
            if (look.prefix.isEmpty()) {
                format_set_num_format(f, pattern);
            } else {
                // Every section of the pattern gets the text; a quote inside it cannot end the literal.
                const QString text =
                    QLatin1Char('"') + QString(look.prefix).remove(QLatin1Char('"')) + QLatin1Char('"');
                // With the prefix 延べ, "0.00;-0.00;" becomes "\"延べ\"0.00;\"延べ\"-0.00;". The empty
                // zero section stays empty, so a zero still shows as an empty cell.
                QStringList sections = QString::fromUtf8(pattern).split(QLatin1Char(';'));
                for (QString& section : sections)
                    if (!section.isEmpty()) section.prepend(text);
                format_set_num_format(f, sections.join(QLatin1Char(';')).toUtf8().constData());
            }
        }
        if (look.bold) format_set_bold(f);
        if (look.fill) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            // The mask drops the alpha byte of the QRgb, leaving the 0xRRGGBB value libxlsxwriter
            // takes.
            format_set_bg_color(f, lxw_color_t(*look.fill & 0xFFFFFF));
        }
        if (look.color) format_set_font_color(f, lxw_color_t(*look.color & 0xFFFFFF));
        if (look.center) format_set_align(f, LXW_ALIGN_CENTER);
        if (look.right) format_set_align(f, LXW_ALIGN_RIGHT);
        if (look.wrap) format_set_text_wrap(f);
        // Vertical centering is set for every cell, whatever its horizontal alignment.
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        made_.emplace(key, f);
        return f;
    }

private:
    // Excel number format codes. For text this returns null, and the cell keeps the default
    // "General" format.
    static const char* numberPattern(XlsxFormat format) {
        switch (format) {
            case XlsxFormat::count:
                return "0";
            case XlsxFormat::manDays:
                return "0.00";
            case XlsxFormat::manDaysOrNone:
                return "0.00;-0.00;";
            case XlsxFormat::yen:
                return "\u00a5#,##0";
            case XlsxFormat::date:
                return "yyyy/mm/dd";
            case XlsxFormat::dateTime:
                return "yyyy/mm/dd hh:mm";
            case XlsxFormat::dayOfMonth:
                return "d";
            case XlsxFormat::text:
                return nullptr;
        }
        // Reached only for a value outside the enumerators.
        return nullptr;
    }

    lxw_workbook* book_;
    std::map<std::tuple<int, bool, QRgb, bool, QRgb, bool, bool, bool, QString, bool>, lxw_format*> made_;
};

// write() fills titleRows from the frozen row count, so the frozen header rows are also the rows
// printed on every page.
struct PageSetup {
    int freezeRows = 0, freezeColumns = 0;
    int titleRows = 0;
    bool landscape = false;
};

void writeSheet(lxw_workbook* book, Formats& formats, const XlsxSheet& sheet, const std::vector<XlsxSheet::Cell>& cells,
                const QString& path, const PageSetup& page, int columnCount) {
    const QByteArray name = sheet.name().toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(book, name.constData());
    // A null worksheet is reported as a FileError carrying the allocation error's text.
    if (!ws) failWith(path, LXW_ERROR_MEMORY_MALLOC_FAILED);
    std::vector<double> widths;
    for (int c = 0; c < columnCount; ++c) {
        widths.push_back(sheet.columnWidth(c));
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths.back(), nullptr);
    }
    if (page.freezeRows > 0 || page.freezeColumns > 0)
        worksheet_freeze_panes(ws, lxw_row_t(page.freezeRows), lxw_col_t(page.freezeColumns));

    worksheet_set_paper(ws, kPaperA4);
    // A sheet prints landscape when asked to, or when its columns together are wider than the
    // upright printable width.
    if (page.landscape || xlsxNeedsLandscape(widths))
        worksheet_set_landscape(ws);
    else
        worksheet_set_portrait(ws);
    worksheet_fit_to_pages(ws, 1, 0);  // one page wide, as many tall as needed
    worksheet_set_margins(ws, kSideMargin, kSideMargin, kTopMargin, kBottomMargin);
    // For example, freeze(2, 1) repeats sheet rows 1 and 2 on every printed page.
    if (page.titleRows > 0) worksheet_repeat_rows(ws, 0, lxw_row_t(page.titleRows - 1));
    // A centered "page / pages" footer, using the Excel header codes &P and &N.
    worksheet_set_footer(ws, "&C&P / &N");
    using Kind = XlsxSheet::Cell::Kind;
    for (const XlsxSheet::Cell& cell : cells) {
        lxw_format* f = formats.get(cell.format, cell.look);
        const auto row = lxw_row_t(cell.row);
        const auto col = lxw_col_t(cell.column);
        lxw_error error = LXW_NO_ERROR;
        switch (cell.kind) {
            case Kind::text: {
                // Text beyond Excel's limit is cut off. Empty text is written as a blank, so the
                // cell keeps its format.
                const QByteArray text = cell.text.left(kMaxCellText).toUtf8();
                error = text.isEmpty() ? worksheet_write_blank(ws, row, col, f)
                                       : worksheet_write_string(ws, row, col, text.constData(), f);
                break;
            }
            case Kind::number:
                error = worksheet_write_number(ws, row, col, cell.number, f);
                break;
            case Kind::dateTime: {
                // A copy is made because the library takes a non-const pointer.
                lxw_datetime when = cell.when;
                error = worksheet_write_datetime(ws, row, col, &when, f);
                break;
            }
            case Kind::formulaNumber:
                // The number is stored as the formula's cached result.
                error = worksheet_write_formula_num(ws, row, col, cell.text.toUtf8().constData(), f, cell.number);
                break;
            case Kind::formulaText:
                error = worksheet_write_formula_str(ws, row, col, cell.text.toUtf8().constData(), f,
                                                    cell.result.toUtf8().constData());
                break;
            case Kind::blank:
                error = worksheet_write_blank(ws, row, col, f);
                break;
        }
        // The first failing cell stops the sheet. write() then frees the workbook.
        if (error != LXW_NO_ERROR) failWith(path, error);
    }
}

}  // namespace

// ---- References ----------------------------------------------------------------------------------

QString xlsxCell(int row, int column) {
    // Works in bijective base 26. Column 32 gives c = 33: (33 − 1) % 26 = 6 gives "G", then c = 1
    // gives "A", so xlsxCell(11, 32) is "AG12".
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

QString xlsxRange(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    return xlsxCell(firstRow, firstColumn) + QLatin1Char(':') + xlsxCell(lastRow, lastColumn);
}

// A width of 10 gives floor(70 + 5 + 0.5) = 75 pixels. Widths under one character get 12 pixels
// per character and no padding, so 0.5 gives 6.
double xlsxColumnPixels(double width) {
    return width < 1 ? std::floor(width * 12 + 0.5) : std::floor(width * 7 + 5 + 0.5);
}

bool xlsxNeedsLandscape(const std::vector<double>& widths) {
    double pixels = 0;
    for (const double w : widths) pixels += xlsxColumnPixels(w);
    // Ten columns of width 10 come to 750 pixels, which is more than 717.12, so they need
    // landscape.
    return pixels > (kA4Width - 2 * kSideMargin) * 96;
}

double xlsxTextWidth(const QString& text) {
    double widest = 0;
    // Each line is measured alone and the widest wins: "ab\n現場" measures max(2, 4) = 4.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        double units = 0;
        for (const char32_t c : line.toUcs4()) units += isWide(c) ? 2 : 1;
        widest = std::max(widest, units);
    }
    return widest;
}

// ---- Sheet ---------------------------------------------------------------------------------------

XlsxSheet::XlsxSheet(QString name) : name_(std::move(name)) {}
XlsxSheet::~XlsxSheet() = default;

namespace {

XlsxSheet::Cell cellAt(int row, int column, XlsxSheet::Cell::Kind kind, XlsxFormat format, const XlsxLook& look) {
    XlsxSheet::Cell c;
    c.row = row;
    c.column = column;
    c.kind = kind;
    c.format = format;
    c.look = look;
    return c;
}

}  // namespace

// The bounds are Excel's 1048576 rows and 16384 columns. An out-of-range cell throws before it is
// queued, and before the caller's fit.
void XlsxSheet::put(Cell cell) {
    if (cell.row < 0 || cell.column < 0 || cell.row >= 1048576 || cell.column >= 16384)
        throw ArgumentError(QStringLiteral("セルの位置が範囲外です"));
    cells_.push_back(std::move(cell));
}

// Widths only grow, and new columns start at 0. A text of width 10 fits the column to 10 × 1.1 + 2
// = 13.
void XlsxSheet::fit(int column, double width) {
    if (column < 0) return;
    if (std::size_t(column) >= fitted_.size()) fitted_.resize(std::size_t(column) + 1, 0);
    // A little room on both sides, as a spreadsheet's own "fit" leaves.
    fitted_[std::size_t(column)] = std::max(fitted_[std::size_t(column)], width * 1.1 + 2);
}

void XlsxSheet::text(int row, int column, const QString& text, const XlsxLook& look) {
    // The wrap limit is read when the text is written, so wrapColumn must be called before the
    // texts of that column.
    const bool wrapColumn = column >= 0 && std::size_t(column) < wrapAt_.size() && wrapAt_[std::size_t(column)];
    Cell c = cellAt(row, column, Cell::Kind::text, XlsxFormat::text, look);
    c.look.wrap = c.look.wrap || wrapColumn;
    c.text = text;
    put(std::move(c));
    // A wrapping text in a column without a limit widens the column only if it holds a line break.
    // Texts in limited columns fit, but columnWidth caps them at the limit.
    if (!look.wrap || wrapColumn || text.contains(QLatin1Char('\n'))) fit(column, xlsxTextWidth(text));
}

void XlsxSheet::number(int row, int column, double value, XlsxFormat format, const XlsxLook& look) {
    Cell c = cellAt(row, column, Cell::Kind::number, format, look);
    c.number = value;
    put(std::move(c));
    fit(column, xlsxTextWidth(look.prefix + shownNumber(value, format)));
}

void XlsxSheet::date(int row, int column, const QDate& date, const XlsxLook& look, XlsxFormat format) {
    // An invalid date becomes a blank cell with the same look, and its format is dropped.
    if (!date.isValid()) return blank(row, column, look);
    Cell c = cellAt(row, column, Cell::Kind::dateTime, format, look);
    c.when = lxw_datetime{date.year(), date.month(), date.day(), 0, 0, 0};
    put(std::move(c));
    fit(column, xlsxTextWidth(shownNumber(0, format)));
}

void XlsxSheet::dateTime(int row, int column, const DateTime& value, const XlsxLook& look) {
    // Stored in local time, because the spreadsheet datetime holds no time zone.
    const DateTime local = value.toLocal();
    const QDate d = local.date();
    const QTime t = local.time();
    Cell c = cellAt(row, column, Cell::Kind::dateTime, XlsxFormat::dateTime, look);
    c.when = lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
    put(std::move(c));
    fit(column, xlsxTextWidth(shownNumber(0, XlsxFormat::dateTime)));
}

void XlsxSheet::formula(int row, int column, const QString& formula, double value, XlsxFormat format,
                        const XlsxLook& look) {
    Cell c = cellAt(row, column, Cell::Kind::formulaNumber, format, look);
    c.text = formula;
    c.number = value;
    put(std::move(c));
    // The width is fitted to the value given now, not to what the formula may later compute.
    fit(column, xlsxTextWidth(look.prefix + shownNumber(value, format)));
}

void XlsxSheet::formula(int row, int column, const QString& formula, const QString& value, const XlsxLook& look) {
    Cell c = cellAt(row, column, Cell::Kind::formulaText, XlsxFormat::text, look);
    c.text = formula;
    c.result = value;
    put(std::move(c));
    fit(column, xlsxTextWidth(value));
}

// Unlike text(), this never calls fit or reads the wrap limit, so the column keeps its width.
void XlsxSheet::note(int row, int column, const QString& text, const XlsxLook& look) {
    Cell c = cellAt(row, column, Cell::Kind::text, XlsxFormat::text, look);
    c.text = text;
    put(std::move(c));
}

void XlsxSheet::blank(int row, int column, const XlsxLook& look) {
    put(cellAt(row, column, Cell::Kind::blank, XlsxFormat::text, look));
}

void XlsxSheet::freeze(int rows, int columns) {
    // Negative counts become zero, and freeze(0, 0) leaves the sheet without panes.
    freezeRows_ = std::max(0, rows);
    freezeColumns_ = std::max(0, columns);
}

void XlsxSheet::printLandscape() { landscape_ = true; }

// A fixed width wins over both the fitted width and the wrap limit, and it is not clamped.
void XlsxSheet::setColumnWidth(int column, double width) {
    if (column < 0) return;
    if (std::size_t(column) >= fixed_.size()) fixed_.resize(std::size_t(column) + 1);
    fixed_[std::size_t(column)] = width;
}

void XlsxSheet::wrapColumn(int column, double maxWidth) {
    if (column < 0) return;
    if (std::size_t(column) >= wrapAt_.size()) wrapAt_.resize(std::size_t(column) + 1);
    wrapAt_[std::size_t(column)] = std::max(kMinWidth, maxWidth);
}

// A fitted 0 gives 4, a fitted 13 in a column limited to 30 gives 13, and a fitted 80 with no
// limit gives 60.
double XlsxSheet::columnWidth(int column) const {
    const auto at = [column](const std::vector<std::optional<double>>& v) {
        return column >= 0 && std::size_t(column) < v.size() ? v[std::size_t(column)] : std::nullopt;
    };
    if (const auto fixed = at(fixed_)) return *fixed;
    const double fitted = column >= 0 && std::size_t(column) < fitted_.size() ? fitted_[std::size_t(column)] : 0;
    return std::clamp(fitted, kMinWidth, at(wrapAt_).value_or(kMaxWidth));
}

// ---- Workbook ------------------------------------------------------------------------------------

XlsxWorkbook::XlsxWorkbook() = default;
XlsxWorkbook::~XlsxWorkbook() = default;

// With "6月" and "6月 (2)" taken, a third "6月" becomes "6月 (3)". The base is cut so that the name
// with its suffix stays within 31 characters. Sheets are held by unique_ptr, so earlier returned
// references survive later calls.
XlsxSheet& XlsxWorkbook::addSheet(const QString& name) {
    const QString base = sheetNameFrom(name);
    QSet<QString> taken;
    // Spreadsheet programs compare sheet names without regard to letter case.
    for (const auto& s : sheets_) taken.insert(s->name().toLower());
    QString unique = base;
    for (int n = 2; taken.contains(unique.toLower()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        unique = base.left(31 - suffix.size()) + suffix;
    }
    sheets_.push_back(std::make_unique<XlsxSheet>(unique));
    return *sheets_.back();
}

void XlsxWorkbook::write(const QString& path) const {
    fileio::writeFileAtomicallyWith(
        path,
        [this, &path](const QString& temporary) {
            // The temporary path is handed to libxlsxwriter in native form as UTF-8.
            const QByteArray file = QDir::toNativeSeparators(temporary).toUtf8();
            lxw_workbook* book = workbook_new(file.constData());
            if (!book) failWith(path, LXW_ERROR_CREATING_XLSX_FILE);
            try {
                Formats formats(book);
                for (const auto& sheet : sheets_) {
                    // The column count covers both width settings and cells, so a column with only
                    // a fixed width still gets that width.
                    int columns = int(std::max(sheet->fitted_.size(), sheet->fixed_.size()));
                    for (const auto& c : sheet->cells_) columns = std::max(columns, c.column + 1);
                    const PageSetup page{sheet->freezeRows_, sheet->freezeColumns_, sheet->freezeRows_,
                                         sheet->landscape_};
                    writeSheet(book, formats, *sheet, sheet->cells_, path, page, columns);
                }
            } catch (...) {
                // Nothing is written before the close; the workbook is only freed.
                lxw_workbook_free(book);
                throw;
            }
            // A workbook without sheets still gets one empty sheet with the library's default
            // name.
            if (sheets_.empty()) workbook_add_worksheet(book, nullptr);
            const lxw_error error = workbook_close(book);
            // workbook_close writes the package and frees the workbook. Its error is thrown from
            // inside the callback that writes the temporary file.
            if (error != LXW_NO_ERROR) failWith(path, error);
        },
        QStringLiteral(".kobarun-tmp"));
}

}  // namespace kobarun
