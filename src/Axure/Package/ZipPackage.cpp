#include "Axure/Package/ZipPackage.h"

#include "Corvane/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// The file name as libzip takes it: UTF-8 on Windows (where it converts it to UTF-16 itself),
// the file system's encoding elsewhere.
QByteArray ZipFileName(const QString &AFileName)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(AFileName).toUtf8();
#else
    return QFile::encodeName(AFileName);
#endif
}

[[noreturn]] void RaiseZipError(const QString &AWhat, zip_error_t *AError)
{
    const QString detail = AError ? QString::fromUtf8(zip_error_strerror(AError)) : QString();
    throw ECorvaneError(detail.isEmpty() ? AWhat : AWhat + QStringLiteral(": ") + detail);
}

[[noreturn]] void RaiseArchiveError(const QString &AWhat, zip_t *AArchive)
{
    RaiseZipError(AWhat, AArchive ? zip_get_error(AArchive) : nullptr);
}

// An open archive, discarded (closed without writing) when the handle goes out of scope
// unless Close wrote it first.
class TZipHandle
{
public:
    TZipHandle() = default;
    explicit TZipHandle(zip_t *AArchive) : FArchive(AArchive) {}
    ~TZipHandle()
    {
        if (FArchive)
            zip_discard(FArchive);
    }
    TZipHandle(TZipHandle &&AOther) noexcept : FArchive(std::exchange(AOther.FArchive, nullptr)) {}
    TZipHandle &operator=(TZipHandle &&AOther) noexcept
    {
        std::swap(FArchive, AOther.FArchive);
        return *this;
    }
    TZipHandle(const TZipHandle &) = delete;
    TZipHandle &operator=(const TZipHandle &) = delete;

    zip_t *get() const { return FArchive; }

    // Writes the archive to its file; a failure discards it and raises "Cannot write <file>"
    // with libzip's reason (and a hint when the disk refused the data).
    void Close(const QString &AFileName);

private:
    zip_t *FArchive = nullptr;
};

// Opens AFileName with libzip's AFlags; a failure raises "<AWhat> <file>: <libzip's reason>".
TZipHandle OpenZip(const QString &AFileName, int AFlags, const QString &AWhat)
{
    int code = 0;
    zip_t *archive = zip_open(ZipFileName(AFileName).constData(), AFlags, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ECorvaneError(AWhat + QLatin1Char(' ') + AFileName + QStringLiteral(": ") + detail);
    }
    return TZipHandle(archive);
}

// The message of a failed zip_close, with a hint when the disk refused the data.
QString CloseErrorText(zip_t *AArchive)
{
    zip_error_t *error = zip_get_error(AArchive);
    QString text = QString::fromUtf8(zip_error_strerror(error));
    const int code = zip_error_code_zip(error);
    const int sys = zip_error_code_system(error);
    if (code == ZIP_ER_WRITE || code == ZIP_ER_CLOSE || sys == ENOSPC || sys == EFBIG)
        text += QStringLiteral("; is the disk full?");
    return text;
}

void TZipHandle::Close(const QString &AFileName)
{
    zip_t *archive = std::exchange(FArchive, nullptr);
    if (zip_close(archive) != 0) {
        const QString detail = CloseErrorText(archive);
        zip_discard(archive);
        throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                            detail);
    }
}

// Adds or replaces one entry; the data must stay alive until the archive is closed.
void StoreEntry(zip_t *AArchive, const QString &AName, const QByteArray &AData)
{
    const QByteArray name = AName.toUtf8();
    zip_source_t *source =
        zip_source_buffer(AArchive, AData.constData(), zip_uint64_t(AData.size()), 0);
    if (!source)
        RaiseArchiveError(QStringLiteral("Cannot store ") + AName, AArchive);
    const zip_int64_t index =
        zip_file_add(AArchive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        RaiseArchiveError(QStringLiteral("Cannot store ") + AName, AArchive);
    }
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
        FArchive = TZipHandle(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!FArchive.get()) {
            zip_source_free(source);
            const QString detail = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw ECorvaneError(QStringLiteral("Cannot open the zip: ") + detail);
        }
        zip_error_fini(&error);
    }
    zip_t *get() const { return FArchive.get(); }

private:
    TZipHandle FArchive;
};

// An empty archive: only the end-of-central-directory record.
QByteArray EmptyZip()
{
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

} // namespace

// ---- Writing packages --------------------------------------------------------------------

namespace
{

// Uncompressed bytes per part archive (the first parts are smaller): small enough that the
// batches in flight stay a few tens of megabytes, large enough that a big site needs only a
// few dozen part files.
constexpr qint64 kPartBytes = 12 * 1024 * 1024;
// At most this much of a part's data is deflated with a search (the rest is stored blocks).
constexpr qint64 kPartDeflateBytes = 1024 * 1024;

// Deflate level of an entry; 0 for formats that are compressed already (PNG, JPEG, GIF):
// a deflate search finds nothing in them and costs as much CPU time as all the rest of a
// crawl, so their data goes into the Deflate stream as stored blocks. Everything else gets
// zlib's usual level (that of the zip tool).
int DeflateLevel(const QString &AName)
{
    static const QStringList packed = {QStringLiteral(".png"), QStringLiteral(".jpg"),
                                       QStringLiteral(".jpeg"), QStringLiteral(".gif")};
    for (const QString &ext : packed)
        if (AName.endsWith(ext, Qt::CaseInsensitive))
            return 0;
    return 6;
}

// Entry data already in Deflate form (stored blocks, made with zlib at level 0), handed to
// libzip as a source that says so: libzip writes it as it is, method 8, with its CRC.
struct TDeflated {
    QByteArray Data; // raw Deflate stream
    zip_uint64_t Size = 0;
    zip_uint32_t Crc = 0;
    time_t MTime = 0;
    zip_uint64_t Position = 0;
    zip_error_t Error;
};

TDeflated *StoredDeflate(const QByteArray &AData)
{
    auto result = std::make_unique<TDeflated>();
    zip_error_init(&result->Error);
    result->Size = zip_uint64_t(AData.size());
    result->Crc =
        zip_uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(AData.constData()),
                           uInt(AData.size())));
    result->MTime = time(nullptr);
    z_stream stream{};
    if (deflateInit2(&stream, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ECorvaneError(QStringLiteral("Cannot start Deflate"));
    result->Data.resize(qsizetype(deflateBound(&stream, uLong(AData.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
    stream.avail_in = uInt(AData.size());
    stream.next_out = reinterpret_cast<Bytef *>(result->Data.data());
    stream.avail_out = uInt(result->Data.size());
    const int code = deflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    if (code != Z_STREAM_END)
        throw ECorvaneError(QStringLiteral("Deflate failed"));
    result->Data.resize(qsizetype(written));
    return result.release();
}

zip_int64_t DeflatedSource(void *AState, void *AData, zip_uint64_t ALength,
                           zip_source_cmd_t ACommand)
{
    auto *state = static_cast<TDeflated *>(AState);
    switch (ACommand) {
    case ZIP_SOURCE_OPEN:
        state->Position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t left = zip_uint64_t(state->Data.size()) - state->Position;
        const zip_uint64_t n = qMin(left, ALength);
        memcpy(AData, state->Data.constData() + state->Position, size_t(n));
        state->Position += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(AData);
        zip_stat_init(st);
        st->size = state->Size;
        st->comp_size = zip_uint64_t(state->Data.size());
        st->crc = state->Crc;
        st->mtime = state->MTime;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME |
                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&state->Error, AData, ALength);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&state->Error);
        delete state;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&state->Error, ZIP_ER_INVAL, 0);
        return -1;
    }
}

TZipHandle OpenForWriting(const QString &AFileName)
{
    return OpenZip(AFileName, ZIP_CREATE | ZIP_TRUNCATE, QStringLiteral("Cannot write"));
}

TZipHandle OpenForReading(const QString &AFileName)
{
    return OpenZip(AFileName, ZIP_RDONLY, QStringLiteral("Cannot read"));
}

// libzip reads the parts only when the package is closed, so every part is open then; more
// parts than this (a site of some gigabytes) are first merged in groups.
int GMaxOpenParts = 256;

// One batch of entries deflated into one part archive, entry i named by the number i.
struct TBatch {
    QString Path;
    QList<QByteArray> Data;
    QList<int> Levels;
    qint64 Bytes = 0;
    qint64 DeflateBytes = 0;
};

void WriteBatch(const TBatch &ABatch)
{
    TZipHandle handle = OpenForWriting(ABatch.Path);
    zip_t *archive = handle.get();
    for (qsizetype i = 0; i < ABatch.Data.size(); ++i) {
        const QByteArray &data = ABatch.Data[i];
        const int level = ABatch.Levels[i];
        zip_source_t *source = nullptr;
        if (level == 0) {
            TDeflated *deflated = StoredDeflate(data);
            source = zip_source_function(archive, DeflatedSource, deflated);
            if (!source) {
                zip_error_fini(&deflated->Error);
                delete deflated;
            }
        } else {
            source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        }
        if (!source)
            RaiseArchiveError(QStringLiteral("Cannot store an entry"), archive);
        const zip_int64_t index =
            zip_file_add(archive, QByteArray::number(i).constData(), source, 0);
        if (index < 0) {
            zip_source_free(source);
            RaiseArchiveError(QStringLiteral("Cannot store an entry"), archive);
        }
        if (level > 0 && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                                  zip_uint32_t(level)) != 0)
            RaiseArchiveError(QStringLiteral("Cannot compress an entry"), archive);
    }
    handle.Close(ABatch.Path);
}

} // namespace

struct TZipPackage::TImpl {
    struct TEntry {
        QString Name;
        int Part;
        int Slot;
    };

    explicit TImpl(const QString &ASpoolDir) : SpoolDir(ASpoolDir) {}
    ~TImpl() { StopWorkers(true); }

    QString SpoolDir;
    std::unique_ptr<QTemporaryDir> Spool; // made with the first part
    // Held while the spool exists, so that RemoveLeftoverSpools knows the folder is in use;
    // declared after Spool: released before the folder is removed.
    std::unique_ptr<QLockFile> SpoolLock;
    std::vector<TEntry> Entries;     // in the order first stored
    QHash<QString, qsizetype> Index; // name -> position in Entries
    QStringList PartPaths;
    TBatch Filling; // the part being collected
    bool Finished = false;
    int MergeRound = 0;

    // Compressing threads; the calling thread hands them whole batches.
    std::mutex Mutex;
    std::condition_variable WorkCv; // a batch is waiting, or stop
    std::condition_variable IdleCv; // a batch was taken or written
    std::deque<TBatch> Waiting;
    int Busy = 0;
    bool Stop = false;
    QString Error; // the first failure of a batch
    std::vector<std::thread> Workers;

    QString NewPartPath()
    {
        if (!Spool) {
            const QString dir = SpoolDir.isEmpty() ? QDir::tempPath() : SpoolDir;
            Spool = std::make_unique<QTemporaryDir>(dir + QStringLiteral("/zip-parts-XXXXXX"));
            if (!Spool->isValid())
                throw ECorvaneError(QStringLiteral("Cannot make a folder in ") + dir +
                                    QStringLiteral(": ") + Spool->errorString());
            SpoolLock = std::make_unique<QLockFile>(Spool->filePath(SpoolLockName()));
            SpoolLock->setStaleLockTime(0);
            if (!SpoolLock->tryLock(0))
                throw ECorvaneError(QStringLiteral("Cannot write ") + Spool->path());
        }
        const QString path =
            Spool->filePath(QString::number(PartPaths.size()) + QStringLiteral(".zip"));
        PartPaths.append(path);
        return path;
    }

    void WorkerLoop()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            WorkCv.wait(lock, [this] { return Stop || !Waiting.empty(); });
            if (Waiting.empty())
                return;
            TBatch batch = std::move(Waiting.front());
            Waiting.pop_front();
            ++Busy;
            const bool skip = !Error.isEmpty();
            lock.unlock();
            IdleCv.notify_all();
            QString failure;
            if (!skip) {
                try {
                    WriteBatch(batch);
                } catch (const std::exception &e) {
                    failure = ExceptionMessage(e);
                }
            }
            batch = TBatch(); // the data is released outside the lock
            lock.lock();
            --Busy;
            if (!failure.isEmpty() && Error.isEmpty())
                Error = failure;
            IdleCv.notify_all();
        }
    }

    void RaiseError()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Error.isEmpty())
            throw ECorvaneError(Error);
    }

    // Hands the collected batch to the compressing threads; waits while they are all busy
    // and a batch is already waiting, so that only a few batches are held at a time.
    void Submit()
    {
        if (Filling.Data.isEmpty())
            return;
        if (Workers.empty()) {
            const int count = qBound(1, int(std::thread::hardware_concurrency()), 4);
            for (int i = 0; i < count; ++i)
                Workers.emplace_back([this] { WorkerLoop(); });
        }
        std::unique_lock<std::mutex> lock(Mutex);
        IdleCv.wait(lock, [this] { return !Error.isEmpty() || Waiting.empty(); });
        if (!Error.isEmpty())
            throw ECorvaneError(Error);
        Waiting.push_back(std::move(Filling));
        Filling = TBatch();
        lock.unlock();
        WorkCv.notify_one();
    }

    // Merges the parts in groups of at most GMaxOpenParts, copying their deflated data as it
    // is, and points the entries to their places in the merged parts.
    void MergeParts()
    {
        QStringList merged;
        std::vector<int> newPart(size_t(PartPaths.size()));
        std::vector<int> offset(size_t(PartPaths.size()));
        for (qsizetype first = 0; first < PartPaths.size(); first += GMaxOpenParts) {
            const qsizetype last = qMin(PartPaths.size(), first + GMaxOpenParts);
            const QString path = Spool->filePath(
                QStringLiteral("merged-%1-%2.zip").arg(MergeRound).arg(merged.size()));
            // The parts stay open until the merged archive is written: libzip copies then.
            std::vector<TZipHandle> parts;
            TZipHandle archive = OpenForWriting(path);
            int slot = 0;
            for (qsizetype i = first; i < last; ++i) {
                parts.push_back(OpenForReading(PartPaths[i]));
                zip_t *part = parts.back().get();
                newPart[size_t(i)] = int(merged.size());
                offset[size_t(i)] = slot;
                const zip_int64_t count = zip_get_num_entries(part, 0);
                for (zip_int64_t j = 0; j < count; ++j, ++slot) {
                    zip_source_t *source =
                        zip_source_zip(archive.get(), part, zip_uint64_t(j), 0, 0, -1);
                    if (!source || zip_file_add(archive.get(), QByteArray::number(slot).constData(),
                                                source, 0) < 0) {
                        zip_source_free(source);
                        RaiseArchiveError(QStringLiteral("Cannot merge the zip parts"),
                                          archive.get());
                    }
                }
            }
            archive.Close(path);
            parts.clear();
            for (qsizetype i = first; i < last; ++i)
                QFile::remove(PartPaths[i]);
            merged.append(path);
        }
        for (TEntry &entry : Entries) {
            entry.Slot += offset[size_t(entry.Part)];
            entry.Part = newPart[size_t(entry.Part)];
        }
        PartPaths = merged;
        ++MergeRound;
    }

    // Waits until every batch is written.
    void Drain()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        IdleCv.wait(lock, [this] { return Waiting.empty() && Busy == 0; });
    }

    // AAbandon: the batches still waiting are dropped instead of written.
    void StopWorkers(bool AAbandon)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
            if (AAbandon)
                Waiting.clear();
        }
        WorkCv.notify_all();
        for (std::thread &worker : Workers)
            worker.join();
        Workers.clear();
    }
};

TZipPackage::TZipPackage(const QString &ASpoolDir) : F(std::make_unique<TImpl>(ASpoolDir)) {}

QString TZipPackage::SpoolLockName()
{
    return QStringLiteral("owner.lock");
}

int TZipPackage::RemoveLeftoverSpools(const QString &AFolder, qint64 AMinAgeSeconds)
{
    static const QRegularExpression partName(QStringLiteral("^\\d+\\.zip$"));
    int removed = 0;
    const QFileInfoList spools = QDir(AFolder).entryInfoList({QStringLiteral("zip-parts-*")},
                                                             QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &spool : spools) {
        QDir dir(spool.absoluteFilePath());
        const QString lockPath = dir.filePath(SpoolLockName());
        bool leftover = false;
        if (QFileInfo::exists(lockPath)) {
            // Taken only when the process that made it has ended.
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);
            leftover = lock.tryLock(0);
            if (leftover)
                lock.unlock();
        } else {
            // Without a lock file: an earlier version's, or one being made this instant.
            leftover = spool.lastModified().secsTo(QDateTime::currentDateTime()) >= AMinAgeSeconds;
            for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                leftover = leftover && partName.match(name).hasMatch();
        }
        if (leftover && dir.removeRecursively())
            ++removed;
    }
    return removed;
}

TZipPackage::~TZipPackage() = default;

qint64 TZipPackage::PartBytes()
{
    return kPartBytes;
}

void TZipPackage::SetMaxOpenParts(int ACount)
{
    GMaxOpenParts = qMax(2, ACount);
}

void TZipPackage::AddEntry(const QString &AName, const QByteArray &AData)
{
    if (F->Finished)
        throw ECorvaneError(QStringLiteral("The zip is already written"));
    F->RaiseError();
    if (F->Filling.Data.isEmpty())
        F->Filling.Path = F->NewPartPath();
    const int part = int(F->PartPaths.size() - 1);
    const int slot = int(F->Filling.Data.size());
    F->Filling.Data.append(AData.isNull() ? QByteArray("") : AData);
    F->Filling.Levels.append(DeflateLevel(AName));
    F->Filling.Bytes += AData.size() + 200; // entry headers count too
    const auto found = F->Index.constFind(AName);
    if (found != F->Index.cend()) {
        // The later data wins; the entry keeps its place.
        TImpl::TEntry &entry = F->Entries[size_t(found.value())];
        entry.Part = part;
        entry.Slot = slot;
    } else {
        F->Index.insert(AName, qsizetype(F->Entries.size()));
        F->Entries.push_back({AName, part, slot});
    }
    if (F->Filling.Levels.constLast() > 0)
        F->Filling.DeflateBytes += AData.size();
    // The first parts are small, so that compressing starts early on a small site too; data
    // to deflate (the slow part) closes a part sooner, so that the last part, which is
    // compressed while the package waits, is done quickly.
    const qint64 limit = qMin(kPartBytes, qint64(1024 * 1024) << qMin(part, 8));
    if (F->Filling.Bytes >= limit || F->Filling.DeflateBytes >= kPartDeflateBytes)
        F->Submit();
}

bool TZipPackage::HasEntry(const QString &AName) const
{
    return F->Index.contains(AName);
}

QStringList TZipPackage::EntryNames() const
{
    QStringList names;
    names.reserve(qsizetype(F->Entries.size()));
    for (const TImpl::TEntry &entry : F->Entries)
        names.append(entry.Name);
    return names;
}

int TZipPackage::Count() const
{
    return int(F->Entries.size());
}

void TZipPackage::FinishToFile(const QString &AFileName)
{
    if (F->Finished)
        throw ECorvaneError(QStringLiteral("The zip is already written"));
    F->Finished = true;
    F->Submit();
    F->Drain();
    F->StopWorkers(false);
    F->RaiseError();

    if (F->Entries.empty()) {
        // libzip writes no file for an archive without entries; write a valid empty zip.
        QSaveFile file(AFileName);
        const QByteArray bytes = EmptyZip();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                                file.errorString());
        return;
    }

    while (F->PartPaths.size() > GMaxOpenParts)
        F->MergeParts();

    // The parts stay open until the package is closed: libzip copies from them then.
    std::vector<TZipHandle> parts;
    for (const QString &path : F->PartPaths)
        parts.push_back(OpenForReading(path));
    TZipHandle archive = OpenForWriting(AFileName);
    for (const TImpl::TEntry &entry : F->Entries) {
        // The whole entry from its start: libzip copies the deflated data as it is.
        zip_source_t *source = zip_source_zip(archive.get(), parts[size_t(entry.Part)].get(),
                                              zip_uint64_t(entry.Slot), 0, 0, -1);
        if (!source)
            RaiseArchiveError(QStringLiteral("Cannot store ") + entry.Name, archive.get());
        const QByteArray name = entry.Name.toUtf8();
        if (zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            RaiseArchiveError(QStringLiteral("Cannot store ") + entry.Name, archive.get());
        }
    }
    archive.Close(AFileName);
    parts.clear();
    F->SpoolLock.reset();
    F->Spool.reset();
}

QByteArray TZipPackage::Finish()
{
    if (F->Finished)
        throw ECorvaneError(QStringLiteral("The zip is already written"));
    QTemporaryDir dir((F->SpoolDir.isEmpty() ? QDir::tempPath() : F->SpoolDir) +
                      QStringLiteral("/zip-XXXXXX"));
    if (!dir.isValid())
        throw ECorvaneError(QStringLiteral("Cannot make a temporary folder: ") + dir.errorString());
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    FinishToFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ECorvaneError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                            file.errorString());
    return file.readAll();
}

QStringList TZipPackage::ReadEntryNames(const QByteArray &AZip)
{
    TReadArchive archive(AZip);
    QStringList names;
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
    if (index < 0)
        return std::nullopt;
    return ReadIndex(archive.get(), zip_uint64_t(index), AName);
}

std::optional<QByteArray> TZipPackage::ReadEntryFromFile(const QString &AFileName,
                                                         const QString &AName)
{
    const TZipHandle archive = OpenForReading(AFileName);
    const QByteArray name = AName.toUtf8();
    const zip_int64_t index = zip_name_locate(archive.get(), name.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    return ReadIndex(archive.get(), zip_uint64_t(index), AName);
}

QMap<QString, QByteArray> TZipPackage::ReadAllEntries(const QByteArray &AZip)
{
    TReadArchive archive(AZip);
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
    TZipHandle archive = OpenZip(AFileName, 0, QStringLiteral("Cannot open"));
    const QByteArray data = AData.isNull() ? QByteArray("") : AData;
    StoreEntry(archive.get(), AName, data);
    archive.Close(AFileName);
}
