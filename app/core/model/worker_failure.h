#pragma once

#include <QString>
#include <exception>

namespace kobarun {

// What a worker thread says of an exception that is not a std::exception (a library's own type, a thrown
// value): it is a failure all the same, never a reason to end the program.
inline constexpr char16_t kUnexpectedErrorText[] = u"予期しないエラーが発生しました";

// Only inside a worker's `catch (...)`: the exception being handled when it is a std::exception, otherwise an
// Error with kUnexpectedErrorText, so that the thread that rethrows it reports it as it reports any failure.
std::exception_ptr currentFailure();
// Only inside a worker's `catch (...)`: the text of the exception being handled, of whatever kind; never empty
// (an empty text is how some workers tell success).
QString currentErrorMessage();

}  // namespace kobarun
