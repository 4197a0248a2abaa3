#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kobarun {

// A small page-layout layer over cairo (PDF surface) and pango (text). Units are PDF points.
// The body is a flow of slices (text lines, table rows, image rows, spaces) that breaks over pages;
// boxes and tables continue on the next page with their border or header row repeated.

struct PdfColor {
    double r = 0, g = 0, b = 0;
    static PdfColor rgb255(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0}; }
    static PdfColor gray255(int v) { return rgb255(v, v, v); }
};

enum class PdfAlign { left, center, right };

struct PdfTextStyle {
    double size = 10;
    bool bold = false;
    PdfColor color = PdfColor::gray255(33);
    PdfAlign align = PdfAlign::left;

    PdfTextStyle withSize(double s) const {
        auto c = *this;
        c.size = s;
        return c;
    }
    PdfTextStyle withBold(bool b = true) const {
        auto c = *this;
        c.bold = b;
        return c;
    }
    PdfTextStyle withAlign(PdfAlign a) const {
        auto c = *this;
        c.align = a;
        return c;
    }
    PdfTextStyle withColor(PdfColor col) const {
        auto c = *this;
        c.color = col;
        return c;
    }
};

struct PdfBoxStyle {
    std::optional<PdfColor> fill;
    std::optional<PdfColor> border;
    double borderWidth = 1;
    double radius = 0;
    double padding = 0;
};

struct PdfPageSetup {
    double width = 595.28;
    double height = 841.89;
    double marginLeft = 28, marginTop = 28, marginRight = 28, marginBottom = 28;

    static PdfPageSetup a4Portrait() { return {}; }
    static PdfPageSetup a4Landscape() { return {841.89, 595.28}; }
};

// One line at the top or bottom of every page: a text at the left and one at the right, centred vertically.
struct PdfBand {
    QString left;
    PdfTextStyle leftStyle;
    QString right;
    PdfTextStyle rightStyle;
};
using PdfBandSource = std::function<PdfBand(int page, int pages)>;

// A photo for the document. A JPEG keeps its original bytes (embedded untouched); anything else Qt can
// read is decoded to pixels.
class PdfImage {
public:
    // No result when the bytes are not an image that can be placed.
    static std::optional<PdfImage> fromBytes(std::string bytes);

    // Size as shown, after the orientation recorded in the file.
    int width() const;
    int height() const;
    bool keepsOriginalJpeg() const;

    struct Data;
    const Data& data() const { return *data_; }

private:
    std::shared_ptr<const Data> data_;
};

struct PdfTableColumn {
    QString title;
    double flex = 1;  // share of the table width
    PdfAlign align = PdfAlign::left;
    std::optional<PdfColor> fill{};         // of the column's body cells (a holiday)
    std::optional<PdfColor> headerColor{};  // of the title's text
};

// How one body row differs from the others.
struct PdfTableRowLook {
    bool bold = false;
    std::optional<PdfColor> fill;  // over the column's own fill
};

struct PdfTable {
    std::vector<PdfTableColumn> columns;
    PdfTextStyle headerStyle;
    PdfTextStyle bodyStyle;
    std::vector<QStringList> rows;
    std::vector<PdfTableRowLook> looks;  // by row index; rows past its end look plain
    double paddingX = 4;                 // inside each cell, left and right
    // By row index, by column: a small sign drawn in the cell's top left corner, over its padding (a mark
    // that leaves the cell's text as it is).
    std::vector<QStringList> marks;
    PdfColor markColor = PdfColor::rgb255(230, 81, 0);
    double markSize = 4;
};

struct PdfImageCell {
    PdfImage image;
    QString caption;  // empty: none
};

struct PdfImageRowStyle {
    int columns = 1;
    double gap = 6;
    PdfBoxStyle cell;
    PdfTextStyle caption;
    double captionGap = 3;
};

class PdfDocument {
public:
    // Raises FileError when the font files cannot be found.
    explicit PdfDocument(const PdfPageSetup& page);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    void setTitle(const QString& title);
    void setHeader(PdfBandSource source, double gapBelow);
    void setFooter(PdfBandSource source, double gapAbove);

    // Width available to the flow at this point (narrower inside boxes).
    double width() const;
    // Height of the body area of one page (between header and footer).
    double bodyHeight() const;
    // Height of a wrapped text at the given width.
    double textHeight(const QString& text, const PdfTextStyle& style, double width) const;

    void space(double height);
    // A wrapped paragraph; `keepWithNext` keeps all its lines on the page of what follows (a heading).
    void text(const QString& text, const PdfTextStyle& style, bool keepWithNext = false);
    // A label cell of `labelWidth` and a wrapped value beside it, both top-aligned.
    void labelRow(const QString& label, const QString& value, double labelWidth, const PdfTextStyle& labelStyle,
                  const PdfTextStyle& valueStyle);
    // Content between beginBox and endBox is drawn inside a box; the box is closed and reopened at page
    // breaks. `keepWithNext` moves the whole box to the next page with what follows it, when both fit on one
    // page.
    void beginBox(const PdfBoxStyle& style);
    void endBox(bool keepWithNext = false);
    // A text table; its header row is repeated on every page it runs over.
    void table(const PdfTable& table);
    // One row of image cells of the given height; cells after the last image stay empty.
    void imageRow(const std::vector<PdfImageCell>& cells, double height, const PdfImageRowStyle& style,
                  bool keepWithNext = false);
    // Starts a new page unless the current one is still empty.
    void pageBreak();

    // Lays out the pages, draws them and returns the PDF bytes. The document is spent afterwards.
    std::string finish();
    int pageCount() const;  // after finish

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kobarun
