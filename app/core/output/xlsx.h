#pragma once

#include <QDate>
#include <QRgb>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/date_time.h"

namespace kobarun {

// The office's workbooks (.xlsx, written with libxlsxwriter): sheets are filled in memory, then written in
// one go to a temporary file beside the target and renamed over it.

// How a cell shows its value.
enum class XlsxFormat {
    text,
    count,          // 0
    manDays,        // 0.00
    manDaysOrNone,  // 0.00, a zero shown as an empty cell (sums of days nobody worked)
    yen,            // ¥#,##0
    date,           // yyyy/mm/dd
    dateTime,       // yyyy/mm/dd hh:mm
    dayOfMonth,     // d (a date shown as its day)
};

struct XlsxLook {
    bool bold = false;
    std::optional<QRgb> fill{};
    std::optional<QRgb> color{};  // of the text
    bool center = false;
    bool wrap = false;
    bool right = false;  // a text among amounts ("算出未完了") lines up with them
    // Shown before a number by its format (a mark, "延べ"): the cell still holds the number.
    QString prefix{};
    bool operator==(const XlsxLook&) const = default;
};

class XlsxSheet {
public:
    explicit XlsxSheet(QString name);
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    const QString& name() const { return name_; }

    void text(int row, int column, const QString& text, const XlsxLook& look = {});
    void number(int row, int column, double value, XlsxFormat format, const XlsxLook& look = {});
    void date(int row, int column, const QDate& date, const XlsxLook& look = {}, XlsxFormat format = XlsxFormat::date);
    void dateTime(int row, int column, const DateTime& value, const XlsxLook& look = {});
    // A formula (without "=") and the value it gives now, for programs that show files without calculating.
    void formula(int row, int column, const QString& formula, double value, XlsxFormat format,
                 const XlsxLook& look = {});
    void formula(int row, int column, const QString& formula, const QString& value, const XlsxLook& look = {});
    // An empty cell that still carries the look (a shaded holiday column).
    void blank(int row, int column, const XlsxLook& look);

    // A line below or beside a table (a note, a legend) that may run on over the empty cells to its right:
    // it does not widen its column.
    void note(int row, int column, const QString& text, const XlsxLook& look = {});

    // Rows above and columns left of the first scrolling cell stay in view. The frozen rows are the header
    // rows that printing repeats on every page.
    void freeze(int rows, int columns);
    // Every sheet prints on A4, all its columns on one page width and as many pages down as it needs, with
    // its title rows on each page and page numbers below: upright when its columns fit across an upright
    // page, else landscape. This turns it landscape whatever its width.
    void printLandscape();
    // A width of its own for a column (in characters of the standard font); others fit their longest text.
    void setColumnWidth(int column, double width);
    // The texts of a column wrap at `maxWidth`: it fits its longest text up to that width.
    void wrapColumn(int column, double maxWidth);
    double columnWidth(int column) const;

    struct Cell;

private:
    friend class XlsxWorkbook;
    void put(Cell cell);
    void fit(int column, double width);

    QString name_;
    std::vector<Cell> cells_;
    std::vector<double> fitted_;
    std::vector<std::optional<double>> fixed_;
    std::vector<std::optional<double>> wrapAt_;
    int freezeRows_ = 0, freezeColumns_ = 0;
    bool landscape_ = false;
};

class XlsxWorkbook {
public:
    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // A new sheet; the name is made one that spreadsheet programs accept (no []:*?/\, at most 31
    // characters) and unique in the workbook.
    XlsxSheet& addSheet(const QString& name);

    // Writes the file: to a temporary name in the target folder, flushed, then renamed over `path`. A failure
    // raises FileError and leaves an earlier file of that name as it was.
    void write(const QString& path) const;

private:
    std::vector<std::unique_ptr<XlsxSheet>> sheets_;
};

// "A1" for row 0, column 0; "AG12".
QString xlsxCell(int row, int column);
// "C3:AG3"
QString xlsxRange(int firstRow, int firstColumn, int lastRow, int lastColumn);
// The columns a text takes in a spreadsheet's standard font: full-width characters count two.
double xlsxTextWidth(const QString& text);
// Screen pixels (96 per inch, as printed at 100 %) of a column `width` characters wide, as spreadsheet
// programs size them in their standard font (Calibri 11: 7 pixels a digit and 5 of padding).
double xlsxColumnPixels(double width);
// Whether columns of these widths need a landscape page: wider together than an upright A4 page holds
// between the margins the sheets print with.
bool xlsxNeedsLandscape(const std::vector<double>& widths);

}  // namespace kobarun
