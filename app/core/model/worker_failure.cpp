/*
 * Sorts the exception being handled by rethrowing it: std::exceptions are kept, and anything else
 * (or an empty message) is replaced by the fixed unexpected-error text.
 */
#include "core/model/worker_failure.h"

#include "core/model/errors.h"

namespace kobarun {

std::exception_ptr currentFailure() {
    try {
        // A bare rethrow with no active exception calls std::terminate.
        throw;
    } catch (const std::exception&) {
        return std::current_exception();
    } catch (...) {
        return std::make_exception_ptr(Error(QString::fromUtf16(kUnexpectedErrorText)));
    }
}

QString currentErrorMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        const QString message = errorMessage(e);
        if (!message.isEmpty()) return message;
    } catch (...) {
    }
    return QString::fromUtf16(kUnexpectedErrorText);
}

}  // namespace kobarun
