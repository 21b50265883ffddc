/*
 * Checks uploaded zip site packages and installs them in a site folder. inspect opens the upload
 * from memory and refuses bad entry names, too many entries, or stated sizes over the budget; it
 * also lists the files and reads info.xml. applyFull and applyPatch unpack a zip file from disk
 * into a sibling "<site>.new" folder, then swapIn replaces the site by renaming, with "<site>.old"
 * as the fallback. unpack checks the names again and counts the bytes actually read against the
 * same limit. resolveInSite maps decoded request segments to a path inside the site.
 */
#include "Packages.h"

#include "Utf8.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <zip.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace Packages
{

namespace
{

struct ZipCloser {
    // zip_discard closes the archive without writing anything back; every archive here is opened
    // read-only.
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr openMemory(const std::string &bytes, std::string &error)
{
    zip_error_t err;
    zip_error_init(&err);
    // freep is 0, so libzip does not take ownership of the bytes, and the caller's string must
    // outlive the returned archive.
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        error = zip_error_strerror(&err);
        zip_error_fini(&err);
        return nullptr;
    }
    zip_t *z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        // Freed here because the archive was not created and so never took over the source; on
        // success the archive owns it.
        zip_source_free(src);
        error = zip_error_strerror(&err);
        zip_error_fini(&err);
        return nullptr;
    }
    zip_error_fini(&err);
    return ZipPtr(z);
}

ZipPtr openFile(const fs::path &file, std::string &error)
{
    int code = 0;
    // zip_open reports only an integer code, which is turned into a message through a temporary
    // zip_error_t.
    zip_t *z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        error = zip_error_strerror(&err);
        zip_error_fini(&err);
        return nullptr;
    }
    return ZipPtr(z);
}

bool isDirectoryEntry(const std::string &name)
{
    return !name.empty() && name.back() == '/';
}

// Reads one entry whole, stopping when it grows past the budget.
bool readEntry(zip_t *z, zip_uint64_t index, std::uint64_t &budget, std::string &out,
               std::string &error)
{
    // The budget is passed by reference and reduced by each chunk read, so repeated calls with one
    // budget cap the total over all entries. Example: 100 KiB left and a 150 KiB entry; the first
    // 64 KiB chunk leaves 36 KiB, and the next 64 KiB chunk exceeds it and fails. On failure, out
    // may hold part of the entry.
    zip_file_t *f = zip_fopen_index(z, index, 0);
    if (!f) {
        error = zip_strerror(z);
        return false;
    }
    out.clear();
    char buffer[64 * 1024];
    while (true) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            error = zip_file_strerror(f);
            zip_fclose(f);
            return false;
        }
        if (n == 0)
            break;
        if (static_cast<std::uint64_t>(n) > budget) {
            error = "the package unpacks to more than the allowed size";
            zip_fclose(f);
            return false;
        }
        budget -= static_cast<std::uint64_t>(n);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(f);
    return true;
}

bool writeFile(const fs::path &path, const std::string &data, std::string &error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The stream is checked after close, so a failed open, write or flush all end in the error.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Unpacks every file entry of the zip below dir (names were checked by inspect()).
Result unpack(const fs::path &zipFile, const fs::path &dir, const Limits &limits)
{
    std::string error;
    ZipPtr z = openFile(zipFile, error);
    if (!z)
        return {false, "The package cannot be opened: " + error};
    // The budget starts full again here and counts real bytes, independent of the stated sizes
    // checked by inspect.
    std::uint64_t budget = limits.maxUnpackedBytes;
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    std::string data;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
        // A null name becomes "", which entryNameProblem refuses.
        const std::string name = raw ? raw : "";
        if (!entryNameProblem(name).empty())
            return {false, "Unsafe entry name in the package: " + name};
        // Folders come from create_directories in writeFile, so directory entries need no action.
        // A repeated file name is simply written again with trunc, so the last copy wins.
        if (isDirectoryEntry(name))
            continue;
        if (!readEntry(z.get(), static_cast<zip_uint64_t>(i), budget, data, error))
            return {false, "The entry " + name + " cannot be read: " + error};
        if (!writeFile(dir / fs::u8path(name), data, error))
            return {false, error};
    }
    return {true, {}};
}

void removeQuietly(const fs::path &path)
{
    std::error_code ec;
    // Errors, including a missing path, are ignored.
    fs::remove_all(path, ec);
}

// Puts a freshly built folder in place of the site.
Result swapIn(const fs::path &staged, const fs::path &siteDir)
{
    std::error_code ec;
    const fs::path old = siteDir.string() + ".old";
    // A leftover ".old" is cleared first so that it cannot block the rename. Between the two
    // renames the site folder does not exist.
    removeQuietly(old);
    if (fs::exists(siteDir, ec)) {
        fs::rename(siteDir, old, ec);
        if (ec)
            return {false, "cannot replace the published site: " + ec.message()};
    }
    fs::rename(staged, siteDir, ec);
    if (ec) {
        // An attempt to restore the old site; its outcome is not reported.
        fs::rename(old, siteDir, ec);
        return {false, "cannot replace the published site"};
    }
    removeQuietly(old);
    return {true, {}};
}

} // namespace

// Returns "" for an acceptable name and a short reason otherwise. One trailing "/" marks a folder
// and is removed before the segment check, so "a/" passes but "a//" fails on an empty segment, and
// "a/./b" fails on ".". "C:x" counts as a drive letter.
std::string entryNameProblem(const std::string &name)
{
    if (name.empty())
        return "an empty entry name";
    if (!Utf8::isValid(name))
        return "an entry name that is not UTF-8";
    if (name[0] == '/')
        return "an absolute entry name";
    if (name.find('\\') != std::string::npos)
        return "a backslash in an entry name";
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return "a drive letter in an entry name";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return "a control character in an entry name";
    }
    const std::string body = isDirectoryEntry(name) ? name.substr(0, name.size() - 1) : name;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('/', start);
        const std::string segment =
            body.substr(start, end == std::string::npos ? end : end - start);
        if (segment.empty())
            return "an empty path segment in an entry name";
        if (segment == "." || segment == "..")
            return "a \"" + segment + "\" segment in an entry name";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

Result inspect(const std::string &zipBytes, const Limits &limits, Package &out)
{
    // out is reset first, but after a refusal it can still hold what was collected before the
    // refused entry.
    out = Package();
    std::string error;
    ZipPtr z = openMemory(zipBytes, error);
    if (!z)
        return {false, "The upload is not a readable zip package: " + error};
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
        return {false, "The package holds too many entries."};

    std::set<std::string> files;
    std::set<std::string> folders;
    std::uint64_t budget = limits.maxUnpackedBytes;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string name = raw ? raw : "";
        const std::string problem = entryNameProblem(name);
        if (!problem.empty())
            return {false, "The package was refused: " + problem + " (\"" + name + "\")."};
        if (isDirectoryEntry(name))
            continue;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            return {false, "The package entry " + name + " cannot be read."};
        // These are the sizes the archive states. An entry without a valid size takes nothing from
        // this budget; unpack later counts the real bytes.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > budget)
            return {false, "The package unpacks to more than the allowed size."};
        if (st.valid & ZIP_STAT_SIZE)
            budget -= st.size;
        out.unpackedBytes += st.size;
        // A repeated name still adds to the size but is listed only once.
        if (!files.insert(name).second)
            continue; // a repeated name: the last copy wins when unpacked
        out.files.push_back(name);
        // Every prefix that ends before a "/" is a folder: "a/b/c.html" adds "a" and "a/b".
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            folders.insert(name.substr(0, slash));
        // Only an info.xml at the root is read, from its first copy, with its own 16 MiB cap (16
        // << 20) apart from the package budget.
        if (name == "info.xml") {
            std::uint64_t infoBudget = 16 << 20;
            if (!readEntry(z.get(), static_cast<zip_uint64_t>(i), infoBudget, out.infoXml, error))
                return {false, "The package entry info.xml cannot be read: " + error};
            out.hasInfoXml = true;
        }
    }
    for (const auto &folder : folders) {
        // For example, entries "a" and "a/b.html" cannot both exist on disk, so they are refused.
        if (files.count(folder))
            return {false,
                    "The package was refused: \"" + folder + "\" is both a file and a folder."};
    }
    return {true, {}};
}

bool manifestProjectId(const std::string &xml, std::string &projectId)
{
    // The first start element is taken as the root, whatever its name. The first later element
    // named "project", at any depth, supplies projectID. A missing attribute gives "" but still
    // counts as found. An XML error returns false even if projectId was already set.
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    bool inRoot = false;
    bool found = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (!inRoot) {
                inRoot = true;
            } else if (!found && reader.name() == QLatin1String("project")) {
                projectId =
                    reader.attributes().value(QLatin1String("projectID")).toString().toStdString();
                found = true;
            }
        }
    }
    return !reader.hasError() && found;
}

Result applyFull(const fs::path &zipFile, const fs::path &siteDir, const Limits &limits)
{
    // The staged folder starts empty, so after the swap the site holds exactly the package
    // content. A leftover ".new" is removed first.
    const fs::path staged = siteDir.string() + ".new";
    removeQuietly(staged);
    std::error_code ec;
    fs::create_directories(staged, ec);
    if (ec)
        return {false, "cannot create " + staged.string() + ": " + ec.message()};
    Result r = unpack(zipFile, staged, limits);
    if (!r.ok) {
        removeQuietly(staged);
        return r;
    }
    return swapIn(staged, siteDir);
}

Result applyPatch(const fs::path &zipFile, const fs::path &siteDir,
                  const std::vector<std::string> &deletedPages, const Limits &limits)
{
    // Every deleted name is checked before anything on disk changes.
    for (const auto &page : deletedPages) {
        const std::string problem = entryNameProblem(page);
        if (!problem.empty())
            return {false, "Unsafe deleted page name: " + page};
    }
    const fs::path staged = siteDir.string() + ".new";
    removeQuietly(staged);
    std::error_code ec;
    // The patch works on a full copy of the live site, so the site itself is untouched until
    // swapIn.
    if (fs::exists(siteDir, ec))
        fs::copy(siteDir, staged, fs::copy_options::recursive, ec);
    else
        fs::create_directories(staged, ec);
    if (ec) {
        removeQuietly(staged);
        return {false, "cannot stage the published site: " + ec.message()};
    }
    // Deleting page p removes "p.html", "files/p" and "images/p" in the staged copy. Failures here
    // are not checked, because ec is reused and not tested afterwards.
    for (const auto &page : deletedPages) {
        const fs::path name = fs::u8path(page);
        fs::remove(staged / fs::u8path(page + ".html"), ec);
        removeQuietly(staged / "files" / name);
        removeQuietly(staged / "images" / name);
    }
    // The package is unpacked after the deletions, so a page both deleted and shipped is present
    // afterwards.
    Result r = unpack(zipFile, staged, limits);
    if (!r.ok) {
        removeQuietly(staged);
        return r;
    }
    return swapIn(staged, siteDir);
}

fs::path resolveInSite(const fs::path &siteDir, const std::vector<std::string> &segments)
{
    // An empty returned path means the request is refused. Empty segments are refused too, so the
    // trailing empty segment safeSegments gives for "/a/" yields an empty result.
    fs::path path = siteDir;
    for (const auto &segment : segments) {
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            return {};
        path /= fs::u8path(segment);
    }
    // The segments cannot climb, but stay on the safe side with a lexical check as well.
    const std::string root = siteDir.lexically_normal().string();
    const std::string full = path.lexically_normal().string();
    // This is a string prefix comparison of the normalized paths.
    if (full.compare(0, root.size(), root) != 0)
        return {};
    std::error_code ec;
    // A path that is itself a symbolic link is refused. A path that does not exist is still
    // returned, since is_symlink is then false.
    if (fs::is_symlink(path, ec))
        return {};
    return path;
}

} // namespace Packages
