#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Upload packages: checks what a client sent before anything of it is applied, and applies
// a checked full package or patch to the folder of a published prototype.
namespace Packages
{

struct Limits {
    std::uint64_t maxEntries = 100000;
    std::uint64_t maxUnpackedBytes = 4ull << 30; // sum of the entries' sizes
};

struct Package {
    std::vector<std::string> files; // entry names of files (directory entries left out)
    std::string infoXml;            // the "info.xml" entry, when there is one
    bool hasInfoXml = false;
    std::uint64_t unpackedBytes = 0;
};

struct Result {
    bool ok = false;
    std::string message;
};

// Empty when the entry name is safe to unpack below a folder, else why it is not: absolute
// names, drive letters, backslashes, empty, "." or ".." segments, control characters and
// names that are not UTF-8 are refused.
std::string entryNameProblem(const std::string &name);

// Opens the zip held in memory and checks every entry. Nothing is written.
Result inspect(const std::string &zipBytes, const Limits &limits, Package &out);

// The "projectID" of the manifest's "project" element; false when the manifest does not parse.
bool manifestProjectId(const std::string &xml, std::string &projectId);

// Replaces the whole site by the package's files.
Result applyFull(const std::filesystem::path &zipFile, const std::filesystem::path &siteDir,
                 const Limits &limits);

// Removes the deleted pages (their HTML and their folders under files/ and images/), then
// writes the package's files over the site. The site is changed only when all of it worked.
Result applyPatch(const std::filesystem::path &zipFile, const std::filesystem::path &siteDir,
                  const std::vector<std::string> &deletedPages, const Limits &limits);

// The file of the site that a list of decoded URL segments names, or empty when none.
std::filesystem::path resolveInSite(const std::filesystem::path &siteDir,
                                    const std::vector<std::string> &segments);

} // namespace Packages
