#pragma once

#include <gtest/gtest.h>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "core/model/models.h"
#include "core/storage/file_io.h"

namespace kobarun::testing {

// A real JPEG of the given size: a colour field with a darker band, so orientation and scaling show.
inline std::string makeJpeg(int width, int height, QColor color = QColor(200, 60, 40)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, std::max(1, height / 5), color.darker(250));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The JPEG up to the end of its first scan header: every marker a reader needs, no image data.
inline std::string jpegHeaders(const std::string& jpeg) {
    const std::size_t sos = jpeg.find("\xFF\xDA", 2);
    if (sos == std::string::npos || sos + 4 > jpeg.size()) return jpeg;
    const std::size_t length = (std::size_t(std::uint8_t(jpeg[sos + 2])) << 8) | std::uint8_t(jpeg[sos + 3]);
    return jpeg.substr(0, sos + 2 + length);
}

// Runs a command-line tool and returns its standard output; none when the tool is not installed.
inline std::optional<QString> runTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return std::nullopt;
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

#define SKIP_WITHOUT_TOOL(tool)                                           \
    if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty()) { \
        GTEST_SKIP() << tool " is not installed";                         \
    }

// The text without any white space: wrapped lines and page breaks no longer split it.
inline QString withoutSpaces(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

// pdftotext turns the ideographic space into an ASCII space; compare with the same change made.
inline QString asExtracted(QString text) { return text.replace(QChar(0x3000), QLatin1Char(' ')); }

// A PDF written to a temporary file for the poppler and qpdf tools.
class PdfFile {
public:
    explicit PdfFile(const std::string& bytes) {
        path_ = dir_.filePath(QStringLiteral("out.pdf"));
        fileio::writeFile(path_, bytes, false);
    }
    const QString& path() const { return path_; }
    // Text in drawing order, pages separated by form feeds. (The default reading-order mode glues small
    // words such as "1 / 2" together.)
    QString text() const {
        return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path_, QStringLiteral("-")})
            .value_or(QString());
    }
    QString layoutText() const {
        return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path_, QStringLiteral("-")})
            .value_or(QString());
    }
    int pages() const {
        const QString info = runTool(QStringLiteral("pdfinfo"), {path_}).value_or(QString());
        for (const QString& line : info.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
        return -1;
    }
    // The text of one page (1-based).
    QString pageText(int page) const {
        return runTool(QStringLiteral("pdftotext"),
                       {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                        QString::number(page), path_, QStringLiteral("-")})
            .value_or(QString());
    }

    struct Word {
        QString text;
        double x0, y0, x1, y1;
    };
    // Every word with its box, page by page (from pdftotext -bbox).
    std::vector<std::vector<Word>> words() const {
        const QString html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path_, QStringLiteral("-")})
                                 .value_or(QString());
        std::vector<std::vector<Word>> pages;
        static const QRegularExpression word(QString::fromLatin1(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        for (const QString& line : html.split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("<page "))) pages.emplace_back();
            const auto m = word.match(line);
            if (m.hasMatch() && !pages.empty())
                pages.back().push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                                        m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
        return pages;
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

}  // namespace kobarun::testing
