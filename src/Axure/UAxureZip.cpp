/*
 * Builds zip packages in memory with libzip, and reads or patches existing ones. TZipPackage opens
 * an archive over a growable memory buffer and keeps each added entry's bytes alive, because
 * libzip reads them only on close. Finish closes the archive and copies the buffer out once; after
 * that no entry can be added. The static readers open bytes through TReadArchive, which discards
 * the archive on scope exit, and ReplaceEntryInFile rewrites one entry of a zip on disk.
 */
#include "Axure/UAxureZip.h"

#include "Corvane/Error.h"

#include <QFile>

#include <zip.h>

#include <cstdio>
#include <memory>

namespace
{

[[noreturn]] void RaiseZipError(const QString &AWhat, zip_error_t *AError)
{
    const QString detail = AError ? QString::fromUtf8(zip_error_strerror(AError)) : QString();
    throw ECorvaneError(detail.isEmpty() ? AWhat : AWhat + QStringLiteral(": ") + detail);
}

[[noreturn]] void RaiseArchiveError(const QString &AWhat, zip_t *AArchive)
{
    RaiseZipError(AWhat, AArchive ? zip_get_error(AArchive) : nullptr);
}

// Adds or replaces one entry; the data must stay alive until the archive is closed.
void StoreEntry(zip_t *AArchive, const QString &AName, const QByteArray &AData)
{
    const QByteArray name = AName.toUtf8();
    // freep 0: libzip borrows the bytes without copying or freeing them.
    zip_source_t *source =
        zip_source_buffer(AArchive, AData.constData(), zip_uint64_t(AData.size()), 0);
    if (!source)
        RaiseArchiveError(QStringLiteral("Cannot store ") + AName, AArchive);
    // ZIP_FL_OVERWRITE replaces an entry of the same name instead of failing.
    const zip_int64_t index =
        zip_file_add(AArchive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // After a failed add the source was not taken by the archive, so it is freed here.
        zip_source_free(source);
        RaiseArchiveError(QStringLiteral("Cannot store ") + AName, AArchive);
    }
    // Every entry is deflated at the default level.
    if (zip_set_file_compression(AArchive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
        RaiseArchiveError(QStringLiteral("Cannot compress ") + AName, AArchive);
}

// An archive opened read-only over bytes in memory; closed (without writing) on scope exit.
class TReadArchive
{
public:
    explicit TReadArchive(const QByteArray &AZip)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source =
            zip_source_buffer_create(AZip.constData(), zip_uint64_t(AZip.size()), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            RaiseZipError(QStringLiteral("Cannot read the zip"), &error);
        }
        FArchive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!FArchive) {
            // The archive was not opened, so the source still belongs to this code.
            zip_source_free(source);
            const QString detail = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw ECorvaneError(QStringLiteral("Cannot open the zip: ") + detail);
        }
        zip_error_fini(&error);
    }
    ~TReadArchive() { zip_discard(FArchive); }
    TReadArchive(const TReadArchive &) = delete;
    TReadArchive &operator=(const TReadArchive &) = delete;
    zip_t *get() const { return FArchive; }

private:
    zip_t *FArchive = nullptr;
};

// An empty archive: only the end-of-central-directory record.
QByteArray EmptyZip()
{
    // The 22 bytes are the end-of-central-directory signature "PK\5\6" followed by zeros, meaning
    // no entries and an empty directory at offset 0.
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

} // namespace

TZipPackage::TZipPackage()
{
    zip_error_t error;
    zip_error_init(&error);
    FBuffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!FBuffer) {
        zip_error_fini(&error);
        throw ECorvaneError(QStringLiteral("Cannot create a zip in memory"));
    }
    // The extra reference keeps the buffer alive after zip_close or zip_discard releases the
    // archive's reference, so Finish and the destructor can still use it.
    zip_source_keep(FBuffer); // survives zip_close so that the result can be read back
    FArchive = zip_open_from_source(FBuffer, ZIP_TRUNCATE, &error);
    if (!FArchive) {
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        // Two frees drop both references: the one kept above and the one the failed open did not
        // take.
        zip_source_free(FBuffer);
        zip_source_free(FBuffer);
        FBuffer = nullptr;
        throw ECorvaneError(QStringLiteral("Cannot create a zip in memory: ") + detail);
    }
    zip_error_fini(&error);
}

TZipPackage::~TZipPackage()
{
    // Without Finish, the archive is dropped unwritten. The last free then releases the kept
    // buffer reference.
    if (FArchive)
        zip_discard(FArchive);
    if (FBuffer)
        zip_source_free(FBuffer);
}

void TZipPackage::AddEntry(const QString &AName, const QByteArray &AData)
{
    if (FFinished)
        throw ECorvaneError(QStringLiteral("The zip is already written"));
    // libzip reads the data when the archive is written: keep a reference until then. The
    // data of a replaced entry is released only after libzip has dropped that entry.
    const QByteArray data = AData.isNull() ? QByteArray("") : AData;
    StoreEntry(FArchive, AName, data);
    // FOrder keeps the order of first addition. Re-adding a name replaces its bytes but not its
    // place.
    if (!FData.contains(AName))
        FOrder.append(AName);
    FData.insert(AName, data);
}

bool TZipPackage::HasEntry(const QString &AName) const
{
    return FData.contains(AName);
}

QStringList TZipPackage::EntryNames() const
{
    return FOrder;
}

QByteArray TZipPackage::Finish()
{
    if (FFinished)
        throw ECorvaneError(QStringLiteral("The zip is already written"));
    // Set before closing, so even a failed close leaves the package finished.
    FFinished = true;
    if (zip_close(FArchive) != 0) {
        const QString detail = QString::fromUtf8(zip_strerror(FArchive));
        zip_discard(FArchive);
        FArchive = nullptr;
        throw ECorvaneError(QStringLiteral("Cannot write the zip: ") + detail);
    }
    FArchive = nullptr;
    // libzip has read every entry by now, so the kept bytes can be released.
    FData.clear();

    // libzip leaves an archive without entries empty; write a valid empty zip instead.
    QByteArray bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // A closed archive without entries leaves the buffer at size 0.
    if (zip_source_stat(FBuffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size == 0)
        return EmptyZip();
    if (zip_source_open(FBuffer) != 0)
        RaiseZipError(QStringLiteral("Cannot read the written zip"), zip_source_error(FBuffer));
    // The size comes from seeking to the end and taking the position. Seeking back to 0 then lets
    // one read copy the whole buffer.
    if (zip_source_seek(FBuffer, 0, SEEK_END) != 0) {
        zip_source_close(FBuffer);
        RaiseZipError(QStringLiteral("Cannot read the written zip"), zip_source_error(FBuffer));
    }
    const zip_int64_t size = zip_source_tell(FBuffer);
    zip_source_seek(FBuffer, 0, SEEK_SET);
    if (size > 0) {
        bytes.resize(qsizetype(size));
        const zip_int64_t read = zip_source_read(FBuffer, bytes.data(), zip_uint64_t(size));
        if (read != size) {
            zip_source_close(FBuffer);
            RaiseZipError(QStringLiteral("Cannot read the written zip"), zip_source_error(FBuffer));
        }
    }
    zip_source_close(FBuffer);
    return bytes.isEmpty() ? EmptyZip() : bytes;
}

QStringList TZipPackage::ReadEntryNames(const QByteArray &AZip)
{
    TReadArchive archive(AZip);
    QStringList names;
    // Names are read with ZIP_FL_ENC_GUESS and returned in archive index order.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            RaiseArchiveError(QStringLiteral("Cannot read the zip"), archive.get());
        names.append(QString::fromUtf8(name));
    }
    return names;
}

namespace
{

QByteArray ReadIndex(zip_t *AArchive, zip_uint64_t AIndex, const QString &AName)
{
    zip_file_t *file = zip_fopen_index(AArchive, AIndex, 0);
    if (!file)
        RaiseArchiveError(QStringLiteral("Cannot read ") + AName, AArchive);
    QByteArray data;
    // Reads in 64 KiB pieces until zip_fread returns 0. A negative count closes the file and
    // throws.
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            const QString detail = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            throw ECorvaneError(QStringLiteral("Cannot read ") + AName + QStringLiteral(": ") +
                                detail);
        }
        if (n == 0)
            break;
        data.append(chunk, qsizetype(n));
    }
    zip_fclose(file);
    return data;
}

} // namespace

std::optional<QByteArray> TZipPackage::ReadEntry(const QByteArray &AZip, const QString &AName)
{
    TReadArchive archive(AZip);
    const QByteArray name = AName.toUtf8();
    const zip_int64_t index = zip_name_locate(archive.get(), name.constData(), ZIP_FL_ENC_GUESS);
    // A missing entry gives std::nullopt, whereas a broken archive throws.
    if (index < 0)
        return std::nullopt;
    return ReadIndex(archive.get(), zip_uint64_t(index), AName);
}

QMap<QString, QByteArray> TZipPackage::ReadAllEntries(const QByteArray &AZip)
{
    TReadArchive archive(AZip);
    // The QMap sorts by name. Of two entries with the same name, the one at the later index wins.
    QMap<QString, QByteArray> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            RaiseArchiveError(QStringLiteral("Cannot read the zip"), archive.get());
        const QString text = QString::fromUtf8(name);
        entries.insert(text, ReadIndex(archive.get(), zip_uint64_t(i), text));
    }
    return entries;
}

void TZipPackage::ReplaceEntryInFile(const QString &AFileName, const QString &AName,
                                     const QByteArray &AData)
{
    int code = 0;
    // Flags 0: the file must already exist, and nothing is written until zip_close.
    zip_t *archive = zip_open(QFile::encodeName(AFileName).constData(), 0, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ECorvaneError(QStringLiteral("Cannot open ") + AFileName + QStringLiteral(": ") +
                            detail);
    }
    const QByteArray data = AData.isNull() ? QByteArray("") : AData;
    try {
        StoreEntry(archive, AName, data);
    } catch (...) {
        // zip_discard drops the pending change, leaving the file as it was.
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) != 0) {
        const QString detail = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                            detail);
    }
}
