#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace kobarun {

// Builds a standard ZIP archive (Deflate, UTF-8 names), in memory or straight into a file.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Entries keep the order in which they are added. `level` 1..9, 0 for Deflate's default.
    void add(const QString& name, std::string bytes, int level = 0);
    // An entry with the content of `file`, read only when the archive is written.
    void addFile(const QString& name, const QString& file, int level = 0);
    // The archive's bytes. Raises Error when the archive cannot be built.
    std::string finish();
    // Writes the archive to `path` (replacing it) without holding it in memory: an archive of gigabytes.
    // Raises Error when it cannot be written or an entry's file cannot be read.
    void writeTo(const QString& path);

private:
    struct Entry {
        QString name;
        std::unique_ptr<std::string> bytes;  // or the content of `file`
        QString file;
        int level = 0;
    };
    void addEntries(struct zip* archive);
    // Adds the entries and closes `archive` (which writes it), or discards it and raises.
    void writeEntries(struct zip* archive);
    std::vector<Entry> entries_;
    bool done_ = false;
};

// Reads a ZIP archive held in memory or read from its file as needed. Sizes are checked before anything is
// inflated, so an entry that claims more than it can hold never gets its memory.
class ZipReader {
public:
    struct Entry {
        std::uint64_t index = 0;
        QString name;
        std::uint64_t size = 0;            // declared uncompressed size
        std::uint64_t compressedSize = 0;  // bytes in the archive
        bool isFolder = false;
    };

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // None when the bytes are not a readable ZIP archive (not a ZIP, truncated, inconsistent).
    static std::unique_ptr<ZipReader> open(std::string bytes);
    // The same, reading the file piece by piece (an archive may be larger than the memory); raises
    // FileError when the file cannot be opened.
    static std::unique_ptr<ZipReader> openFile(const QString& path);

    const std::vector<Entry>& entries() const { return entries_; }
    // The last file entry (not folder) of that name.
    const Entry* find(const QString& name) const;

    // The entry's content, or none when its declared size is above `limit`, is more than its compressed
    // bytes could inflate to, or when inflating fails or yields another size or a wrong checksum.
    std::optional<std::string> read(const Entry& entry, std::uint64_t limit) const;

private:
    ZipReader() = default;
    static std::unique_ptr<ZipReader> fromSource(std::unique_ptr<ZipReader> reader,
                                                 struct zip_source* source);
    std::string bytes_;
    struct zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> byName_;
};

}  // namespace kobarun
