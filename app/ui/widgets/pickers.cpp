#include "ui/widgets/pickers.h"

#include <QCalendarWidget>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "ui/widgets/date_picker_dialogs.h"

namespace kobarun {

namespace {

class QtPickers : public Pickers {
public:
    explicit QtPickers(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

    std::optional<QStringList> openFiles(const QString& title, const QString& filter) override {
        const QStringList files = QFileDialog::getOpenFileNames(parent_(), title, startFolder(), filter);
        if (files.isEmpty()) return std::nullopt;
        remember(files.first());
        return files;
    }

    std::optional<QString> saveFile(const QString& title, const QString& proposedName, const QString& filter) override {
        const QString file =
            QFileDialog::getSaveFileName(parent_(), title, startFolder() + QLatin1Char('/') + proposedName, filter);
        if (file.isEmpty()) return std::nullopt;
        remember(file);
        return file;
    }

    std::optional<QString> chooseFolder(const QString& title) override {
        const QString folder = QFileDialog::getExistingDirectory(parent_(), title, startFolder());
        if (folder.isEmpty()) return std::nullopt;
        lastFolder_ = folder;
        return folder;
    }

    std::optional<QDate> pickDate(const QDate& first, const QDate& last, const QDate& initial) override {
        return runDatePicker(parent_(), first, last, initial);
    }

    std::optional<DateRange> pickDateRange(const QDate& first, const QDate& last,
                                           const std::optional<DateRange>& initial) override {
        return runDateRangePicker(parent_(), first, last, initial);
    }

private:
    // The folder of the last choice in this run, else the documents folder.
    QString startFolder() const {
        if (!lastFolder_.isEmpty() && QDir(lastFolder_).exists()) return lastFolder_;
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    void remember(const QString& file) { lastFolder_ = QFileInfo(file).absolutePath(); }

    std::function<QWidget*()> parent_;
    QString lastFolder_;
};

}  // namespace

std::unique_ptr<Pickers> makeQtPickers(std::function<QWidget*()> parent) {
    return std::make_unique<QtPickers>(std::move(parent));
}

}  // namespace kobarun
