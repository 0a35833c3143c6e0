#pragma once

#include <QString>
#include <exception>

// A caught failure as text for the log or an error line: the exception's own message, or
// "unknown error" for a null pointer or anything that is not a std::exception.
namespace ErrorText {
QString of(const std::exception_ptr &error);
} // namespace ErrorText
