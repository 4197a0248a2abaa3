/*
 * Turns one daily report into the bytes of an A4 portrait PDF and can write them to a file. build
 * sets up the page, header, footer and author row, then hands each work to workBlock. workBlock
 * draws a bordered box for the work's heading and texts, then a photo section. That section uses
 * three static helpers together: photosToShow keeps only photos that load, needsOwnPage decides
 * whether the section starts a new page, and photoLayout sizes the grid. photoGrid then places the
 * photos in rows, and a row grows taller when its captions need the room.
 */
#include "core/output/pdf_service.h"

#include <algorithm>
#include <cmath>

#include "core/model/format.h"
#include "core/output/exporter.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// Width of the bold name column that each labelRow call draws beside its value.
constexpr double kLabelWidth = 80;
constexpr double kGap = 6;  // between photo rows and cells
// Below this an image would be a thumbnail: the row grows instead of the caption being cut.
constexpr double kMinImageHeight = 60;

const PdfTextStyle kBody{};
const PdfColor kBoxBorder = PdfColor::gray255(189);
const PdfColor kCellFill = PdfColor::gray255(245);
const PdfColor kCellBorder = PdfColor::gray255(224);

// A value that is empty or only whitespace prints as a dash, so the row is still drawn. Other
// values keep their own spacing.
QString orDash(const QString& value) { return value.trimmed().isEmpty() ? QStringLiteral("―") : value; }

void label(PdfDocument& doc, const QString& name, const QString& value) {
    doc.labelRow(name, orDash(value), kLabelWidth, kBody.withBold(), kBody);
}

void photoGrid(PdfDocument& doc, const std::vector<PdfPhoto>& photos, const PdfPhotoLayout& figures) {
    PdfImageRowStyle style;
    style.columns = figures.columns;
    style.gap = kGap;
    style.cell.fill = kCellFill;
    style.cell.border = kCellBorder;
    style.cell.borderWidth = 1;
    style.cell.padding = 3;
    style.caption = kBody.withSize(8.5);
    style.captionGap = 3;
    // Cells share the body width after the gaps between them are taken out. With a width W and 3
    // columns, each cell is (W - 12) / 3 wide. A caption is measured 6 points narrower than its
    // cell because of the padding on both sides.
    const double cellWidth = (doc.width() - (figures.columns - 1) * kGap) / figures.columns;
    const double captionWidth = cellWidth - 2 * style.cell.padding;

    // Photos are taken in chunks of `columns`, so the last row may hold fewer cells.
    for (std::size_t first = 0; first < photos.size(); first += std::size_t(figures.columns)) {
        std::vector<PdfImageCell> cells;
        // Holds the tallest caption in the row plus captionGap. Rows whose captions are all empty
        // add nothing here.
        double captions = 0;
        for (std::size_t i = first; i < photos.size() && i < first + std::size_t(figures.columns); ++i) {
            const QString caption = photos[i].description.trimmed();
            cells.push_back({photos[i].image, caption});
            if (!caption.isEmpty())
                captions = std::max(captions, style.captionGap + doc.textHeight(caption, style.caption, captionWidth));
        }
        // A row is never lower than padding, its tallest caption and kMinImageHeight, and never
        // taller than one page body. With rowHeight 220, a 200-point caption gives needed = 6 +
        // 203 + 60 = 269, so the row becomes 269.
        const double needed = 2 * style.cell.padding + captions + kMinImageHeight;
        const double height = std::min(std::max(figures.rowHeight, needed), doc.bodyHeight());
        // The gap goes only between rows, not before the first one.
        if (first > 0) doc.space(kGap);
        doc.imageRow(cells, height, style);
    }
}

void workBlock(PdfDocument& doc, const Store& store, const Work& work) {
    // Files are read once here. Only the descriptions of photos that actually load feed the page
    // and layout decisions, so photos that were dropped do not change the grid.
    const std::vector<PdfPhoto> photos = ReportPdfService::photosToShow(store, work);
    QStringList descriptions;
    for (const auto& p : photos) descriptions << p.description;

    PdfBoxStyle box;
    box.border = kBoxBorder;
    box.borderWidth = 1;
    box.radius = 3;
    box.padding = 8;
    // The heading lines (site, address, times) stay on the page of the first line of the work content.
    doc.beginBox(box);
    doc.text(siteName(store.data, work), kBody.withBold().withSize(15), true);
    if (!work.address.isEmpty()) doc.text(QStringLiteral("住所: ") + work.address, kBody, true);
    // Work time is minutes() over 60 with one decimal. For example, 450 minutes prints as 7.5.
    doc.text(QStringLiteral("時間: %1 - %2　休憩 %3分　実作業 %4時間")
                 .arg(format::hm(work.start), format::hm(work.end))
                 .arg(work.breakMinutes)
                 .arg(format::fixed(double(work.minutes()) / 60.0, 1)),
             kBody, true);
    doc.space(5);
    label(doc, QStringLiteral("作業内容"), work.content);
    if (!work.companions.isEmpty())
        label(doc, QStringLiteral("応援・同行者"), work.companions.join(QStringLiteral("、")));
    // A box whose photos follow goes to the next page with them rather than stay alone at the foot of a page.
    const bool ownPage = !photos.empty() && ReportPdfService::needsOwnPage(work, descriptions);
    // Passes true only when photos follow on the same page.
    doc.endBox(!photos.empty() && !ownPage);
    doc.space(10);

    if (!photos.empty()) {
        if (ownPage) doc.pageBreak();
        // The count is of photos shown, which can be fewer than the work lists.
        doc.text(QStringLiteral("写真（%1枚）").arg(photos.size()), kBody.withBold().withSize(11), true);
        doc.space(5);
        photoGrid(doc, photos, ReportPdfService::photoLayout(work, descriptions));
    }
    // The overall photo memo is printed even when no photo could be shown.
    const QString memo = work.photoMemo.trimmed();
    if (!memo.isEmpty()) {
        doc.space(6);
        label(doc, QStringLiteral("写真全体メモ"), memo);
    }
    doc.space(10);
}

}  // namespace

// Keeps the order of work.photos. Only Error exceptions are swallowed; any other exception reaches
// the caller.
std::vector<PdfPhoto> ReportPdfService::photosToShow(const Store& store, const Work& work) {
    std::vector<PdfPhoto> out;
    for (const Photo& photo : work.photos) {
        // Anything that keeps a photo from being shown just leaves it out of the document: a file that is
        // missing, unreadable, or whose image data does not decode.
        try {
            const QString file = store.photoFile(photo);
            if (!fileio::isFile(file)) continue;
            auto image = PdfImage::fromBytes(fileio::readFile(file));
            if (!image) continue;
            out.push_back({std::move(*image), photo.description});
        } catch (const Error&) {
            continue;
        }
    }
    return out;
}

// A single shown description over 120 trimmed characters decides it at once. Otherwise content,
// memo and descriptions are added up. For example, 500 + 100 + 3 × 110 = 930, which is over 900,
// so the section gets its own page.
bool ReportPdfService::needsOwnPage(const Work& work, const QStringList& shownDescriptions) {
    qsizetype total = work.content.trimmed().size() + work.photoMemo.trimmed().size();
    for (const QString& d : shownDescriptions) {
        const qsizetype length = d.trimmed().size();
        if (length > 120) return true;
        total += length;
    }
    return total > 900;
}

// An empty list is sized as one photo. Photo counts map to columns as 1→1, 2→2, 3→3, 4→2 and 5 or
// more→3, and rows is the ceiling of n over the columns. Worked case: 4 photos and 260 text
// characters give 2 columns, 2 rows and a cap of 230. Then lines = 5, the area is 743.89 - 157 =
// 586.89, clamped to 500. The row height is (500 - 6) / 2 = 247, capped to 230.
PdfPhotoLayout ReportPdfService::photoLayout(const Work& work, const QStringList& shownDescriptions) {
    const int n = std::max<int>(1, int(shownDescriptions.size()));
    PdfPhotoLayout f;
    f.columns = n <= 3 ? n : n == 4 ? 2 : 3;
    f.rows = (n + f.columns - 1) / f.columns;
    f.maxRowHeight = n == 1 ? 300 : n == 2 ? 260 : n == 3 ? 220 : 230;
    // More than six photos only come from edited data: size the rows as for six and let them flow.
    const int sizedRows = std::min(f.rows, 2);

    const qsizetype textLength = work.sourceSite.size() + work.address.size() + work.content.size() +
                                 work.companions.join(QStringLiteral("、")).size() + work.photoMemo.size();
    const double lines = std::clamp(std::ceil(double(textLength) / 52.0), 4.0, 22.0);
    qsizetype longest = 0;
    for (const QString& d : shownDescriptions) longest = std::max(longest, d.trimmed().size());
    const double lowerBound = sizedRows * (longest <= 80 ? 120.0 : 220.0) + (sizedRows - 1) * kGap;
    // The upper bound is raised to at least lowerBound so std::clamp always gets lo ≤ hi, even
    // with long captions.
    f.area = std::clamp(743.89 - (lines * 13 + 92), lowerBound, std::max(lowerBound, 500.0));
    f.rowHeight = std::clamp((f.area - (sizedRows - 1) * kGap) / sizedRows, 96.0, f.maxRowHeight);
    return f;
}

// The header ignores the page numbers and shows only the date. The footer shows "page / pages".
std::string ReportPdfService::build(const Store& store, const Report& report) {
    PdfPageSetup page = PdfPageSetup::a4Portrait();
    page.marginLeft = 28;
    page.marginTop = 24;
    page.marginRight = 28;
    page.marginBottom = 22;
    PdfDocument doc(page);
    const QString day = format::japaneseDate(report.date.date());
    doc.setTitle(QStringLiteral("日報 %1 %2").arg(day, report.worker));
    doc.setHeader(
        [day](int, int) {
            return PdfBand{QStringLiteral("日報"), kBody.withBold().withSize(22), day, kBody.withBold().withSize(12)};
        },
        8);
    doc.setFooter(
        [](int number, int pages) {
            const PdfTextStyle small = kBody.withSize(8).withColor(PdfColor::gray255(97));
            return PdfBand{QStringLiteral("ハナモク！"), small, QStringLiteral("%1 / %2").arg(number).arg(pages),
                           small};
        },
        6);

    doc.space(10);
    label(doc, QStringLiteral("作成者"), report.worker);
    doc.space(8);
    for (const Work& work : report.works) workBlock(doc, store, work);
    return doc.finish();
}

// The whole document is built in memory before the file is replaced.
void ReportPdfService::write(const QString& path, const Store& store, const Report& report) {
    Exporter::replaceFile(path, build(store, report));
}

}  // namespace kobarun
