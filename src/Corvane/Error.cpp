/*
 * Keeps each message both as QString and as UTF-8 for what(), and recovers it from any
 * std::exception.
 */
#include "Corvane/Error.h"

EException::EException(const QString &message) : FMessage(message), FWhat(message.toUtf8()) {}

QString ExceptionMessage(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const EException *>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}
