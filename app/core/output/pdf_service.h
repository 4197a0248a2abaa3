#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/models.h"
#include "core/output/pdf_document.h"

namespace kobarun {

class Store;

// One photo prepared for the report PDF.
struct PdfPhoto {
    PdfImage image;
    QString description;
};

// How the photos of one work block are laid out.
struct PdfPhotoLayout {
    int columns = 1;
    int rows = 1;
    double maxRowHeight = 300;
    double area = 500;       // height given to the photo grid
    double rowHeight = 300;  // each row, before growing for long captions
};

// The printable daily report: A4 portrait, one box per work block, photos in a grid.
class ReportPdfService {
public:
    // Raises FileError when the fonts are missing.
    static std::string build(const Store& store, const Report& report);
    // Builds and replaces the file at `path`, flushed to disk.
    static void write(const QString& path, const Store& store, const Report& report);

    // The work's photos whose files can be found, read and decoded, in order.
    static std::vector<PdfPhoto> photosToShow(const Store& store, const Work& work);
    // The grid figures for the descriptions of the photos shown (at least one).
    static PdfPhotoLayout photoLayout(const Work& work, const QStringList& shownDescriptions);
    // Whether the photo section starts on a page of its own (long texts beside it).
    static bool needsOwnPage(const Work& work, const QStringList& shownDescriptions);
};

}  // namespace kobarun
