// Feeds arbitrary bytes to the reader of the prototype cache file ("prototype.xml").
// Beyond not crashing: a file that reads without error is written and read back to the
// same entries.
#include "Axure/Package/AxureCacheManager.h"
#include "Corvane/Error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    TObjectList<TAxurePrototype> list;
    try {
        TAxureCacheConfig::FromXml(xml, list);
    } catch (const ECorvaneError &) {
        return 0;
    }
    TObjectList<TAxurePrototype> again;
    try {
        TAxureCacheConfig::FromXml(TAxureCacheConfig::ToXml(list), again);
    } catch (const ECorvaneError &e) {
        std::fprintf(stderr, "a written cache file does not read back: %s\n", e.what());
        std::abort();
    }
    bool same = list.Count() == again.Count();
    for (qsizetype i = 0; same && i < list.Count(); ++i)
        same = list.Items(i)->PrototypeID() == again.Items(i)->PrototypeID() &&
               list.Items(i)->BaseHash() == again.Items(i)->BaseHash();
    if (!same) {
        std::fprintf(stderr, "the cache entries changed on their way through prototype.xml\n");
        std::abort();
    }
    return 0;
}
