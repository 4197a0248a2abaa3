#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QFile;

namespace kobarun::fileio {

// Every file operation that changes the disk goes through here, so that tests can make any step fail.
enum class Op { write, flush, rename, copy, makeDirs, remove, read };

// Called before each operation with the operation and its (first) path; throwing FileError makes it fail.
using FaultInjector = std::function<void(Op op, const QString& path)>;
void setFaultInjectorForTesting(FaultInjector injector);  // empty function removes it

// Windows refuses to rename a file over one that is open, or to remove such a file, and to rename a file that
// is open without sharing for deletion. With these rules on, the operations here follow them on
// every platform for the files opened through here (each opened as the Windows branch opens it), so that
// code developed elsewhere meets them too. On when the environment variable KOBARUN_WINDOWS_FILE_RULES is
// "1" (read once; child processes inherit it); tests may set them.
bool windowsFileRules();
void setWindowsFileRulesForTesting(std::optional<bool> on);  // none: as the environment says

// All raise FileError with a Japanese message naming the file.
std::string readFile(const QString& path);
// The file opened for reading piece by piece (for files too large to hold in memory).
std::unique_ptr<QFile> openForReading(const QString& path);
// Writes (replacing) the bytes; with `durable` the data is flushed to the disk before the file is closed.
void writeFile(const QString& path, std::string_view bytes, bool durable = true);
// Writes (replacing) what `produce` hands to its sink, piece by piece, without building it in memory
// first; durable as writeFile.
using ByteSink = std::function<void(std::string_view)>;
void writeFileStreamed(const QString& path, const std::function<void(const ByteSink&)>& produce, bool durable = true);
namespace detail {

// One file open through here, known to the file rules while it lives (when they are on). Made before the
// file is opened: it raises FileError, naming `what` failed, when the rules refuse the opening.
class OpenMark {
public:
    enum : unsigned { read = 1, write = 2, remove = 4 };  // access, and what others may do (sharing)
    OpenMark() = default;
    OpenMark(const QString& path, unsigned access, unsigned sharing, const QString& what);
    ~OpenMark() { release(); }
    OpenMark(OpenMark&& o) noexcept : id_(o.id_) { o.id_ = 0; }
    OpenMark& operator=(OpenMark&& o) noexcept;
    OpenMark(const OpenMark&) = delete;
    OpenMark& operator=(const OpenMark&) = delete;
    void release();

private:
    std::uint64_t id_ = 0;
};

}  // namespace detail

// A file written piece by piece by one caller over time (it may be handed to another thread once made):
// created, replacing any file of that name, when constructed; `finish` closes it. One destroyed unfinished
// is closed as it stands, and its caller removes it.
class FileWriter {
public:
    explicit FileWriter(const QString& path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(std::string_view bytes);
    // With `durable` the data is flushed to the disk before the file is closed.
    void finish(bool durable);
    std::uint64_t size() const { return size_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    detail::OpenMark mark_;
    std::unique_ptr<QFile> file_;
    std::uint64_t size_ = 0;
};
// Copies a file of any size piece by piece into `to` (replacing it), flushed; `keepGoing` is asked between
// pieces and stops the copy with an Error when it says no.
void copyFileStreamed(const QString& from, const QString& to, const std::function<bool()>& keepGoing = {});
// Writes the bytes under `path` + `temporarySuffix`, flushed, and renames that over `path`: the file is
// either its old self or complete, never cut short, whenever the program or the disk fails. The temporary
// file is removed when a step fails.
void writeFileAtomically(const QString& path, std::string_view bytes,
                         const QString& temporarySuffix = QStringLiteral(".part"));
// The same for a file that a library writes itself given its path (an archive written straight to disk):
// `write` makes the temporary file, which is then flushed and renamed over `path`, and removed when a step
// fails. The library's own writing counts as one write step for the fault seam.
void writeFileAtomicallyWith(const QString& path, const std::function<void(const QString& temporary)>& write,
                             const QString& temporarySuffix = QStringLiteral(".part"));
// Appends the bytes at the end of the file (made when missing); with `durable` they are on the disk when it
// returns (and a new file's folder entry too). A failure may leave part of the bytes at the end.
void appendFile(const QString& path, std::string_view bytes, bool durable = true);
// Cuts the file to `size` bytes and flushes it to the disk.
void truncateFile(const QString& path, std::int64_t size);
// Renames, replacing an existing target file; durable (the folder entry is flushed on POSIX).
void renameReplace(const QString& from, const QString& to);
// Renames a file unless a file or folder named `to` exists, in one step (no other writer can slip in between):
// false then, and nothing changed. Durable as renameReplace.
bool renameIfFree(const QString& from, const QString& to);
// Renames a folder (the target must not exist).
void renameFolder(const QString& from, const QString& to);
// Copies a file; never replaces an existing target unless `overwrite`. The copy is written under a
// temporary name and renamed into place, so an interrupted copy never leaves a partial target.
void copyFile(const QString& from, const QString& to, bool overwrite = false);
void makeDirs(const QString& path);
void removeFile(const QString& path);  // no error when it does not exist
void removeTree(const QString& path);  // no error when it does not exist
bool exists(const QString& path);
bool isFile(const QString& path);
bool isDir(const QString& path);
std::int64_t fileSize(const QString& path);  // -1 when it cannot be read
// Absolute paths of the files (not folders) directly in `folder`; empty when it cannot be listed.
QStringList listFiles(const QString& folder);

// A file read at any offset (the data file, whose package contents are read where they stand), opened once
// for reads from any thread. On Windows it is opened shared for reading and deletion, so that a new file
// opened this way can be renamed into place while it is read; like any open file it must be closed before
// another file may replace it. Every read goes through the fault seam (Op::read).
class ReadOnlyFile {
public:
    // Raises FileError.
    static std::shared_ptr<ReadOnlyFile> open(const QString& path);
    // Opened by its first read, which raises FileError when it cannot be opened or has not `size` bytes.
    static std::shared_ptr<ReadOnlyFile> openLater(const QString& path, std::uint64_t size);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    QString path() const;
    std::uint64_t size() const { return size_; }
    // `length` bytes at `offset` into `out`; raises FileError when they cannot all be read. False, reading
    // nothing, once the file was closed.
    bool read(std::uint64_t offset, std::size_t length, char* out) const;
    // Closes the file for good, once the reads under way are done.
    void close() const;
    // The file was renamed to `path` (the open handle follows it).
    void renamed(const QString& path) const;

private:
    struct State;
    ReadOnlyFile(const QString& path, std::uint64_t size);
    void openHandle() const;  // with the state held alone

    std::uint64_t size_ = 0;
    std::unique_ptr<State> state_;
};

}  // namespace kobarun::fileio
