/*
 * Makes the program run in Japanese and keeps a thrown exception from ending it. The constructor
 * sets Japanese (Japan) as the default locale and installs Qt's Japanese texts when a folder has
 * them. notify wraps every event delivery, and reportError logs the message and passes it to the
 * error handler. The handler lives in one function-local static shared by the static setter and
 * reporter, and the destructor empties it.
 */
#include "ui/shell/application.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>

#include "core/model/errors.h"

namespace kobarun {

namespace {
// Created on first use. The static setErrorHandler and reportError need it without an Application
// instance.
Application::ErrorHandler& handler() {
    static Application::ErrorHandler h;
    return h;
}
}  // namespace

QStringList qtTranslationFolders() {
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}

// Tries folders in the given order and, within each, "qtbase" before "qt". The first file that
// loads wins.
bool loadQtJapanese(QTranslator& translator, const QStringList& folders) {
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Qt's folder has one file per module; deployment tools merge the modules into qt_ja.qm.
    for (const QString& folder : folders)
        for (const QString& name : {QStringLiteral("qtbase"), QStringLiteral("qt")})
            if (translator.load(japanese, name, QStringLiteral("_"), folder)) return true;
    return false;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Without the file Qt's own buttons stay English; everything else works.
    if (loadQtJapanese(qtTexts_, qtTranslationFolders()))
        installTranslator(&qtTexts_);
    else
        qWarning().noquote() << "Qtの日本語訳が見つかりません。標準のボタンなどは英語で表示されます。";
}

Application::~Application() { handler() = nullptr; }

void Application::setErrorHandler(ErrorHandler h) { handler() = std::move(h); }

void Application::reportError(const std::exception& e) {
    const QString message = errorMessage(e);
    qCritical().noquote() << message;
    if (handler()) handler()(message);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportError(e);
    } catch (...) {
        qCritical().noquote() << "不明なエラーで操作を中断しました";
        if (handler()) handler()(QStringLiteral("不明なエラーで操作を中断しました"));
    }
    // Reached only after a catch. Returning false marks the event as unhandled and the event loop
    // carries on.
    return false;
}

}  // namespace kobarun
