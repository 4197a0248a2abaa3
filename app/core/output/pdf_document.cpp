/*
 * Builds a PDF in two phases. The layout calls (text, labelRow, table, imageRow, space, pageBreak,
 * beginBox and endBox) record measured Slices, each with a draw callback, together with the Groups
 * (boxes and tables) that enclose them. finish then paginates the slices against the body height
 * left between the header and footer bands, and renders each page through cairo into an in-memory
 * PDF string. All text is laid out by pango with a font map that holds only the program's two
 * bundled font files. Images come from PdfImage, which keeps a JPEG's original bytes for embedding
 * when it decodes cleanly and otherwise holds decoded pixels.
 */
#include "core/output/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "core/model/errors.h"
#include "core/output/assets.h"

namespace kobarun {

// ---- Assets and fonts ----------------------------------------------------------------------------

namespace {

// Every layout asks for this family; the font map holds only the bundled regular and bold files.
constexpr const char* kFontFamily = "Noto Sans JP";
constexpr double kPi = std::numbers::pi;
// Table cells.
constexpr double padY = 3, rule = 0.5;

// The font map sees only the two program fonts, so that every document embeds exactly them whatever is
// installed on the machine. Built once per assets folder.
PangoFontMap* programFontMap() {
    // The cached map and the fonts folder it came from are kept for the life of the program.
    static QString loadedFrom;
    static PangoFontMap* map = nullptr;
    const QString fonts = assetsDir() + QStringLiteral("/fonts/");
    const QString files[] = {fonts + QStringLiteral("NotoSansJP-Regular.ttf"),
                             fonts + QStringLiteral("NotoSansJP-Bold.ttf")};
    // The files are checked on every call, so fonts removed after the first document still raise
    // FileError before a cached map is returned.
    for (const QString& f : files)
        if (!QFileInfo(f).isFile()) throw FileError(QStringLiteral("PDF用のフォントが見つかりません: %1").arg(f));
    if (map && loadedFrom == fonts) return map;

    // A fresh fontconfig configuration with no system fonts; only the files added below are in it.
    FcConfig* config = FcConfigCreate();
    for (const QString& f : files) {
        const QByteArray path = QFile::encodeName(f);
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.constData()))) {
            FcConfigDestroy(config);
            throw FileError(QStringLiteral("PDF用のフォントを読み込めません: %1").arg(f));
        }
    }
    // Pango's fontconfig-based map comes only with the FreeType font type, and the call gives null
    // when pango lacks it.
    PangoFontMap* fresh = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!fresh) {
        FcConfigDestroy(config);
        throw Error(QStringLiteral("PDF用のフォントを使えません（FreeType版のpangoが必要です）"));
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fresh), config);
    FcConfigDestroy(config);  // the font map keeps its own reference
    // A map built for an earlier assets folder is released only after its replacement is ready.
    if (map) g_object_unref(map);
    map = fresh;
    loadedFrom = fonts;
    return map;
}

template <class T>
struct GObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
using LayoutPtr = std::shared_ptr<PangoLayout>;

// Takes over the reference from pango_layout_new; the pointer is shared because draw callbacks
// keep their layouts until render.
LayoutPtr adoptLayout(PangoLayout* l) { return LayoutPtr(l, GObjectDeleter<PangoLayout>()); }

// Control characters (other than line breaks and tabs) make pango reject the whole text.
QByteArray layoutText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        // Carriage returns, line feeds and tabs survive; DEL and C1 characters are not removed
        // here.
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t') && c != QLatin1Char('\r')) continue;
        clean += c;
    }
    return clean.toUtf8();
}

void setColor(cairo_t* cr, const PdfColor& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The radius is clamped to 0 through half the shorter side: r = 5 on a box 6 high becomes 3. The
// four arcs run clockwise from the top right corner.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // A new sub-path stops cairo from drawing a line from any earlier current point to the first
    // arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The fill covers the whole rectangle. The border is stroked half its width inside, so it stays
// within the box: a 1-point border uses a rectangle shrunk by 1 in each dimension, with the radius
// reduced by 0.5 to keep the corners concentric.
void drawBox(cairo_t* cr, const PdfBoxStyle& style, double x, double y, double w, double h) {
    if (style.fill) {
        roundedRect(cr, x, y, w, h, style.radius);
        setColor(cr, *style.fill);
        cairo_fill(cr);
    }
    if (style.border && style.borderWidth > 0) {
        const double inset = style.borderWidth / 2;
        roundedRect(cr, x + inset, y + inset, w - style.borderWidth, h - style.borderWidth,
                    std::max(0.0, style.radius - inset));
        setColor(cr, *style.border);
        cairo_set_line_width(cr, style.borderWidth);
        cairo_stroke(cr);
    }
}

// Logical extents include the line spacing, in pango units scaled back to page units.
double layoutHeight(PangoLayout* l) {
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    return double(logical.height) / PANGO_SCALE;
}

}  // namespace

// ---- Images --------------------------------------------------------------------------------------

struct PdfImage::Data {
    // Set only when the original JPEG is embedded; pixels is set only on the decoding path, and
    // exactly one of the two is filled.
    std::shared_ptr<const std::string> jpeg;  // original bytes, when kept
    int storedWidth = 0, storedHeight = 0;    // as stored in the file
    QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone;
    QImage pixels;              // decoded (orientation applied), premultiplied ARGB32
    int width = 0, height = 0;  // as shown
};

namespace {

// Whether the image data behind a readable JPEG header decodes: every scan is read at the smallest scale
// (1/8, where only the DC coefficients are transformed) and libjpeg finds nothing missing or corrupt. A
// header with no or damaged data behind it would otherwise be placed as a grey or blank picture.
bool jpegDecodes(tjhandle tj, const std::string& bytes, int width, int height, int colorspace) {
    constexpr tjscalingfactor eighth{1, 8};
    // TJSCALED rounds up, so a 4001 by 3001 image is decoded at 501 by 376.
    const int w = TJSCALED(width, eighth), h = TJSCALED(height, eighth);
    // CMYK and YCCK data decode to CMYK and all others to a single gray channel, which keeps the
    // test buffer small.
    const int format = (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) ? TJPF_CMYK : TJPF_GRAY;
    std::vector<unsigned char> pixels(std::size_t(w) * std::size_t(h) * std::size_t(tjPixelSize[format]));
    // Warnings count as failures too: libjpeg warns of missing or corrupt data and then fills in grey.
    return tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned long>(bytes.size()), pixels.data(), w, 0, h, format, 0) == 0;
}

}  // namespace

// Gives nullopt when the data is a JPEG header whose data does not decode, or when Qt cannot read
// the data as any image.
std::optional<PdfImage> PdfImage::fromBytes(std::string bytes) {
    auto data = std::make_shared<Data>();
    int w = 0, h = 0, subsampling = 0, colorspace = -1;
    tjhandle tj = tjInitDecompress();
    // The header is parsed without decoding; a failure here just means the bytes are not handled
    // as a JPEG by turbojpeg.
    const bool header =
        tj && tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<unsigned long>(bytes.size()), &w, &h, &subsampling, &colorspace) == 0;
    const bool decodes = header && w > 0 && h > 0 && jpegDecodes(tj, bytes, w, h, colorspace);
    if (tj) tjDestroy(tj);
    // A readable header over broken data is refused outright and never handed to Qt.
    if (header && !decodes) return std::nullopt;
    // The Qt buffer reads the caller's bytes in place, without a copy.
    QByteArray view = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    // CMYK JPEGs are stored inverted by most writers; let Qt decode them rather than embed them wrongly.
    if (header && w > 0 && h > 0 && (colorspace == TJCS_YCbCr || colorspace == TJCS_GRAY || colorspace == TJCS_RGB)) {
        QImageReader reader(&buffer, "jpeg");
        // The reader gives the orientation the file asks for; the bytes themselves stay unrotated.
        data->transform = reader.transformation();
        data->storedWidth = w;
        data->storedHeight = h;
        // A quarter turn swaps the shown sides: stored 4000 by 3000 with Rotate90 is shown 3000 by
        // 4000.
        const bool turned = data->transform & QImageIOHandler::TransformationRotate90;
        data->width = turned ? h : w;
        data->height = turned ? w : h;
        data->jpeg = std::make_shared<const std::string>(std::move(bytes));
    } else {
        // Qt picks the format from the data, and auto-transform applies the orientation to the
        // pixels, so transform stays none on this path.
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        data->pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        data->width = data->storedWidth = data->pixels.width();
        data->height = data->storedHeight = data->pixels.height();
    }
    PdfImage out;
    out.data_ = std::move(data);
    return out;
}

// Width and height are the image as shown, after any orientation.
int PdfImage::width() const { return data_->width; }
int PdfImage::height() const { return data_->height; }
bool PdfImage::keepsOriginalJpeg() const { return bool(data_->jpeg); }

// ---- Document ------------------------------------------------------------------------------------

namespace {

struct Slice {
    // content slices are drawn; space only advances the position; pageBreak ends the page when the
    // page has content.
    enum class Kind { content, space, pageBreak };
    Kind kind = Kind::content;
    // In page units, the same units as the page setup passed to the PDF surface.
    double height = 0;
    // Copied by add from the groups open when the slice is recorded.
    std::vector<int> groups;    // enclosing boxes and tables, outermost first
    bool keepWithNext = false;  // on the page of the next content slice
    bool keepIfFits = false;    // the same, as long as the slices kept together fit on one page
    // Called with the slice's absolute top on the page; space and page-break slices have none.
    std::function<void(cairo_t*, double top)> draw;
};

// One box or table. x and width are the column when it began; padding is the box padding, and zero
// for tables.
struct Group {
    PdfBoxStyle style;
    double x = 0, width = 0;
    double padTop = 0, padBottom = 0;
    std::optional<Slice> header;  // repeated at the top of every page the table runs over
};

// y is measured from the top of the body area.
struct Placed {
    const Slice* slice;
    double y;
};

// The part of a group that lies on one page, from top to bottom in body coordinates, drawn as its
// own box.
struct Segment {
    int group;
    double top, bottom;
};

struct Page {
    std::vector<Placed> placed;
    std::vector<Segment> segments;
};

// cairo's write callback: each chunk of PDF output is appended to the string passed as closure.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

struct PdfDocument::Impl {
    PdfPageSetup page;
    // Receives the PDF bytes as cairo writes them.
    std::string out;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;

    // Slices in document order; paginate walks them once from the start.
    std::vector<Slice> slices;
    std::vector<Group> groups;
    std::vector<int> openGroups;  // while building
    // The column that new slices are laid out in, narrowed by each open box's padding.
    double x = 0, w = 0;          // current flow column

    PdfBandSource header, footer;
    double headerGap = 0, footerGap = 0;
    // Measured once when a band is set and taken from the body height from then on.
    double headerHeight = 0, footerHeight = 0;

    std::vector<Page> pages;
    bool finished = false;
    // One cairo surface per image data, so an image placed several times shares a single surface.
    std::map<const PdfImage::Data*, cairo_surface_t*> imageSurfaces;
    // Bytes of the original JPEGs placed, each once: the document holds them, and the output is reserved
    // for them up front instead of growing (and copying) megabytes step by step.
    std::map<const PdfImage::Data*, std::size_t> placedJpegs;

    // Finishing the surface flushes the last output into out. The image surfaces are destroyed
    // here, before the slices, whose callbacks keep the images and so their pixel buffers alive,
    // are destroyed as members.
    ~Impl() {
        if (context) g_object_unref(context);
        if (cr) cairo_destroy(cr);
        if (surface) {
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
        }
        for (auto& [key, s] : imageSurfaces) cairo_surface_destroy(s);
    }

    // Traced with height 595, margins 20 and 20, header 10 with gap 6 and footer 8 with gap 6: 595
    // - 40 - 16 - 14 = 525.
    double bodyHeight() const {
        return page.height - page.marginTop - page.marginBottom - headerHeight - headerGap - footerHeight - footerGap;
    }

    // A positive width wraps at words and breaks inside a word when the word alone is too long;
    // width 0 leaves lines unwrapped except at explicit line breaks.
    LayoutPtr layout(const QString& text, const PdfTextStyle& style, double width) const {
        LayoutPtr l = adoptLayout(pango_layout_new(context));
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, kFontFamily);
        pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // Absolute: pango would otherwise scale point sizes for 96 dpi.
        pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
        pango_layout_set_font_description(l.get(), font);
        pango_font_description_free(font);
        if (width > 0) {
            pango_layout_set_width(l.get(), int(width * PANGO_SCALE));
            pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_alignment(l.get(), style.align == PdfAlign::right    ? PANGO_ALIGN_RIGHT
                                            : style.align == PdfAlign::center ? PANGO_ALIGN_CENTER
                                                                              : PANGO_ALIGN_LEFT);
        const QByteArray utf8 = layoutText(text);
        pango_layout_set_text(l.get(), utf8.constData(), int(utf8.size()));
        return l;
    }

    struct Line {
        double height;
        double x;         // offset of the line (alignment)
        double baseline;  // from the line's top
        int index;
    };

    // A pango layout always has at least one line, so even empty text gives one line of the font's
    // height.
    static std::vector<Line> lines(PangoLayout* l) {
        std::vector<Line> out;
        PangoLayoutIter* it = pango_layout_get_iter(l);
        int index = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            const int baseline = pango_layout_iter_get_baseline(it);
            out.push_back({double(logical.height) / PANGO_SCALE, double(logical.x) / PANGO_SCALE,
                           double(baseline - logical.y) / PANGO_SCALE, index++});
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        return out;
    }

    // Lines are drawn from their baseline, so the move goes to the line's top plus its baseline
    // offset; line.x applies the alignment.
    static void showLine(cairo_t* cr, const LayoutPtr& l, const Line& line, double x, double top,
                         const PdfColor& color) {
        setColor(cr, color);
        cairo_move_to(cr, x + line.x, top + line.baseline);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(l.get(), line.index));
    }

    // A whole layout is drawn from its top-left corner.
    static void showLayout(cairo_t* cr, const LayoutPtr& l, double x, double top, const PdfColor& color) {
        setColor(cr, color);
        cairo_move_to(cr, x, top);
        pango_cairo_show_layout(cr, l.get());
    }

    // Each slice records the groups open at the moment it is added, outermost first.
    void add(Slice s) {
        s.groups = openGroups;
        slices.push_back(std::move(s));
    }

    // Returns the cached surface when this image data has been drawn before.
    cairo_surface_t* imageSurface(const PdfImage& image) {
        const PdfImage::Data* data = &image.data();
        auto found = imageSurfaces.find(data);
        if (found != imageSurfaces.end()) return found->second;
        cairo_surface_t* s = nullptr;
        if (data->jpeg) {
            // A one-pixel stand-in carrying the original JPEG: cairo embeds the bytes as they are and
            // never needs pixels. Drawn in a unit square.
            s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
            // A heap copy of the shared pointer travels with the mime data; cairo calls the lambda
            // when it drops the data, and that releases the reference.
            auto* keep = new std::shared_ptr<const std::string>(data->jpeg);
            cairo_surface_set_mime_data(
                s, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>((*keep)->data()), (*keep)->size(),
                [](void* p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
        } else {
            // The surface uses the QImage's premultiplied pixels in place, with the image's own
            // row stride.
            s = cairo_image_surface_create_for_data(const_cast<uchar*>(data->pixels.constBits()), CAIRO_FORMAT_ARGB32,
                                                    data->pixels.width(), data->pixels.height(),
                                                    int(data->pixels.bytesPerLine()));
        }
        imageSurfaces.emplace(data, s);
        return s;
    }

    // The image scaled to fit the rectangle, keeping its proportions, centred.
    void drawImage(cairo_t* c, const PdfImage& image, double rx, double ry, double rw, double rh) {
        const PdfImage::Data& data = image.data();
        // Nothing is drawn for an empty rectangle or an image without size.
        if (rw <= 0 || rh <= 0 || data.width <= 0 || data.height <= 0) return;
        // Traced for a 3000 by 4000 image in a 200 by 150 rectangle: scale = min(0.0667, 0.0375) =
        // 0.0375, giving 112.5 by 150, moved (200 - 112.5) / 2 = 43.75 to the right.
        const double scale = std::min(rw / data.width, rh / data.height);
        const double dw = data.width * scale, dh = data.height * scale;
        cairo_surface_t* s = imageSurface(image);
        cairo_save(c);
        cairo_translate(c, rx + (rw - dw) / 2, ry + (rh - dh) / 2);
        // The user space becomes the unit square of the image as shown.
        cairo_scale(c, dw, dh);
        // Unit square of the stored image -> unit square as shown (the file's orientation).
        if (data.transform & QImageIOHandler::TransformationRotate90) {
            cairo_matrix_t m;
            cairo_matrix_init(&m, 0, 1, -1, 0, 1, 0);  // (u, v) -> (1 - v, u): a quarter turn clockwise
            cairo_transform(c, &m);
        }
        if (data.transform & QImageIOHandler::TransformationFlip) {
            cairo_translate(c, 0, 1);
            cairo_scale(c, 1, -1);
        }
        if (data.transform & QImageIOHandler::TransformationMirror) {
            cairo_translate(c, 1, 0);
            cairo_scale(c, -1, 1);
        }
        if (!data.jpeg) cairo_scale(c, 1.0 / data.pixels.width(), 1.0 / data.pixels.height());
        cairo_set_source_surface(c, s, 0, 0);
        // GOOD filtering is used for the scaled pixel images.
        cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
        cairo_rectangle(c, 0, 0, data.jpeg ? 1 : data.pixels.width(), data.jpeg ? 1 : data.pixels.height());
        cairo_fill(c);
        cairo_restore(c);
    }

    // Measured from the band produced for page 1 of 1; the height is that of the taller of its two
    // texts.
    double measureBand(const PdfBandSource& source) const {
        if (!source) return 0;
        const PdfBand band = source(1, 1);
        double h = 0;
        if (!band.left.isEmpty()) h = std::max(h, layoutHeight(layout(band.left, band.leftStyle, 0).get()));
        if (!band.right.isEmpty()) h = std::max(h, layoutHeight(layout(band.right, band.rightStyle, 0).get()));
        return h;
    }

    // The left text starts at the left margin, the right text ends at the right margin, and each
    // is centred vertically in the band's height.
    void drawBand(const PdfBandSource& source, int pageNo, int pageCount, double top, double height) {
        if (!source) return;
        const PdfBand band = source(pageNo, pageCount);
        const double left = page.marginLeft;
        const double width = page.width - page.marginLeft - page.marginRight;
        if (!band.left.isEmpty()) {
            const LayoutPtr l = layout(band.left, band.leftStyle, 0);
            showLayout(cr, l, left, top + (height - layoutHeight(l.get())) / 2, band.leftStyle.color);
        }
        if (!band.right.isEmpty()) {
            const LayoutPtr l = layout(band.right, band.rightStyle, 0);
            PangoRectangle logical;
            pango_layout_get_extents(l.get(), nullptr, &logical);
            showLayout(cr, l, left + width - double(logical.width) / PANGO_SCALE,
                       top + (height - double(logical.height) / PANGO_SCALE) / 2, band.rightStyle.color);
        }
    }

    double chainHeight(std::size_t i, bool ifFits) const;
    void paginate();
    void render();
};

// The font map is fetched first, so missing fonts throw before any cairo surface exists.
PdfDocument::PdfDocument(const PdfPageSetup& page) : d(std::make_unique<Impl>()) {
    PangoFontMap* map = programFontMap();
    d->page = page;
    // The PDF surface writes into d->out through appendToString, at the page size given.
    d->surface = cairo_pdf_surface_create_for_stream(appendToString, &d->out, page.width, page.height);
    d->cr = cairo_create(d->surface);
    d->context = pango_font_map_create_context(map);
    // Take the PDF surface's font options (no hinting), so that measured and drawn text agree.
    pango_cairo_update_context(d->cr, d->context);
    // The first flow column is the page between its side margins.
    d->x = page.marginLeft;
    d->w = page.width - page.marginLeft - page.marginRight;
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::setTitle(const QString& title) {
    cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_TITLE, title.toUtf8().constData());
}

// The band is measured now, so bodyHeight reflects it from this call on.
void PdfDocument::setHeader(PdfBandSource source, double gapBelow) {
    d->header = std::move(source);
    d->headerGap = gapBelow;
    d->headerHeight = d->measureBand(d->header);
}

void PdfDocument::setFooter(PdfBandSource source, double gapAbove) {
    d->footer = std::move(source);
    d->footerGap = gapAbove;
    d->footerHeight = d->measureBand(d->footer);
}

// The current column width, narrower inside a box.
double PdfDocument::width() const { return d->w; }
double PdfDocument::bodyHeight() const { return d->bodyHeight(); }

// Measures the text as it would wrap at `width` without adding anything to the document.
double PdfDocument::textHeight(const QString& text, const PdfTextStyle& style, double width) const {
    return layoutHeight(d->layout(text, style, width).get());
}

// A zero or negative height adds nothing.
void PdfDocument::space(double height) {
    if (height <= 0) return;
    Slice s;
    s.kind = Slice::Kind::space;
    s.height = height;
    d->add(std::move(s));
}

void PdfDocument::text(const QString& text, const PdfTextStyle& style, bool keepWithNext) {
    // One slice per line lets a paragraph break between any two lines; every line's slice shares
    // the same layout.
    const LayoutPtr l = d->layout(text, style, d->w);
    const auto lines = Impl::lines(l.get());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Slice s;
        s.height = lines[i].height;
        // Every line carries the keep, so a multi-line heading stays together and with the content
        // after it.
        s.keepWithNext = keepWithNext;
        // The column x is captured now, so later box changes do not move the line.
        s.draw = [l, line = lines[i], x = d->x, color = style.color](cairo_t* cr, double top) {
            Impl::showLine(cr, l, line, x, top, color);
        };
        d->add(std::move(s));
    }
}

// The label is wrapped to labelWidth and the value to the rest of the column; each slice is as
// tall as the taller of the two lines at that index.
void PdfDocument::labelRow(const QString& label, const QString& value, double labelWidth,
                           const PdfTextStyle& labelStyle, const PdfTextStyle& valueStyle) {
    const LayoutPtr labelLayout = d->layout(label, labelStyle, labelWidth);
    const LayoutPtr valueLayout = d->layout(value, valueStyle, d->w - labelWidth);
    const auto labelLines = Impl::lines(labelLayout.get());
    const auto valueLines = Impl::lines(valueLayout.get());
    const std::size_t count = std::max(labelLines.size(), valueLines.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Impl::Line> a, b;
        if (i < labelLines.size()) a = labelLines[i];
        if (i < valueLines.size()) b = valueLines[i];
        Slice s;
        s.height = std::max(a ? a->height : 0.0, b ? b->height : 0.0);
        // The label's first line stays with the value's first line.
        s.keepWithNext = i == 0 && count > 1 && labelLines.size() > 1;
        s.draw = [labelLayout, valueLayout, a, b, x = d->x, labelWidth, lc = labelStyle.color, vc = valueStyle.color](
                     cairo_t* cr, double top) {
            if (a) Impl::showLine(cr, labelLayout, *a, x, top, lc);
            if (b) Impl::showLine(cr, valueLayout, *b, x + labelWidth, top, vc);
        };
        d->add(std::move(s));
    }
}

// Must be paired with endBox; boxes nest, each narrowing the column by its padding on both sides,
// so width 500 with padding 8 becomes 484.
void PdfDocument::beginBox(const PdfBoxStyle& style) {
    Group g;
    g.style = style;
    g.x = d->x;
    g.width = d->w;
    g.padTop = g.padBottom = style.padding;
    d->groups.push_back(std::move(g));
    d->openGroups.push_back(int(d->groups.size()) - 1);
    d->x += style.padding;
    d->w -= 2 * style.padding;
}

// Does nothing when no box is open.
void PdfDocument::endBox(bool keepWithNext) {
    if (d->openGroups.empty()) return;
    const int box = d->openGroups.back();
    // Walks back from the last slice while slices still belong to this box, marking each content
    // slice "keep if it fits", so the whole box stays with the next content slice whenever all of
    // it fits on one page.
    if (keepWithNext)
        for (auto it = d->slices.rbegin();
             it != d->slices.rend() && std::find(it->groups.begin(), it->groups.end(), box) != it->groups.end(); ++it)
            if (it->kind == Slice::Kind::content) it->keepIfFits = true;
    // The column returns to what it was before beginBox.
    const Group& g = d->groups[std::size_t(box)];
    d->x = g.x;
    d->w = g.width;
    d->openGroups.pop_back();
}

void PdfDocument::table(const PdfTable& table) {
    const PdfColor ruleColor = PdfColor::gray255(176);
    const PdfColor headerFill = PdfColor::gray255(235);
    double flexSum = 0;
    for (const auto& c : table.columns) flexSum += c.flex;
    // No columns or a non-positive flex sum adds nothing.
    if (table.columns.empty() || flexSum <= 0) return;
    std::vector<double> widths;
    // Widths share the column by flex: flexes 1, 2, 1 over 400 give 100, 200, 100.
    for (const auto& c : table.columns) widths.push_back(d->w * c.flex / flexSum);

    const double padX = std::max(0.0, table.paddingX);
    // `header`: the title row, shaded, each title in its column's colour.
    const auto makeRow = [&](const QStringList& cells, const PdfTextStyle& style, bool header,
                             const PdfTableRowLook& look, const QStringList& marks) {
        std::vector<LayoutPtr> markLayouts(table.columns.size());
        // Marks are small bold texts drawn in the cells' top-left corners; missing or empty marks
        // draw nothing.
        for (std::size_t i = 0; i < table.columns.size() && qsizetype(i) < marks.size(); ++i)
            if (!marks[qsizetype(i)].isEmpty())
                markLayouts[i] = d->layout(marks[qsizetype(i)], PdfTextStyle().withBold().withSize(table.markSize), 0);
        std::vector<LayoutPtr> layouts;
        std::vector<std::optional<PdfColor>> fills;
        std::vector<PdfColor> colors;
        double height = 0;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const PdfTableColumn& column = table.columns[i];
            // Missing cells are laid out as empty text.
            const QString text = qsizetype(i) < cells.size() ? cells[qsizetype(i)] : QString();
            const PdfColor color = header && column.headerColor ? *column.headerColor : style.color;
            layouts.push_back(
                d->layout(text, style.withAlign(column.align).withBold(style.bold || look.bold), widths[i] - 2 * padX));
            height = std::max(height, layoutHeight(layouts.back().get()));
            // The header row is always shaded; otherwise the row look's fill wins over the
            // column's fill.
            fills.push_back(header ? std::optional(headerFill) : look.fill ? look.fill : column.fill);
            colors.push_back(color);
        }
        Slice s;
        // The row is as tall as its tallest cell plus padY above and below.
        s.height = height + 2 * padY;
        s.draw = [layouts, markLayouts, markColor = table.markColor, widths, fills, colors, x = d->x, h = s.height,
                  ruleColor, padX](cairo_t* cr, double top) {
            double cx = x;
            for (std::size_t i = 0; i < layouts.size(); ++i) {
                if (fills[i]) {
                    cairo_rectangle(cr, cx, top, widths[i], h);
                    setColor(cr, *fills[i]);
                    cairo_fill(cr);
                }
                cairo_rectangle(cr, cx, top, widths[i], h);
                setColor(cr, ruleColor);
                cairo_set_line_width(cr, rule);
                cairo_stroke(cr);
                Impl::showLayout(cr, layouts[i], cx + padX, top + padY, colors[i]);
                if (markLayouts[i]) Impl::showLayout(cr, markLayouts[i], cx + 0.5, top + 0.3, markColor);
                cx += widths[i];
            }
        };
        return s;
    };

    QStringList titles;
    for (const auto& c : table.columns) titles << c.title;
    // The title row is built even for a table without rows.
    Slice header = makeRow(titles, table.headerStyle, true, {}, {});
    // Without rows the title row is a single plain slice, with no group to repeat it.
    if (table.rows.empty()) {
        d->add(std::move(header));
        return;
    }
    // The table is a group without padding whose header paginate places at the top of every page
    // the rows reach.
    Group g;
    g.x = d->x;
    g.width = d->w;
    g.header = std::move(header);
    d->groups.push_back(std::move(g));
    d->openGroups.push_back(int(d->groups.size()) - 1);
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        d->add(makeRow(table.rows[i], table.bodyStyle, false,
                       i < table.looks.size() ? table.looks[i] : PdfTableRowLook{},
                       i < table.marks.size() ? table.marks[i] : QStringList()));
    d->openGroups.pop_back();
}

void PdfDocument::imageRow(const std::vector<PdfImageCell>& cells, double height, const PdfImageRowStyle& style,
                           bool keepWithNext) {
    // At least one column, however the style is set.
    const int columns = std::max(1, style.columns);
    // Traced with width 500, 3 columns and gap 10: (500 - 20) / 3 = 160 per cell.
    const double cellWidth = (d->w - (columns - 1) * style.gap) / columns;
    const double pad = style.cell.padding;
    const double innerWidth = cellWidth - 2 * pad, innerHeight = height - 2 * pad;
    // An image keeps at least this much of its cell, however long the caption.
    const double minImage = std::min(40.0, innerHeight * 0.3);

    struct Cell {
        PdfImage image;
        LayoutPtr caption;
        double captionHeight = 0;
    };
    std::vector<Cell> prepared;
    // Cells beyond the column count are left out.
    for (std::size_t i = 0; i < cells.size() && int(i) < columns; ++i) {
        Cell c{cells[i].image, nullptr, 0};
        // Keyed by image data, so an image placed twice counts once toward the space finish
        // reserves.
        if (const auto& jpeg = c.image.data().jpeg) d->placedJpegs[&c.image.data()] = jpeg->size();
        if (!cells[i].caption.isEmpty()) {
            c.caption = d->layout(cells[i].caption, style.caption, innerWidth);
            // A caption taller than the room left after the minimum image and the gap is cut to
            // that room, ending in an ellipsis; a negative room becomes 0.
            const double room = innerHeight - minImage - style.captionGap;
            if (layoutHeight(c.caption.get()) > room) {
                pango_layout_set_height(c.caption.get(), int(std::max(0.0, room) * PANGO_SCALE));
                pango_layout_set_ellipsize(c.caption.get(), PANGO_ELLIPSIZE_END);
            }
            c.captionHeight = layoutHeight(c.caption.get());
        }
        prepared.push_back(std::move(c));
    }

    Slice s;
    s.height = height;
    s.keepWithNext = keepWithNext;
    // The raw Impl pointer is used only when render calls the callback, while the document still
    // exists.
    s.draw = [impl = d.get(), prepared, style, x = d->x, cellWidth, height, pad, innerWidth, innerHeight](cairo_t* cr,
                                                                                                          double top) {
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            const Cell& c = prepared[i];
            const double cx = x + double(i) * (cellWidth + style.gap);
            drawBox(cr, style.cell, cx, top, cellWidth, height);
            // The image gets whatever height the caption and its gap leave.
            const double imageHeight = innerHeight - (c.caption ? style.captionGap + c.captionHeight : 0);
            impl->drawImage(cr, c.image, cx + pad, top + pad, innerWidth, imageHeight);
            if (c.caption)
                Impl::showLayout(cr, c.caption, cx + pad, top + pad + imageHeight + style.captionGap,
                                 style.caption.color);
        }
    };
    d->add(std::move(s));
}

// paginate ignores a break on a page that has no content yet, so consecutive breaks do not make
// blank pages.
void PdfDocument::pageBreak() {
    Slice s;
    s.kind = Slice::Kind::pageBreak;
    d->add(std::move(s));
}

// The height of slice `i` and of the slices it is kept with: the spaces between and the next content slice,
// further while that one is kept too. `ifFits` also follows the keeps that hold only while all fits on a
// page.
double PdfDocument::Impl::chainHeight(std::size_t i, bool ifFits) const {
    // Traced: a kept slice of 12, a space of 4 and an unkept slice of 10 give 26; the walk also
    // stops at a page break.
    const auto kept = [ifFits](const Slice& s) { return s.keepWithNext || (ifFits && s.keepIfFits); };
    double need = slices[i].height;
    bool keep = kept(slices[i]);
    for (std::size_t j = i + 1; keep && j < slices.size(); ++j) {
        const Slice& next = slices[j];
        if (next.kind == Slice::Kind::pageBreak) break;
        need += next.height;
        // Spaces add their height but never end the chain; only content slices decide whether it
        // goes on.
        if (next.kind == Slice::Kind::content) keep = kept(next);
    }
    return need;
}

void PdfDocument::Impl::paginate() {
    // Traced for one body line: a slice of 12 with y at 520 of a 525 limit, on a page with
    // content, does not fit and starts a new page.
    const double limit = bodyHeight();
    pages.assign(1, Page{});
    double y = 0;
    bool hasContent = false;  // anything but repeated headers on this page
    // True from the second page on; spaces at the top of such pages are dropped.
    bool continuation = false;
    bool softRun = false;  // the last content slice placed was kept with the next one "if it fits"
    // The groups open on the current page, innermost last, with the y at which each opened.
    std::vector<int> open;
    std::vector<double> openTop;

    const auto isOpen = [&](int g) { return std::find(open.begin(), open.end(), g) != open.end(); };
    // Closing adds the group's bottom padding and records its extent on this page for render to
    // draw.
    const auto closeInnermost = [&] {
        y += groups[std::size_t(open.back())].padBottom;
        pages.back().segments.push_back({open.back(), openTop.back(), y});
        open.pop_back();
        openTop.pop_back();
    };
    // Every open group is closed on the old page; each reopens on the new page, with its top
    // padding and any table header, when its next slice arrives.
    const auto newPage = [&] {
        while (!open.empty()) closeInnermost();
        pages.emplace_back();
        y = 0;
        hasContent = false;
        continuation = true;
    };
    // Room reserved so that the open boxes' bottom padding still fits on the page.
    const auto openBottoms = [&] {
        double sum = 0;
        for (int g : open) sum += groups[std::size_t(g)].padBottom;
        return sum;
    };

    for (std::size_t i = 0; i < slices.size(); ++i) {
        const Slice& s = slices[i];
        // Groups the slice is not inside are closed first, innermost first.
        while (!open.empty() && std::find(s.groups.begin(), s.groups.end(), open.back()) == s.groups.end())
            closeInnermost();
        if (s.kind == Slice::Kind::pageBreak) {
            // A page break on a page without content is skipped.
            if (hasContent) newPage();
            continue;
        }
        if (s.kind == Slice::Kind::space) {
            if (continuation && !hasContent) continue;
            // A space that does not fit ends the page and is dropped instead of being carried
            // over.
            if (y + s.height + openBottoms() > limit) {
                newPage();
                continue;
            }
            y += s.height;
            continue;
        }
        // A group not yet open on this page costs its top padding and header; every enclosing
        // group reserves its bottom padding.
        double pads = 0;
        for (int g : s.groups) {
            const Group& group = groups[std::size_t(g)];
            if (!isOpen(g)) pads += group.padTop + (group.header ? group.header->height : 0);
            pads += group.padBottom;
        }
        // A slice kept with what follows needs room for the spaces between and the next content too. Kept
        // slices that cannot share one page at all flow as usual instead of taking a page each. Whether a
        // run kept "if it fits" moves is settled at its first slice: once begun, it is not cut off again.
        double need = softRun ? limit + 1 : chainHeight(i, true) + pads;
        if (need > limit) need = chainHeight(i, false) + pads;
        if (need > limit) need = s.height + pads;
        // A page with no content never gives way, so a slice taller than the limit is placed on it
        // rather than moving on endlessly.
        if (y + need > limit && hasContent) newPage();
        // Groups opened here start at the current y; a table's title row is placed right after the
        // top padding.
        for (int g : s.groups) {
            if (isOpen(g)) continue;
            const Group& group = groups[std::size_t(g)];
            open.push_back(g);
            openTop.push_back(y);
            y += group.padTop;
            if (group.header) {
                pages.back().placed.push_back({&*group.header, y});
                y += group.header->height;
            }
        }
        pages.back().placed.push_back({&s, y});
        y += s.height;
        hasContent = true;
        // Remembers whether the slice just placed continues a run kept "if it fits".
        softRun = s.keepIfFits;
    }
    while (!open.empty()) closeInnermost();
    while (pages.size() > 1 && pages.back().placed.empty()) pages.pop_back();
}

void PdfDocument::Impl::render() {
    const int count = int(pages.size());
    // The body starts below the top margin, the header band and its gap; placed y values are
    // measured from here.
    const double bodyTop = page.marginTop + headerHeight + headerGap;
    for (int p = 0; p < count; ++p) {
        const Page& pg = pages[std::size_t(p)];
        // Bands get page numbers counted from 1 and the final page count.
        drawBand(header, p + 1, count, page.marginTop, headerHeight);
        // Box segments are drawn before the slices, so the fills lie beneath the content.
        for (const Segment& seg : pg.segments) {
            const Group& g = groups[std::size_t(seg.group)];
            drawBox(cr, g.style, g.x, bodyTop + seg.top, g.width, seg.bottom - seg.top);
        }
        for (const Placed& placed : pg.placed) placed.slice->draw(cr, bodyTop + placed.y);
        drawBand(footer, p + 1, count, page.height - page.marginBottom - footerHeight, footerHeight);
        // Ends the page in the PDF before the next one begins.
        cairo_show_page(cr);
    }
}

// May be called once; a second call throws.
std::string PdfDocument::finish() {
    if (d->finished) throw Error(QStringLiteral("PDFはすでに作成済みです"));
    d->finished = true;
    std::size_t jpegBytes = 0;
    for (const auto& [image, bytes] : d->placedJpegs) jpegBytes += bytes;
    // Reserves room for every placed JPEG's bytes plus 256 KiB for the rest.
    d->out.reserve(d->out.size() + jpegBytes + 256 * 1024);
    d->paginate();
    d->render();
    // The context is destroyed before the surface is finished.
    cairo_destroy(d->cr);
    d->cr = nullptr;
    // Finishing the surface writes the remaining output into out; a failure during writing shows
    // only in the status checked after.
    cairo_surface_finish(d->surface);
    const cairo_status_t status = cairo_surface_status(d->surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Error(
            QStringLiteral("PDFを作成できませんでした（%1）").arg(QString::fromUtf8(cairo_status_to_string(status))));
    // The bytes are moved out, leaving the document's buffer empty.
    return std::move(d->out);
}

// Zero until finish has paginated, since pages are built only there.
int PdfDocument::pageCount() const { return int(d->pages.size()); }

}  // namespace kobarun
