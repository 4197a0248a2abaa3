#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kobarun {

struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange& o) const { return start == o.start && end == o.end; }
};

// The platform's pickers: file dialogs and date pickers. Pages reach them through AppContext::pickers(),
// so that tests can answer them (a test double replaces the whole object). Every call waits for the user;
// no result means cancelled. An implementation may throw kobarun::Error when the dialog cannot be opened.
class Pickers {
public:
    virtual ~Pickers() = default;

    // Several existing files; `filter` is a name filter such as "日報パッケージ (*.tavek)".
    virtual std::optional<QStringList> openFiles(const QString& title, const QString& filter) = 0;
    // A file name to write; `proposedName` is the suggested file name (no folder). `filter` is the file type
    // offered ("PDFファイル (*.pdf)"; empty: any file), and a name chosen without its extension gets it.
    virtual std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                            const QString& filter = QString()) = 0;
    // An existing folder.
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;
    // One date between `first` and `last` (inclusive), starting at `initial` (clamped into the range).
    virtual std::optional<QDate> pickDate(const QDate& first, const QDate& last, const QDate& initial) = 0;
    // A range between `first` and `last`, with `initial` preselected when given.
    virtual std::optional<DateRange> pickDateRange(const QDate& first, const QDate& last,
                                                   const std::optional<DateRange>& initial) = 0;
};

// The extension a file-type filter names first, without its dot: "pdf" of "PDFファイル (*.pdf)"; empty for
// none or "*" (any file).
QString filterExtension(const QString& filter);
// `path` with "." and the filter's extension added unless its file name already ends with it (in any
// letter case).
QString withFilterExtension(const QString& path, const QString& filter);

// The real pickers: the native file dialogs and calendar dialogs, placed over `parent()` (the main window,
// asked at each call).
std::unique_ptr<Pickers> makeQtPickers(std::function<QWidget*()> parent);

}  // namespace kobarun
