/*
 * Tests PdfImage, which accepts image bytes only when they decode and keeps the original bytes of
 * a JPEG. Also tests PdfDocument, which lays out text, headings, boxes, tables and image rows onto
 * pages. The layout tests use a 200-point square page with no margins. They render the result or
 * extract its text with the poppler tools, then check positions, text and page breaks. They skip
 * when a tool is not installed.
 */
#include <gtest/gtest.h>

#include <QImageWriter>

#include "core/output/pdf_document.h"
#include "output_support.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Encodes the image with Qt's writer in the named format and returns the file's bytes.
std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The JPEG with an EXIF orientation tag (6: the camera was turned a quarter clockwise).
std::string withOrientation(const std::string& jpeg, char orientation) {
    const std::string exif = std::string(
                                 "\xFF\xE1\x00\x22"
                                 "Exif\0\0"
                                 "MM\x00\x2A\x00\x00\x00\x08"
                                 "\x00\x01"
                                 "\x01\x12\x00\x03\x00\x00\x00\x01\x00",
                                 29) +
                             orientation + std::string("\x00\x00\x00\x00\x00\x00", 6);
    // The APP1 segment goes right after the two-byte start-of-image marker, ahead of every other
    // segment.
    return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

PdfPageSetup squarePage() {
    PdfPageSetup page;
    // With no margins and pdftoppm at 72 dpi, one point on this page is one pixel in the rendered
    // image.
    page.width = page.height = 200;
    page.marginLeft = page.marginTop = page.marginRight = page.marginBottom = 0;
    return page;
}

}  // namespace

TEST(PdfImageTest, KindsOfInput) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    const auto jpeg = PdfImage::fromBytes(encode(image, "jpeg"));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->keepsOriginalJpeg());
    EXPECT_EQ(jpeg->width(), 60);
    EXPECT_EQ(jpeg->height(), 40);

    // Orientation 6 is a quarter turn, so the 60 × 40 picture reports 40 × 60 while its JPEG bytes
    // are still kept.
    const auto turned = PdfImage::fromBytes(withOrientation(encode(image, "jpeg"), 6));
    ASSERT_TRUE(turned);
    EXPECT_TRUE(turned->keepsOriginalJpeg());
    EXPECT_EQ(turned->width(), 40);
    EXPECT_EQ(turned->height(), 60);

    const auto png = PdfImage::fromBytes(encode(image, "png"));
    ASSERT_TRUE(png);
    EXPECT_FALSE(png->keepsOriginalJpeg());
    EXPECT_EQ(png->width(), 60);

    EXPECT_FALSE(PdfImage::fromBytes("not an image"));
    EXPECT_FALSE(PdfImage::fromBytes(std::string()));
    // Two bytes are only the start marker, too little to be an image.
    EXPECT_FALSE(PdfImage::fromBytes(encode(image, "jpeg").substr(0, 2)));
}

// A JPEG is placed only when its image data decodes, not merely its header; the original bytes of one that
// does are kept.
TEST(PdfImageTest, JpegsWhoseImageDataDoesNotDecodeAreRefused) {
    const std::string good = makeJpeg(320, 240);
    const std::string headers = jpegHeaders(good);
    ASSERT_LT(headers.size(), good.size() / 2);
    // The scan is everything between the headers and the two-byte end marker, so each substitute
    // below keeps the file's length.
    const std::size_t scan = good.size() - headers.size() - 2;
    std::string noise;
    // Deterministic byte values from 0 to 250, so the test repeats exactly.
    for (std::size_t i = 0; i < scan; ++i) noise += char((i * 7919 + 13) % 251);
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray progressive;
    QBuffer buffer(&progressive);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A progressive file spreads its image over several scans and must be accepted as well.
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
    const struct {
        const char* name;
        std::string bytes;
        bool placed;
    } cases[] = {
        {"whole", good, true},
        {"padding after the end", good + std::string(16, '\0'), true},
        {"progressive", std::string(progressive.constData(), std::size_t(progressive.size())), true},
        {"with an orientation tag", withOrientation(good, 6), true},
        {"headers only", headers, false},
        {"headers and end marker", headers + "\xFF\xD9", false},
        {"noise instead of the scan", headers + noise + "\xFF\xD9", false},
        {"text instead of the scan", headers + std::string(scan, 'x') + "\xFF\xD9", false},
        {"zeros instead of the scan", headers + std::string(scan, '\0') + "\xFF\xD9", false},
        {"cut in half", good.substr(0, good.size() / 2), false},
    };
    for (const auto& c : cases) {
        const auto image = PdfImage::fromBytes(c.bytes);
        EXPECT_EQ(bool(image), c.placed) << c.name;
        if (image) {
            // Every accepted case here is a JPEG and must keep its original bytes, with padding or
            // tag included.
            EXPECT_TRUE(image->keepsOriginalJpeg()) << c.name;
        }
    }
}

TEST(PdfDocumentTest, PhotosAreShownTheWayTheCameraHeldThem) {
    SKIP_WITHOUT_TOOL("pdftoppm");
    // A red picture with a dark band along its top edge, stored with an orientation tag.
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor(220, 30, 30));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 60; ++x) image.setPixelColor(x, y, QColor(20, 20, 20));
    struct Case {
        char orientation;
        QPoint band, red, white;  // where the band, the red field and the empty page show
    };
    // Orientation 1 scales the 60 × 40 picture to 200 × 133, centred from y 33 to 167. The band is
    // a fifth of that height, y 33 to 60, so y 45 is dark, y 120 red and y 15 blank page.
    const Case cases[] = {
        {1, {100, 45}, {100, 120}, {100, 15}},   // as stored: 200 × 133, centred; band at the top
        {3, {100, 155}, {100, 60}, {100, 185}},  // upside down: band at the bottom
        {6, {155, 100}, {80, 100}, {15, 100}},   // a quarter clockwise: 133 × 200; band at the right
        {8, {45, 100}, {120, 100}, {185, 100}},  // a quarter anticlockwise: band at the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        const auto photo = PdfImage::fromBytes(withOrientation(encode(image, "jpeg"), c.orientation));
        ASSERT_TRUE(photo);
        EXPECT_TRUE(photo->keepsOriginalJpeg());
        PdfDocument doc(squarePage());
        // A single photo row 200 points high on the square page.
        doc.imageRow({{*photo, QString()}}, 200, PdfImageRowStyle{});
        const PdfFile pdf(doc.finish());
        QTemporaryDir dir;
        // Writes page-1.png into the temporary directory, which is read back below.
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                             pdf.path(), dir.filePath(QStringLiteral("page"))});
        const QImage page(dir.filePath(QStringLiteral("page-1.png")));
        ASSERT_FALSE(page.isNull());
        EXPECT_LT(page.pixelColor(c.band).red(), 80);
        EXPECT_GT(page.pixelColor(c.red).red(), 180);
        EXPECT_LT(page.pixelColor(c.red).green(), 80);
        EXPECT_EQ(page.pixelColor(c.white), QColor(Qt::white));
    }
}

TEST(PdfDocumentTest, AHeadingIsKeptWithWhatFollows) {
    SKIP_WITHOUT_TOOL("pdftotext");
    PdfDocument doc(squarePage());
    const PdfTextStyle style;
    // Eight lines fill enough of the 200-point page that the heading and the 100-point image after
    // it no longer fit together.
    doc.text(QStringLiteral("一行目\n二行目\n三行目\n四行目\n五行目\n六行目\n七行目\n八行目"), style);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const auto photo = PdfImage::fromBytes(encode(image, "jpeg"));
    // The third argument ties the heading to what follows, so it moves to page 2 with the image
    // instead of staying alone at the foot of page 1.
    doc.text(QStringLiteral("見出し"), style, true);
    doc.space(5);
    doc.imageRow({{*photo, QString()}}, 100, PdfImageRowStyle{});
    const PdfFile pdf(doc.finish());
    ASSERT_EQ(pdf.pages(), 2);
    EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("八行目")));
    EXPECT_FALSE(pdf.pageText(1).contains(QStringLiteral("見出し")));
    EXPECT_TRUE(pdf.pageText(2).contains(QStringLiteral("見出し")));
}

TEST(PdfDocumentTest, ABoxAndATableContinueOnTheNextPage) {
    SKIP_WITHOUT_TOOL("pdftotext");
    PdfDocument doc(squarePage());
    PdfBoxStyle box;
    box.border = PdfColor::gray255(0);
    box.padding = 8;
    doc.beginBox(box);
    QStringList lines;
    for (int i = 1; i <= 20; ++i) lines << QStringLiteral("行%1").arg(i);
    doc.text(lines.join(QLatin1Char('\n')), PdfTextStyle{});
    doc.endBox();
    PdfTable table;
    table.columns = {{QStringLiteral("列A")}, {QStringLiteral("列B"), 1, PdfAlign::right}};
    for (int i = 1; i <= 20; ++i) table.rows.push_back({QStringLiteral("a%1").arg(i), QString::number(i)});
    doc.table(table);
    const PdfFile pdf(doc.finish());
    // Twenty boxed lines and twenty table rows cannot fit on two 200-point pages.
    ASSERT_GE(pdf.pages(), 3);
    const auto words = pdf.words();
    const QString all = pdf.text();
    for (int i = 1; i <= 20; ++i) {
        EXPECT_TRUE(all.contains(QStringLiteral("行%1\n").arg(i))) << i;
        // In drawing order, a table row reads as its two cells separated by a space, with each row
        // on its own line.
        EXPECT_TRUE(all.contains(QStringLiteral("a%1 %1\n").arg(i))) << i;
    }
    int headers = 0;
    for (int p = 1; p <= pdf.pages(); ++p) {
        const QString page = pdf.pageText(p);
        // Any page showing a table row must repeat the header; the header cells hold only capital
        // A, so a lowercase a comes from the rows.
        if (page.contains(QStringLiteral("a"))) {
            EXPECT_TRUE(page.contains(QStringLiteral("列A 列B"))) << p;
            ++headers;
        }
        // Nothing is drawn past the page's bottom edge.
        for (const auto& w : words[std::size_t(p - 1)]) EXPECT_LE(w.y1, 200.5) << w.text.toStdString();
    }
    // At least two pages carry the header, so it was repeated after a page break.
    EXPECT_GE(headers, 2);
}
