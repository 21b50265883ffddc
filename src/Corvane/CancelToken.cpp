/*
 * Lets blocking work stop by throwing ECancelledError once any copy of the token has been
 * cancelled.
 */
#include "Corvane/CancelToken.h"

void TCancelToken::ThrowIfCancelled() const
{
    if (IsCancelled())
        throw ECancelledError();
}
