#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_source;

namespace kobarun {

class ZipReader;

// Raw Deflate as ZIP entries hold it, made with a fast setting: a run-length match search, which costs a
// fraction of the default level's and packs base64 text and JPEG data as well (they have few long matches).
// With `last` false the data ends on a byte boundary without closing the stream, so that the Deflate of the
// bytes that follow can be appended to it.
std::string deflateRaw(std::string_view bytes, bool last = true);
// CRC-32 (as ZIP entries carry it) of `bytes`, continuing from `crc`.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t crc = 0);

// deflateRaw of a long stream handed over piece by piece: it is cut into blocks that are compressed side by
// side on worker threads (the machine's cores), and their output goes to `out` in order, on the caller's
// thread. Counts the CRC-32 and the size of what goes in.
class Deflater {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit Deflater(Sink out, int threads = 2);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void add(std::string_view bytes);
    // Ends the stream; nothing may be added afterwards.
    void finish();
    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }

private:
    struct Block;
    void submit(bool last);
    void drain(std::size_t keep);
    Sink out_;
    std::size_t threads_;
    std::string buffer_;
    std::deque<std::unique_ptr<Block>> running_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    bool finished_ = false;
};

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
    // An entry whose content is already compressed: `compressedSize` bytes of raw Deflate at `offset` in
    // `file` (as deflateRaw makes them), which inflate to `size` bytes with CRC-32 `crc`. Copied as they are.
    void addDeflated(const QString& name, const QString& file, std::uint64_t offset, std::uint64_t compressedSize,
                     std::uint64_t size, std::uint32_t crc);
    // An entry copied from another archive with its compressed data as it is there, CRC included: check its
    // content first (ZipReader::read checks the CRC). `from` must stay open until the archive is written.
    void addCopy(const QString& name, const ZipReader& from, std::uint64_t index);
    // Told the share of the archive written (0 to 1) while writeTo works.
    void setProgress(std::function<void(double)> progress) { progress_ = std::move(progress); }
    // Asked while the archive is written; true stops the writing (it then fails).
    void setCancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }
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
        // Compressed already: at `offset` in `file`, or entry `index` of `from`.
        bool deflated = false;
        std::uint64_t offset = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        const ZipReader* from = nullptr;
        std::uint64_t index = 0;
    };
    struct zip_source* sourceFor(struct zip* archive, const Entry& e);
    void addEntries(struct zip* archive);
    // Adds the entries and closes `archive` (which writes it), or discards it and raises.
    void writeEntries(struct zip* archive);
    std::vector<Entry> entries_;
    std::function<void(double)> progress_;
    std::function<bool()> cancel_;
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
        std::uint32_t crc = 0;             // declared CRC-32 of the content
        std::uint16_t method = 0;          // compression method (8: Deflate)
        bool encrypted = false;
        bool isFolder = false;
    };

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // None when the bytes are not a readable ZIP archive (not a ZIP, truncated, inconsistent).
    static std::unique_ptr<ZipReader> open(std::string bytes);
    // The same, reading the file piece by piece (an archive may be larger than the memory); raises
    // FileError when the file cannot be opened. With `checkLocalHeaders` false only the central directory is
    // read: one read at the end of the file instead of one per entry (an archive of thousands of photos on a
    // slow drive); an entry's own header is still checked when it is read.
    static std::unique_ptr<ZipReader> openFile(const QString& path, bool checkLocalHeaders = true);

    const std::vector<Entry>& entries() const { return entries_; }
    // The last file entry (not folder) of that name.
    const Entry* find(const QString& name) const;

    // The entry's content, or none when its declared size is above `limit`, is more than its compressed
    // bytes could inflate to, or when inflating fails or yields another size or a wrong checksum.
    std::optional<std::string> read(const Entry& entry, std::uint64_t limit) const;
    // The entry's content handed to `sink` piece by piece (for entries too large to hold); false when
    // inflating fails or yields another size or a wrong checksum.
    bool readStreamed(const Entry& entry, const std::function<void(std::string_view)>& sink) const;

private:
    friend class ZipWriter;
    ZipReader() = default;
    static std::unique_ptr<ZipReader> fromSource(std::unique_ptr<ZipReader> reader, struct zip_source* source,
                                                 bool checkLocalHeaders = true);
    std::string bytes_;
    struct zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> byName_;
};

}  // namespace kobarun
