/*
 * Defines the global MessageStrings table and a name array expanded from the key list, so
 * MessageIDName(msgOK) gives "msgOK" and MessageKey gives "OK".
 */
#include "Language/MessageID.h"

TMessageStrings MessageStrings;

namespace
{
const char *const MessageIDNames[MessageIDCount] = {
#define BREVIN_MESSAGE_NAME(key) "msg" #key,
    BREVIN_MESSAGE_KEYS(BREVIN_MESSAGE_NAME)
#undef BREVIN_MESSAGE_NAME
};
} // namespace

QString MessageIDName(TVarnMessageID AID)
{
    Q_ASSERT(AID >= 0 && AID < MessageIDCount);
    return QString::fromLatin1(MessageIDNames[AID]);
}

QString MessageKey(TVarnMessageID AID)
{
    return MessageIDName(AID).mid(3);
}
