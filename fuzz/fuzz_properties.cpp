// Reads arbitrary bytes as a key=value file. Beyond not crashing: what was read, written
// and read back gives the same pairs in the same order (keys starting with ";" or a
// byte-order mark excepted: written out, they read back as a comment or a mark; and texts
// that the file's encoding cannot hold, such as a lone UTF-16 surrogate).
#include "Corvane/Properties.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TProperties first;
    first.LoadFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (int i = 0; i < first.GetCount(); ++i) {
        const QString &key = first.GetItem(i).Name;
        if (key.startsWith(QLatin1Char(';')) || key.startsWith(QChar(0xFEFF)))
            return 0;
        for (const QString &text : {key, first.GetItem(i).Value})
            if (QString::fromUtf8(text.toUtf8()) != text)
                return 0;
    }
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    first.SaveToStream(&buffer);
    TProperties second;
    second.LoadFromBytes(buffer.data());
    if (second.GetCount() != first.GetCount())
        std::abort();
    for (int i = 0; i < first.GetCount(); ++i)
        if (first.GetItem(i).Name != second.GetItem(i).Name ||
            first.GetItem(i).Value != second.GetItem(i).Value)
            std::abort();
    return 0;
}
