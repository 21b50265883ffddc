// Reads arbitrary bytes as the options file. Beyond not crashing: a document that loads
// is written to text that loads again and is written to the very same text; a document
// that does not load fails with ECorvaneError only. The same bytes, as hexadecimal text,
// go through the value cipher's reading side.
#include "App/AppOptions.h"
#include "Corvane/DES.h"
#include "Corvane/Error.h"
#include "Corvane/Serial/SerialJson.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TJsonSerializer<TAppOptions> serializer;
    try {
        const std::unique_ptr<TAppOptions> options = serializer.Deserialize(bytes);
        const QByteArray text = serializer.Serialize(*options);
        for (const char c : text)
            if (uchar(c) < 0x20 || uchar(c) >= 0x80)
                std::abort(); // the file must be ASCII
        const std::unique_ptr<TAppOptions> again = serializer.Deserialize(text);
        if (serializer.Serialize(*again) != text)
            std::abort();
    } catch (const ECorvaneError &) {
    }

    try {
        DesDecryptHex(QString::fromLatin1(bytes), QStringLiteral("fuzz-key"));
    } catch (const ECorvaneError &) {
    }
    return 0;
}
