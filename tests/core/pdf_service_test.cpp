/*
 * Checks how ReportPdfService lays out and renders a daily-report PDF, from bare layout figures up
 * to the finished file. The static helpers photoLayout, needsOwnPage and photosToShow are called
 * directly on works held in memory. The OutputFixture tests put a report into the fixture's store,
 * render it with build or write, and read the result back through PdfFile and runTool using
 * pdftotext, pdffonts, pdfimages and qpdf. Most of them first call SKIP_WITHOUT_TOOL for the tool
 * they read with. A few checks run only when runTool returns output. Text assertions go by the
 * extracted text, so they see only what was actually drawn on the page.
 */
#include <gtest/gtest.h>

#include "core/output/pdf_service.h"
#include "output_fixture.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// A4 height in PDF points. Word boxes from the extracted text are measured from the top of the
// page, so a word's bottom edge is compared against this value.
constexpr double kPageHeight = 841.89;
// No word may reach lower than kPageHeight minus this margin, allowing a 0.5-point tolerance.
constexpr double kBottomMargin = 22;

// Builds the smallest work the layout rules read: a two-character site name, the content and an
// optional photo memo. The text lengths in the tests therefore count only these strings.
Work textWork(const QString& content, const QString& memo = QString()) {
    Work w;
    w.sourceSite = QStringLiteral("現場");
    w.content = content;
    w.photoMemo = memo;
    return w;
}

}  // namespace

// Each row gives a photo count and text lengths, followed by the grid that photoLayout must
// return. With short text the area is 500. The row height is capped per grid: 300 for one photo,
// 260 for two, 220 for three and 230 for the two-row grids.
TEST(ReportPdfLayoutTest, PhotoGridFigures) {
    struct Case {
        int photos;
        int contentLength;  // the work's only text besides the 2-character site
        int descriptionLength;
        int columns, rows;
        double area, rowHeight;
    };
    // Worked rows. For 52 × 22 characters the area is 743.89 - (22 × 13 + 92) = 365.89, and two
    // rows with 6 between them get (365.89 - 6) / 2 = 179.945 each. With 81-character descriptions
    // the area becomes 2 × 220 + 6 = 446, just enough for two 220-point rows. The one- and
    // two-photo rows with 52 × 30 characters expect the same 365.89.
    const Case cases[] = {
        {1, 10, 0, 1, 1, 500, 300},  // L = 4: 743.89 - 144 exceeds 500
        {2, 10, 0, 2, 1, 500, 260},
        {3, 10, 0, 3, 1, 500, 220},
        {4, 10, 0, 2, 2, 500, 230},
        {5, 10, 0, 3, 2, 500, 230},
        {6, 10, 10, 3, 2, 500, 230},  // (500 - 6) / 2 = 247, held to 230
        {6, 52 * 22, 10, 3, 2, 743.89 - (22 * 13 + 92), (743.89 - 378 - 6) / 2},
        {6, 52 * 30, 81, 3, 2, 2 * 220 + 6, 220},  // long descriptions raise the lower bound
        {1, 52 * 30, 81, 1, 1, 365.89, 300},
        {2, 52 * 30, 0, 2, 1, 365.89, 260},
        {7, 10, 0, 3, 3, 500, 230},  // edited data: rows sized as for six
    };
    for (const Case& c : cases) {
        // QString(n, ch) repeats one character, so the content plus the two-character site comes
        // to exactly contentLength characters. The descriptions are built the same way from ASCII
        // x.
        const Work w = textWork(QString(c.contentLength - 2, QChar(0x3042)));
        QStringList descriptions;
        for (int i = 0; i < c.photos; ++i) descriptions << QString(c.descriptionLength, QLatin1Char('x'));
        // photoLayout needs only the work and the description strings; no store or image files are
        // involved.
        const PdfPhotoLayout f = ReportPdfService::photoLayout(w, descriptions);
        // All rows share the same assertions, so the trace names the row that failed.
        SCOPED_TRACE(::testing::Message() << c.photos << " photos, text " << c.contentLength);
        EXPECT_EQ(f.columns, c.columns);
        EXPECT_EQ(f.rows, c.rows);
        // The tolerance absorbs floating-point rounding in sums such as 743.89 - 378.
        EXPECT_NEAR(f.area, c.area, 1e-9);
        EXPECT_NEAR(f.rowHeight, c.rowHeight, 1e-9);
    }
}

// Photos move to their own page when any single description is longer than 120 characters, or when
// content, memo and descriptions together exceed 900 characters. Surrounding whitespace is not
// counted in either case.
TEST(ReportPdfLayoutTest, OwnPageRule) {
    const QString d120(120, QChar(0x5199)), d121(121, QChar(0x5199));
    EXPECT_FALSE(ReportPdfService::needsOwnPage(textWork(QStringLiteral("短い")), {d120}));
    // The long description comes second behind a one-letter one, which shows that every
    // description is checked on its own.
    EXPECT_TRUE(ReportPdfService::needsOwnPage(textWork(QStringLiteral("短い")), {QStringLiteral("a"), d121}));
    // Surrounding blanks do not count.
    EXPECT_FALSE(ReportPdfService::needsOwnPage(textWork(QStringLiteral("短い")),
                                                {QStringLiteral("  ") + d120 + QStringLiteral("\n")}));
    // content 500 + memo 300 + descriptions 100 = 900 stays; one more goes to its own page.
    const Work w = textWork(QString(500, QLatin1Char('c')) + QStringLiteral("   "), QString(300, QLatin1Char('m')));
    // The content's three trailing blanks are trimmed, so 500 + 300 + 50 + 50 = 900, exactly at
    // the limit.
    EXPECT_FALSE(ReportPdfService::needsOwnPage(w, {QString(50, QLatin1Char('d')), QString(50, QLatin1Char('d'))}));
    // One more description character makes 901, which crosses the limit.
    EXPECT_TRUE(ReportPdfService::needsOwnPage(w, {QString(50, QLatin1Char('d')), QString(51, QLatin1Char('d'))}));
}

// Gives the rendering tests OutputFixture's store and root together with its helper calls used
// below.
class ReportPdfTest : public OutputFixture {};

// One report of two works covers every header and body field, plus four photos of which only p-ok
// can be drawn.
TEST_F(ReportPdfTest, OneReportWithItsTextsFontsAndPhotos) {
    SKIP_WITHOUT_TOOL("pdftotext");
    addSite(QStringLiteral("site-1"), QStringLiteral("駅前ビル改修工事"));
    auto r = addReport(QStringLiteral("11111111-2222-4333-8444-555555555555"), DateTime::local(2025, 4, 5, 8),
                       QStringLiteral("山田 太郎"));
    Work w1 = makeWork(QStringLiteral("w1"), QStringLiteral("駅前"),
                       QStringLiteral("外壁の足場組立。\n午後は資材搬入。"), QStringLiteral("site-1"));
    w1.address = QStringLiteral("東京都千代田区丸の内1-1-1");
    w1.companions = {QStringLiteral("佐藤"), QStringLiteral("鈴木")};
    w1.breakMinutes = 90;
    w1.photoMemo = QStringLiteral("  北側から撮影  ");
    // p-missing gets no image file. p-broken is overwritten below with bytes that are not an
    // image. The outside photo's path climbs out with .., so it must not be drawn either.
    addPhoto(*r, w1, QStringLiteral("p-missing"), QStringLiteral("欠損写真"), false);
    addPhoto(*r, w1, QStringLiteral("p-ok"), QStringLiteral("北側外壁"), true, 800, 600);
    addPhoto(*r, w1, QStringLiteral("p-broken"), QStringLiteral("壊れた写真"), false);
    root.write(w1.photos.back().path, "not a picture");
    Photo outside;
    outside.id = QStringLiteral("p-outside");
    outside.path = QStringLiteral("../outside.jpg");
    outside.description = QStringLiteral("外の写真");
    w1.photos.push_back(outside);
    r->works.push_back(w1);
    Work w2 = makeWork(QStringLiteral("w2"), QStringLiteral("倉庫"));
    addPhoto(*r, w2, QStringLiteral("q-missing"), QString(), false);
    r->works.push_back(w2);

    // Two works and a photo must still fit on a single page.
    const PdfFile pdf(ReportPdfService::build(store, *r));
    EXPECT_EQ(pdf.pages(), 1);
    const QString text = pdf.text();
    for (const char* expected :
         {"日報", "2025年4月5日", "作成者", "山田 太郎", "駅前ビル改修工事", "住所: 東京都千代田区丸の内1-1-1",
          "作業内容", "外壁の足場組立。", "午後は資材搬入。", "応援・同行者", "佐藤、鈴木", "写真（1枚）", "北側外壁",
          "写真全体メモ", "北側から撮影", "倉庫", "―", "ハナモク！", "1 / 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // The 90-minute break is taken out of the 08:00 to 17:00 span: 540 - 90 = 450 minutes, shown
    // as 7.5 hours.
    EXPECT_TRUE(text.contains(asExtracted(QStringLiteral("時間: 08:00 - 17:00　休憩 90分　実作業 7.5時間"))));
    // Photos that cannot be shown are left out, and a work without any shows no photo heading.
    EXPECT_EQ(text.count(QStringLiteral("写真（")), 1);
    // The work's own short site name must never stand on a line by itself; the name registered
    // under site-1 is printed instead.
    for (const char* absent : {"欠損写真", "壊れた写真", "外の写真", "駅前\n"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;

    if (const auto fonts = runTool(QStringLiteral("pdffonts"), {pdf.path()})) {
        // pdffonts prints two header lines and then one row per font.
        const QStringList rows = fonts->split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        ASSERT_FALSE(rows.isEmpty());
        for (const QString& row : rows) {
            // Every font must be a Noto Sans JP subset, marked by six capitals and a plus sign. It
            // must also read yes in the emb, sub and uni columns.
            EXPECT_TRUE(row.contains(
                QRegularExpression(QStringLiteral("^[A-Z]{6}\\+NotoSansJP-(Regular|Bold) .* yes yes yes "))))
                << row.toStdString();
        }
        EXPECT_TRUE(fonts->contains(QStringLiteral("NotoSansJP-Bold")));
        EXPECT_TRUE(fonts->contains(QStringLiteral("NotoSansJP-Regular")));
    }
    // Only p-ok's image may be embedded. In pdfimages -list output, columns 3, 4 and 8 are width,
    // height and encoding.
    if (const auto images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf.path()})) {
        const QStringList rows = images->split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        ASSERT_EQ(rows.size(), 1);
        const QStringList cols = rows[0].simplified().split(QLatin1Char(' '));
        EXPECT_EQ(cols[3], "800");
        EXPECT_EQ(cols[4], "600");
        EXPECT_EQ(cols[8], "jpeg");
    }
    int exit = -1;
    // runTool writes qpdf's exit code through the pointer, and a structurally sound file exits
    // with 0.
    if (const auto check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf.path()}, &exit)) {
        EXPECT_EQ(exit, 0) << check->toStdString();
    }
}

// pdfimages -all extracts each image in its stored format. An img-000.jpg identical to the source
// file therefore shows the JPEG bytes were embedded unchanged rather than re-encoded.
TEST_F(ReportPdfTest, TheOriginalJpegBytesAreEmbedded) {
    SKIP_WITHOUT_TOOL("pdfimages");
    auto r = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5), QStringLiteral("作業員"));
    Work w = makeWork(QStringLiteral("w1"), QStringLiteral("現場"));
    addPhoto(*r, w, QStringLiteral("p1"), QString(), true, 1203, 797);
    const std::string original = root.read(w.photos[0].path);
    r->works.push_back(w);
    const PdfFile pdf(ReportPdfService::build(store, *r));
    QTemporaryDir out;
    runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), pdf.path(), out.filePath(QStringLiteral("img"))});
    EXPECT_EQ(fileio::readFile(out.filePath(QStringLiteral("img-000.jpg"))), original);
}

TEST_F(ReportPdfTest, PhotosWhoseImageDataDoesNotDecodeAreLeftOutAndNotCounted) {
    SKIP_WITHOUT_TOOL("pdfimages");
    auto r = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5), QStringLiteral("作業員"));
    Work w = makeWork(QStringLiteral("w1"), QStringLiteral("現場"));
    Photo& headerOnly = addPhoto(*r, w, QStringLiteral("p1"), QStringLiteral("ヘッダーだけ"));
    // Only the header segments are kept, so the file has no image data to decode.
    root.write(headerOnly.path, jpegHeaders(root.read(headerOnly.path)));
    Photo& noise = addPhoto(*r, w, QStringLiteral("p2"), QStringLiteral("中身が壊れた写真"));
    const std::string whole = root.read(noise.path);
    const std::string headers = jpegHeaders(whole);
    // The file stays the same size as the original: headers, then x filler, then the two-byte end
    // marker FF D9. Only decoding the data can reveal the damage.
    root.write(noise.path, headers + std::string(whole.size() - headers.size() - 2, 'x') + "\xFF\xD9");
    addPhoto(*r, w, QStringLiteral("p3"), QStringLiteral("正常な写真"));
    r->works.push_back(w);

    // The filter keeps one photo. This agrees with the one-photo heading and the single embedded
    // image checked below.
    EXPECT_EQ(ReportPdfService::photosToShow(store, r->works[0]).size(), 1u);
    const PdfFile pdf(ReportPdfService::build(store, *r));
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(QStringLiteral("写真（1枚）"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("正常な写真")));
    EXPECT_FALSE(text.contains(QStringLiteral("ヘッダーだけ")));
    EXPECT_FALSE(text.contains(QStringLiteral("中身が壊れた写真")));
    const QStringList images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf.path()})
                                   ->split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .mid(2);
    EXPECT_EQ(images.size(), 1);
}

// PNG photos are drawn as well. The image here is made in code at 40 × 30 in one colour.
TEST_F(ReportPdfTest, PngPhotosAreShownToo) {
    SKIP_WITHOUT_TOOL("pdfimages");
    auto r = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5), QStringLiteral("作業員"));
    Work w = makeWork(QStringLiteral("w1"), QStringLiteral("現場"));
    Photo& p = addPhoto(*r, w, QStringLiteral("p1"), QStringLiteral("図面"), false, 0, 0, QStringLiteral(".png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The folder must exist before saving, because QImage::save does not create missing folders.
    fileio::makeDirs(root.file(QStringLiteral("photos/r1")));
    ASSERT_TRUE(image.save(root.file(p.path), "PNG"));
    r->works.push_back(w);
    const PdfFile pdf(ReportPdfService::build(store, *r));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("写真（1枚）")));
    const QStringList rows = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf.path()})
                                 ->split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                 .mid(2);
    ASSERT_EQ(rows.size(), 1);
    // pdfimages reports page 1, image 0, at 40 by 30, so the PNG keeps its own size.
    EXPECT_TRUE(rows[0].simplified().startsWith(QStringLiteral("1 0 image 40 30")));
}

// Walks the 120-character description limit through a real render. At 120 the report fits one
// page. At 121 the work's text stays on page 1 and its photo section starts page 2.
TEST_F(ReportPdfTest, LongTextsMoveThePhotosToTheirOwnPage) {
    SKIP_WITHOUT_TOOL("pdftotext");
    for (const int length : {120, 121}) {
        auto r = addReport(QStringLiteral("r%1").arg(length), DateTime::local(2025, 4, 5), QStringLiteral("作業員"));
        Work w = makeWork(QStringLiteral("w1"), QStringLiteral("第一現場"), QStringLiteral("短い作業"));
        addPhoto(*r, w, QStringLiteral("p1"), QString(length, QChar(0x8aac)));
        r->works.push_back(w);
        const PdfFile pdf(ReportPdfService::build(store, *r));
        SCOPED_TRACE(length);
        if (length == 120) {
            EXPECT_EQ(pdf.pages(), 1);
        } else {
            ASSERT_EQ(pdf.pages(), 2);
            EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("第一現場")));
            EXPECT_FALSE(pdf.pageText(1).contains(QStringLiteral("写真（1枚）")));
            EXPECT_TRUE(pdf.pageText(2).contains(QStringLiteral("写真（1枚）")));
            // The footer numbering counts the added page.
            EXPECT_TRUE(pdf.pageText(2).contains(QStringLiteral("2 / 2")));
        }
    }
}

// The page (1-based) whose text holds `needle`, or 0.
int pageOf(const QStringList& pages, const QString& needle) {
    for (qsizetype p = 0; p < pages.size(); ++p)
        if (pages[p].contains(needle)) return int(p) + 1;
    return 0;
}

// Joins count lines, replacing %1 in each with its 1-based number. A count of zero gives an empty
// string.
QString lines(int count, const QString& text) {
    QStringList out;
    for (int i = 1; i <= count; ++i) out << text.arg(i);
    return out.join(QLatin1Char('\n'));
}

// The first work grows a line at a time, so that the second work's box meets the foot of page 1 at every
// height: its heading (site, address, times) always stays with the first line of its content, and a box
// followed by photos goes to the next page with them rather than end page 1 alone.
TEST_F(ReportPdfTest, AWorkBoxMovesToTheNextPageRatherThanLeaveItsHeadingOrPhotosBehind) {
    SKIP_WITHOUT_TOOL("pdftotext");
    // Each call adds a separate report whose id encodes the arguments, then renders it. The pages
    // are split on form feeds, which pdftotext places between pages.
    const auto build = [&](int firstLines, bool photos, int secondLines = 2) {
        auto r = addReport(QStringLiteral("r%1-%2-%3").arg(firstLines).arg(photos).arg(secondLines),
                           DateTime::local(2025, 4, 5), QStringLiteral("作業員"));
        Work first = makeWork(QStringLiteral("w1"), QStringLiteral("第一現場"),
                              lines(firstLines, QStringLiteral("一番目の作業 %1行目")));
        if (photos) addPhoto(*r, first, QStringLiteral("p1"), QStringLiteral("一番目の写真"));
        r->works.push_back(first);
        Work second = makeWork(QStringLiteral("w2"), QStringLiteral("第二現場"),
                               lines(secondLines, QStringLiteral("二番目の作業 %1行目")));
        second.address = QStringLiteral("横浜市港南区港南台3-1-1");
        if (photos) addPhoto(*r, second, QStringLiteral("p2"), QStringLiteral("二番目の写真"));
        r->works.push_back(second);
        return PdfFile(ReportPdfService::build(store, *r)).text().split(QLatin1Char('\f'));
    };

    int movedHeadings = 0;
    // Fifteen lengths for the first work. The counts checked after the loop require that some, but
    // not all, of them push the second heading onto page 2.
    for (int n = 30; n <= 44; ++n) {
        SCOPED_TRACE(n);
        const QStringList pages = build(n, false);
        const int heading = pageOf(pages, QStringLiteral("第二現場"));
        // The address and the first content line must land on the same page as the site heading,
        // whichever page that is.
        EXPECT_EQ(pageOf(pages, QStringLiteral("横浜市港南区")), heading);
        EXPECT_EQ(pageOf(pages, QStringLiteral("二番目の作業 1行目")), heading);
        // The first work's last line stays on page 1 across this whole range.
        EXPECT_EQ(pageOf(pages, QStringLiteral("一番目の作業 %1行目").arg(n)), 1);
        movedHeadings += heading == 2;
    }
    EXPECT_GT(movedHeadings, 0) << "the second box never reached the foot of page 1";
    // 15 is the number of loop iterations, so reaching it would mean the second box never fitted
    // on page 1.
    EXPECT_LT(movedHeadings, 15) << "the second box never fitted on page 1";

    // First-work lengths 0, 4, 8 and 12, each followed by photos on both works.
    for (int n = 0; n <= 12; n += 4) {
        SCOPED_TRACE(n);
        const QStringList pages = build(n, true);
        // Page 1 has room for the second box but not for its photos: the box goes with the photos.
        EXPECT_EQ(pageOf(pages, QStringLiteral("一番目の写真")), 1);
        EXPECT_EQ(pageOf(pages, QStringLiteral("第二現場")), 2);
        EXPECT_EQ(pageOf(pages, QStringLiteral("二番目の写真")), 2);
    }
    // A box too long to share a page with its photos starts where it is and flows on.
    const QStringList pages = build(0, true, 45);
    EXPECT_EQ(pageOf(pages, QStringLiteral("第二現場")), 1);
    EXPECT_EQ(pageOf(pages, QStringLiteral("二番目の作業 1行目")), 1);
    EXPECT_EQ(pageOf(pages, QStringLiteral("二番目の作業 45行目")), 2);
}

// Four long works must spread over at least five pages. All text must stay present and in order,
// and every word must sit between the header band and the footer.
TEST_F(ReportPdfTest, ALongReportFlowsOverPagesWithoutLosingText) {
    SKIP_WITHOUT_TOOL("pdftotext");
    auto r = addReport(QStringLiteral("r-long"), DateTime::local(2025, 4, 6), QStringLiteral("長文 花子"));
    QStringList contents;
    for (int k = 0; k < 4; ++k) {
        QString content;
        // Work k gets 30 + 25k numbered sentences, from 30 up to 105, so any loss or reordering
        // shows in the search below.
        for (int i = 0; i < 30 + 25 * k; ++i) content += QStringLiteral("作業%1-%2の記録。").arg(k).arg(i);
        contents << content;
        Work w = makeWork(QStringLiteral("w%1").arg(k), QStringLiteral("現場%1").arg(k), content);
        w.photoMemo = QStringLiteral("メモ%1。").arg(k).repeated(60);
        for (int i = 0; i < 6; ++i)
            addPhoto(*r, w, QStringLiteral("p%1%2").arg(k).arg(i),
                     QStringLiteral("説明%1-%2").arg(k).arg(i).repeated(k == 2 ? 20 : 2));
        r->works.push_back(w);
    }
    const PdfFile pdf(ReportPdfService::build(store, *r));
    const int pages = pdf.pages();
    EXPECT_GE(pages, 5);

    // Every text arrives whole, in order, once the header and footer lines between pages are taken out.
    QString body;
    // Matches the header and footer lines that every page repeats. These lines would otherwise sit
    // inside text that flows across a page break.
    static const QRegularExpression band(QStringLiteral("^(ハナモク！ \\d+ / \\d+|日報 2025年4月6日)$"));
    for (const QString& line : pdf.text().split(QLatin1Char('\n')))
        if (!band.match(line.trimmed()).hasMatch()) body += line;
    // withoutSpaces is applied to both sides of the comparison, so line wrapping in the extracted
    // text has no effect.
    const QString flat = withoutSpaces(body);
    qsizetype at = 0;
    for (int k = 0; k < 4; ++k) {
        // Each search starts from the previous hit, so work k's content must appear after work
        // k-1's.
        at = flat.indexOf(withoutSpaces(contents[k]), at);
        EXPECT_GE(at, 0) << "content of work " << k;
        EXPECT_TRUE(flat.contains(QStringLiteral("メモ%1。").arg(k).repeated(60))) << k;
        EXPECT_TRUE(flat.contains(QStringLiteral("説明2-5").repeated(20)));
    }
    // Each of the four works has its own six-photo heading.
    EXPECT_EQ(flat.count(QStringLiteral("写真（6枚）")), 4);

    // Each page has its header and footer, and the body stays between them.
    const auto words = pdf.words();
    ASSERT_EQ(int(words.size()), pages);
    for (int p = 0; p < pages; ++p) {
        const QString page = pdf.pageText(p + 1);
        EXPECT_TRUE(page.contains(QStringLiteral("日報")));
        EXPECT_TRUE(page.contains(QStringLiteral("2025年4月6日")));
        EXPECT_TRUE(page.contains(QStringLiteral("ハナモク！")));
        EXPECT_TRUE(page.contains(QStringLiteral("%1 / %2").arg(p + 1).arg(pages)));
        // If no footer word is found, footerTop stays at the page height. The check inside the
        // loop is then no stricter than the margin check.
        double footerTop = kPageHeight;
        for (const auto& w : words[std::size_t(p)])
            if (w.text == QStringLiteral("ハナモク！")) footerTop = w.y0;
        for (const auto& w : words[std::size_t(p)]) {
            EXPECT_LE(w.y1, kPageHeight - kBottomMargin + 0.5) << w.text.toStdString();
            // Words that start at or below the footer's top, within 0.5, belong to the footer line
            // itself.
            const bool footer = w.y0 >= footerTop - 0.5;
            if (!footer) {
                EXPECT_LE(w.y1, footerTop) << "page " << p + 1 << ": " << w.text.toStdString();
            }
        }
    }
}

// write must replace an existing file and leave no temporary file behind. build must fail with
// FileError when the assets folder holds no fonts.
TEST_F(ReportPdfTest, WriteReplacesTheFileAndMissingFontsFail) {
    auto r = addReport(QStringLiteral("r1"), DateTime::local(2025, 4, 5), QStringLiteral("作業員"));
    r->works.push_back(makeWork(QStringLiteral("w1"), QStringLiteral("現場")));
    const QString path = root.file(QStringLiteral("out/日報.pdf"));
    fileio::makeDirs(root.file(QStringLiteral("out")));
    fileio::writeFile(path, "old", false);
    ReportPdfService::write(path, store, *r);
    const std::string bytes = fileio::readFile(path);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    // The temporary file is named after the target with .kobarun-tmp added, and it must be gone
    // once write returns.
    EXPECT_FALSE(fileio::exists(path + QStringLiteral(".kobarun-tmp")));

    QTemporaryDir emptyAssets;
    // Pointing the asset lookup at an empty folder takes the fonts away.
    qputenv("KOBARUN_ASSETS_DIR", emptyAssets.path().toUtf8());
    EXPECT_THROW(ReportPdfService::build(store, *r), FileError);
    // The variable is cleared before the last check so that later builds, here and in other tests,
    // find the fonts again.
    qunsetenv("KOBARUN_ASSETS_DIR");
    EXPECT_NO_THROW(ReportPdfService::build(store, *r));
}
