#pragma once

#include <QString>
#include <stdexcept>

namespace kobarun {

// Base of the errors this program raises; `message()` is what a user or the diagnostic output sees.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Validation failure whose message is meant for the user (Japanese).
class FormatError : public Error {
public:
    using Error::Error;
};

// A required value missing or of the wrong JSON kind.
class TypeError : public Error {
public:
    using Error::Error;
};

// A value outside its allowed set (for example an unknown status name).
class ArgumentError : public Error {
public:
    using Error::Error;
};

// A file system operation failed (read, write, rename, copy, folder creation).
class FileError : public Error {
public:
    using Error::Error;
};

// What an answer was meant for is no longer there: while the user was asked, an import replaced the report
// by a revision without that block or companion. Nothing was changed.
class RecordGone : public Error {
public:
    RecordGone() : Error(QStringLiteral("この日報は他の取り込みで更新されました。もう一度開いてください。")) {}
};

// Long work stopped because it was asked to stop (not a failure to report).
class Cancelled : public Error {
public:
    using Error::Error;
};

// The text to show for any exception that reaches a place where a message can be shown.
QString errorMessage(const std::exception& e);

}  // namespace kobarun
