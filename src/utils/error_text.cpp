/*
 * Rethrows the stored exception to read its message.
 */
#include "utils/error_text.h"

namespace ErrorText {

QString of(const std::exception_ptr &error)
{
    try {
        // Rethrowing a null pointer is undefined behaviour, so null skips to the fallback.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    return QStringLiteral("unknown error");
}

} // namespace ErrorText
