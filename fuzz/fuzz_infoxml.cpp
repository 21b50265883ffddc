// Feeds arbitrary bytes to the reader of the page manifest ("info.xml" of a package).
// Beyond not crashing: a manifest that reads without error is written and read back to
// the same project identifier and pages.
#include "Axure/Package/AxureCacheManager.h"
#include "Corvane/Error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

bool SameProject(const TAxureProject &A, const TAxureProject &B)
{
    if (A.ProjectID() != B.ProjectID() || A.PageList().Count() != B.PageList().Count())
        return false;
    for (qsizetype i = 0; i < A.PageList().Count(); ++i) {
        const TAxurePage *a = A.PageList().Items(i);
        const TAxurePage *b = B.PageList().Items(i);
        if (a->Name() != b->Name() || a->FileURL() != b->FileURL() || a->DataMD5() != b->DataMD5())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    TAxureProject project;
    try {
        project.ReadXMLInfo(xml);
    } catch (const ECorvaneError &) {
        if (project.PageList().Count() != 0) {
            std::fprintf(stderr, "pages kept from a manifest that failed to read\n");
            std::abort();
        }
        return 0;
    }
    TAxureProject again;
    try {
        again.ReadXMLInfo(project.SaveToBytes());
    } catch (const ECorvaneError &e) {
        std::fprintf(stderr, "a written manifest does not read back: %s\n", e.what());
        std::abort();
    }
    if (!SameProject(project, again)) {
        std::fprintf(stderr, "the manifest changed on its way through info.xml\n");
        std::abort();
    }
    return 0;
}
