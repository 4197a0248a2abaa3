#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The report detail dialog is `detail` (ui/operations.h).

namespace kobarun {

// The size of a photo thumbnail in the report detail (logical pixels).
inline constexpr QSize kThumbnailSize{180, 130};

// The photo file decoded only as large as needed to fit `box` (device pixels), turned upright as the
// camera recorded it. A null image when the file is missing or cannot be decoded. Safe on any thread.
QImage photoThumbnail(const QString& file, const QSize& box);

}  // namespace kobarun
