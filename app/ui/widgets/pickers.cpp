/*
 * Implements Pickers with Qt's file dialogs and the project's calendar dialogs. It remembers the
 * folder of the last successful choice so the next dialog opens there. saveFile completes the name
 * with the filter's extension and, when that completion points at an existing file, asks before
 * replacing it. filterExtension and withFilterExtension are the free helpers behind that
 * completion.
 */
#include "ui/widgets/pickers.h"

#include <QCalendarWidget>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "ui/widgets/date_picker_dialogs.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/theme.h"

namespace kobarun {

namespace {

class QtPickers : public Pickers {
public:
    // parent_ is called on every dialog, so each dialog sits over whatever window it returns at
    // that moment.
    explicit QtPickers(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

    std::optional<QStringList> openFiles(const QString& title, const QString& filter) override {
        const QStringList files = QFileDialog::getOpenFileNames(parent_(), title, startFolder(), filter);
        if (files.isEmpty()) return std::nullopt;
        // Only the folder of the first chosen file is remembered.
        remember(files.first());
        return files;
    }

    std::optional<QString> saveFile(const QString& title, const QString& proposedName, const QString& filter) override {
        QWidget* parent = parent_();
        QFileDialog dialog(parent, title, startFolder(), filter);
        dialog.setObjectName(QStringLiteral("saveFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog adds the extension to a name typed without one, before it asks about replacing a file.
        dialog.setDefaultSuffix(filterExtension(filter));
        dialog.selectFile(proposedName);
        DialogAnswers::opened(&dialog);
        // A cancelled dialog or a dialog without a selection counts as no choice.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString chosen = dialog.selectedFiles().constFirst();
        if (chosen.isEmpty()) return std::nullopt;
        // A name with a dot of its own ("6.15") has kept its "extension"; the file is still of the type chosen.
        // Then nobody has been asked about the file of the completed name yet.
        const QString file = withFilterExtension(chosen, filter);
        // A replace question is asked only when the name was completed and the completed file
        // exists. Declining cancels the whole save.
        if (file != chosen && QFileInfo::exists(file) && !confirmReplace(parent, title, file)) return std::nullopt;
        remember(file);
        return file;
    }

    std::optional<QString> chooseFolder(const QString& title) override {
        const QString folder = QFileDialog::getExistingDirectory(parent_(), title, startFolder());
        if (folder.isEmpty()) return std::nullopt;
        // The chosen folder itself, not its parent, becomes the next start folder.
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
    static bool confirmReplace(QWidget* parent, const QString& title, const QString& file) {
        // The values are the codes exec returns for the two buttons. Any answer other than the
        // replace button keeps the file.
        enum { keep = 1, replace = 2 };
        DialogHandle<Dialog> d(parent, title);
        d->body()->addWidget(
            makeLabel(QStringLiteral("%1 は既にあります。置き換えますか？").arg(QDir::toNativeSeparators(file)), 14,
                      false, colors().onSurfaceVariant, true));
        d->addButton(QStringLiteral("キャンセル"), keep);
        d->addButton(QStringLiteral("置き換える"), replace, ButtonKind::filled);
        return d.exec() == replace;
    }

    // The folder of the last choice in this run, else the documents folder.
    QString startFolder() const {
        // A remembered folder that no longer exists falls back to Documents.
        if (!lastFolder_.isEmpty() && QDir(lastFolder_).exists()) return lastFolder_;
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    void remember(const QString& file) { lastFolder_ = QFileInfo(file).absolutePath(); }

    std::function<QWidget*()> parent_;
    QString lastFolder_;
};

}  // namespace

QString filterExtension(const QString& filter) {
    // Takes the first "*." followed by characters other than whitespace, ";", ")", "*" or "?".
    // "PDFファイル (*.pdf)" gives "pdf". "(*)" and "*.*" give nothing.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;)*?]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString withFilterExtension(const QString& path, const QString& filter) {
    const QString extension = filterExtension(filter);
    if (extension.isEmpty() || path.isEmpty()) return path;
    const QString ending = QLatin1Char('.') + extension;
    const QString name = QFileInfo(path).fileName();
    // For pdf: "report" becomes "report.pdf", "6.15" becomes "6.15.pdf", and "A.PDF" is left as
    // is. A bare ".pdf" becomes ".pdf.pdf", and a path ending in a separator is returned
    // unchanged.
    if (name.isEmpty() || (name.endsWith(ending, Qt::CaseInsensitive) && name.size() > ending.size())) return path;
    return path + ending;
}

std::unique_ptr<Pickers> makeQtPickers(std::function<QWidget*()> parent) {
    return std::make_unique<QtPickers>(std::move(parent));
}

}  // namespace kobarun
