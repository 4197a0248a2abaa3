/*
 * Wraps file reading, writing, renaming, removal and listing so that each failure throws a
 * FileError naming the operation, the native path and the system's reason. Most operations first
 * pass through check, so a test's fault injector can make them fail before the disk is touched.
 * When KOBARUN_WINDOWS_FILE_RULES is "1", every open made here registers an OpenMark in one shared
 * table, and later opens, renames and removals are refused where Windows would refuse them.
 * Durable writes flush data to the disk, and on POSIX also the folder entry; atomic writes go to a
 * temporary file that then replaces the target. ReadOnlyFile gives positional reads under a shared
 * lock and can defer opening until its first read.
 */
#include "core/storage/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/model/error_text.h"
#include "core/model/errors.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace kobarun::fileio {

namespace {

// Function-local static, so it exists on first use whatever the static initialization order; it
// stays empty until setFaultInjectorForTesting stores one.
FaultInjector& injector() {
    static FaultInjector i;
    return i;
}

// A backup reads photos on a worker while its own thread writes: the injector sees one call at a time.
std::mutex& injectorMutex() {
    static std::mutex m;
    return m;
}

// Whatever the injector throws leaves the calling operation before it acts. The non-recursive
// mutex is held during the call, so an injector that itself reached check would deadlock.
void check(Op op, const QString& path) {
    const std::lock_guard<std::mutex> lock(injectorMutex());
    if (injector()) injector()(op, path);
}

QString systemReason() { return lastSystemErrorText(); }

// The result reads as "what: native path (reason)". Callers that close a handle first restore
// errno or the last Windows error, so the reason still describes the call that failed.
[[noreturn]] void fail(const QString& what, const QString& path) {
    throw FileError(QStringLiteral("%1: %2 (%3)").arg(what, QDir::toNativeSeparators(path), systemReason()));
}

// ---- Windows file rules ----------------------------------------------------------------------------------

using detail::OpenMark;

// windowsFileRules replaces -1 with the environment's answer once. setWindowsFileRulesForTesting
// can force 0 or 1, or put -1 back so the variable is read again.
std::atomic<int>& rulesSetting() {  // -1: not read yet, 0 off, 1 on
    static std::atomic<int> setting{-1};
    return setting;
}

// The files open through here while the rules are on, as Windows sees them: by path (letter case does not
// count there), with what each handle does and lets others do.
struct OpenFile {
    // Key in ruleKey form; access and sharing hold OpenMark bits.
    QString key;
    unsigned access = 0;
    unsigned sharing = 0;
};

// Entries are keyed by a per-mark id so several marks on one path can coexist. next starts at 1
// because id 0 marks an OpenMark that holds no entry.
struct OpenFiles {
    std::mutex mutex;
    std::map<std::uint64_t, OpenFile> files;
    std::uint64_t next = 1;
};

OpenFiles& openFiles() {
    static OpenFiles o;
    return o;
}

// The path is made absolute, cleaned and case-folded, so "/x/Dir/../a.JPG" and "/x/a.jpg" give the
// same key, "/x/a.jpg".
QString ruleKey(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toCaseFolded(); }

// Same shape as fail, but the reason is a fixed in-use text, since no system call failed.
[[noreturn]] void refuse(const QString& what, const QString& path) {
    throw FileError(QStringLiteral("%1: %2 (他の処理が使用中です)").arg(what, QDir::toNativeSeparators(path)));
}

// The separator check keeps "/a/photos/x" from counting as inside "/a/photo". Equal keys do not
// count either, because the key must be longer.
bool inFolder(const QString& key, const QString& folderKey) {
    return key.size() > folderKey.size() && key.startsWith(folderKey) && key[folderKey.size()] == QLatin1Char('/');
}

// A removal of `path` (with `folder` a folder and everything in it) as Windows allows it: nothing there may
// be open.
void requireUnused(const QString& path, bool folder, const QString& what) {
    // Rules off, the default when the variable is unset: removals are not checked.
    if (!windowsFileRules()) return;
    const QString key = ruleKey(path);
    OpenFiles& o = openFiles();
    const std::lock_guard<std::mutex> lock(o.mutex);
    // One open handle on the path, or under it for a folder, is enough to refuse; sharing bits are
    // not consulted.
    for (const auto& [id, f] : o.files)
        if (f.key == key || (folder && inFolder(f.key, key))) refuse(what, path);
}

// A rename: the path replaced may not be open, the file renamed may be open only by handles that
// share deletion, and nothing in a folder renamed may be open.
void requireRenamable(const QString& from, const QString& to, bool folder, const QString& what) {
    if (!windowsFileRules()) return;
    const QString fromKey = ruleKey(from);
    const QString toKey = ruleKey(to);
    OpenFiles& o = openFiles();
    const std::lock_guard<std::mutex> lock(o.mutex);
    // Each entry is tested three ways: open on the target refuses; open inside a renamed folder
    // refuses; open on the source without remove sharing refuses. A readFile mark (sharing
    // read|write) blocks a rename, but a ReadOnlyFile mark (sharing read|remove) does not.
    for (const auto& [id, f] : o.files) {
        if (f.key == toKey || (folder && inFolder(f.key, fromKey))) refuse(what, from);
        if (f.key == fromKey && !(f.sharing & OpenMark::remove)) refuse(what, from);
    }
}

// After a rename: the handles open on the file now name it by its new path.
void followRename(const QString& from, const QString& to) {
    // Runs only after the system rename succeeded, so later removals of the new path still see
    // handles that stayed open. Only exact keys move; renameFolder never calls it, and its check
    // leaves nothing open inside.
    if (!windowsFileRules()) return;
    const QString fromKey = ruleKey(from);
    const QString toKey = ruleKey(to);
    OpenFiles& o = openFiles();
    const std::lock_guard<std::mutex> lock(o.mutex);
    for (auto& [id, f] : o.files)
        if (f.key == fromKey) f.key = toKey;
}

}  // namespace

// Only the exact value "1" turns the rules on. compare_exchange_strong stores the result only if
// the setting is still -1, so a value stored meanwhile by another call or the testing setter wins,
// and the reload returns the winner.
bool windowsFileRules() {
    int on = rulesSetting().load();
    if (on < 0) {
        const char* value = std::getenv("KOBARUN_WINDOWS_FILE_RULES");
        on = value && std::string_view(value) == "1" ? 1 : 0;
        int unread = -1;
        rulesSetting().compare_exchange_strong(unread, on);
        on = rulesSetting().load();
    }
    return on == 1;
}

// nullopt puts the setting back to unread.
void setWindowsFileRulesForTesting(std::optional<bool> on) { rulesSetting() = on ? int(*on) : -1; }

namespace detail {

// With the rules off nothing is registered and release has nothing to erase.
OpenMark::OpenMark(const QString& path, unsigned access, unsigned sharing, const QString& what) {
    if (!windowsFileRules()) return;
    OpenFile file{ruleKey(path), access, sharing};
    OpenFiles& o = openFiles();
    const std::lock_guard<std::mutex> lock(o.mutex);
    // Two handles on one key conflict when either wants access the other does not share. writeFile
    // (write, sharing 0) against an open readFile (read, sharing read|write): the reader's read &
    // ~0 is nonzero, so it is refused. The refusal throws before registering.
    for (const auto& [id, other] : o.files) {
        if (other.key != file.key) continue;
        // Each handle must allow what the other does.
        if ((access & ~other.sharing) || (other.access & ~sharing)) refuse(what, path);
    }
    // A fresh id for each mark keeps erase in release from removing another mark on the same path.
    id_ = o.next++;
    o.files.emplace(id_, std::move(file));
}

// The entry this object held is released first. The source is left at 0, so only one object ever
// erases the moved entry.
OpenMark& OpenMark::operator=(OpenMark&& o) noexcept {
    if (this != &o) {
        release();
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

// Idempotent; a mark released, moved from or made with the rules off has id 0.
void OpenMark::release() {
    if (id_ == 0) return;
    OpenFiles& o = openFiles();
    const std::lock_guard<std::mutex> lock(o.mutex);
    o.files.erase(id_);
    id_ = 0;
}

}  // namespace detail

namespace {

#ifndef _WIN32
// Writes all of `bytes` to `fd`, flushes them to the disk when `durable` (fdatasync when `dataOnly`: the file's
// size is all of its metadata a reader needs), and closes it; `message` names a failure of the writing.
void writeAllAndClose(int fd, std::string_view bytes, bool durable, bool dataOnly, const QString& path,
                      const QString& message) {
    // Writes go in pieces of at most 1 GiB (1 << 30); EINTR is retried. A zero-byte write counts
    // as failure so the loop cannot spin. On every failure path the descriptor is closed exactly
    // once, with errno saved around close.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            fail(message, path);
        }
        done += std::size_t(n);
    }
    // An injected flush failure still closes the descriptor before it propagates.
    if (durable) {
        try {
            check(Op::flush, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if ((dataOnly ? ::fdatasync(fd) : ::fsync(fd)) != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
        }
    }
    // A failing close is reported too, since close can return an error for data written earlier.
    if (::close(fd) != 0) fail(message, path);
}

// Best effort: a folder that cannot be opened or synced is skipped silently. Syncing the folder is
// what makes a created or renamed entry survive a power loss.
void fsyncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

void setFaultInjectorForTesting(FaultInjector i) {
    const std::lock_guard<std::mutex> lock(injectorMutex());
    injector() = std::move(i);
}

// The mark shares read and write, so FileWriter's marks can coexist with it but writeFile's
// cannot. QFile f is declared after mark, so the file closes before the mark is released.
std::string readFile(const QString& path) {
    check(Op::read, path);
    const OpenMark mark(path, OpenMark::read, OpenMark::read | OpenMark::write,
                        QStringLiteral("ファイルを読み込めません"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail(QStringLiteral("ファイルを読み込めません"), path);
    std::string out;
    const qint64 size = f.size();
    if (size > 0) {
        out.resize(std::size_t(size));
        qint64 done = 0;
        // Reads until the size found at open; a short total fails instead of returning truncated
        // data.
        while (done < size) {
            const qint64 n = f.read(out.data() + done, size - done);
            if (n <= 0) break;
            done += n;
        }
        if (done != size) fail(QStringLiteral("ファイルを読み込めません"), path);
    } else {
        // Files whose size is not known in advance.
        const QByteArray all = f.readAll();
        out.assign(all.constData(), std::size_t(all.size()));
    }
    return out;
}

namespace {

// A file opened with QFile (which shares reading and writing on Windows), known to the rules until closed.
class MarkedFile : public QFile {
public:
    // The mark is taken by value and moved in, so the file alone decides when the path is
    // released.
    MarkedFile(const QString& path, OpenMark mark) : QFile(path), mark_(std::move(mark)) {}
    // The destructor body closes the file before mark_ is destroyed, so the handle goes before its
    // registration.
    ~MarkedFile() override { QFile::close(); }
    // An explicit close frees the path for renames and removals at once, without waiting for
    // destruction.
    void close() override {
        QFile::close();
        mark_.release();
    }

private:
    OpenMark mark_;
};

}  // namespace

// If open fails, the unique_ptr destroys the MarkedFile while fail unwinds, and that releases the
// mark.
std::unique_ptr<QFile> openForReading(const QString& path) {
    check(Op::read, path);
    auto f = std::make_unique<MarkedFile>(path, OpenMark(path, OpenMark::read, OpenMark::read | OpenMark::write,
                                                         QStringLiteral("ファイルを読み込めません")));
    if (!f->open(QIODevice::ReadOnly)) fail(QStringLiteral("ファイルを読み込めません"), path);
    return f;
}

// Sharing 0 in the mark, like share mode 0 in CreateFileW, refuses this write when any marked
// handle is open on the path, and refuses other opens while it runs. Existing content is replaced
// (CREATE_ALWAYS, O_TRUNC). durable flushes the file but not its folder entry.
void writeFile(const QString& path, std::string_view bytes, bool durable) {
    check(Op::write, path);
    const OpenMark mark(path, OpenMark::write, 0, QStringLiteral("ファイルを書き込めません"));
#ifdef _WIN32
    const std::wstring wpath = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(QStringLiteral("ファイルを書き込めません"), path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            CloseHandle(h);
            fail(QStringLiteral("ファイルを書き込めません"), path);
        }
        done += written;
    }
    if (durable) {
        check(Op::flush, path);
        if (!FlushFileBuffers(h)) {
            CloseHandle(h);
            fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
        }
    }
    CloseHandle(h);
#else
    const QByteArray native = QFile::encodeName(path);
    // New files get mode 0644 before the umask.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(QStringLiteral("ファイルを書き込めません"), path);
    writeAllAndClose(fd, bytes, durable, false, path, QStringLiteral("ファイルを書き込めません"));
#endif
}

namespace {

// Flushes an open file's data to the disk.
bool syncToDisk(QFile& f) {
#ifdef _WIN32
    // _get_osfhandle turns the C runtime descriptor from QFile::handle into the Windows HANDLE.
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f.handle())));
#else
    return ::fsync(f.handle()) == 0;
#endif
}

}  // namespace

// The mark shares read and write, so readers from readFile may run alongside the writer. If open
// throws, the already-built mark_ member is destroyed and its entry released.
FileWriter::FileWriter(const QString& path) : path_(path) {
    check(Op::write, path);
    mark_ =
        OpenMark(path, OpenMark::write, OpenMark::read | OpenMark::write, QStringLiteral("ファイルを書き込めません"));
    file_ = std::make_unique<QFile>(path);
    // Unbuffered passes each write straight to the system, so failures show in write rather than
    // at close.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(QStringLiteral("ファイルを書き込めません"), path);
}

FileWriter::~FileWriter() = default;

// finish closes the file, so a write after it is a programming error, not a file error.
void FileWriter::write(std::string_view bytes) {
    if (!file_->isOpen()) throw std::logic_error("FileWriter used after finish");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const qint64 n =
            file_->write(bytes.data() + done, qint64(std::min<std::size_t>(bytes.size() - done, 1u << 30)));
        if (n <= 0) fail(QStringLiteral("ファイルを書き込めません"), path_);
        done += std::size_t(n);
    }
    // Counts bytes accepted, not bytes flushed to the disk.
    size_ += bytes.size();
}

// The sync must come before close, since it needs the open descriptor. Errors are checked after
// close because close can report them too.
void FileWriter::finish(bool durable) {
    if (durable) {
        check(Op::flush, path_);
        if (!syncToDisk(*file_)) fail(QStringLiteral("ファイルをディスクへ書き出せません"), path_);
    }
    file_->close();
    if (file_->error() != QFileDevice::NoError) fail(QStringLiteral("ファイルを書き込めません"), path_);
}

// Source and target are each marked for the whole copy; target is declared later, so it closes
// first.
void copyFileStreamed(const QString& from, const QString& to, const std::function<bool()>& keepGoing) {
    check(Op::copy, from);
    const std::unique_ptr<QFile> source = openForReading(from);
    FileWriter target(to);
    // A 4 MiB buffer (4 << 20), reused for every chunk.
    std::string buffer(std::size_t(4) << 20, '\0');
    for (;;) {
        // keepGoing is asked before every chunk. Stopping throws Error and leaves the target with
        // the chunks written so far.
        if (keepGoing && !keepGoing()) throw Error(QStringLiteral("コピーを中断しました"));
        const qint64 n = source->read(buffer.data(), qint64(buffer.size()));
        if (n < 0) fail(QStringLiteral("ファイルを読み込めません"), from);
        if (n == 0) break;
        target.write(std::string_view(buffer.data(), std::size_t(n)));
    }
    // A finished copy is always flushed to the disk.
    target.finish(true);
}

void writeFileStreamed(const QString& path, const std::function<void(const ByteSink&)>& produce, bool durable) {
    FileWriter f(path);
    // The producer is not stopped half-way (it may be C code): a failed write is raised once it is done.
    std::exception_ptr failed;
    // After the first failure, later pieces are dropped without writing; finish is skipped, so
    // nothing is flushed.
    produce([&](std::string_view piece) {
        if (failed) return;
        try {
            f.write(piece);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    if (failed) std::rethrow_exception(failed);
    f.finish(durable);
}

// The mark shares only reading: readers may look on, another writer may not.
void appendFile(const QString& path, std::string_view bytes, bool durable) {
    check(Op::write, path);
    const OpenMark mark(path, OpenMark::write, OpenMark::read, QStringLiteral("ファイルに追記できません"));
    // Taken before opening, because the open itself creates the file.
    const bool created = !exists(path);
#ifdef _WIN32
    const std::wstring wpath = QDir::toNativeSeparators(path).toStdWString();
    // With FILE_APPEND_DATA and no write access otherwise, every write lands at the end of the
    // file.
    HANDLE h = CreateFileW(wpath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(QStringLiteral("ファイルに追記できません"), path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            CloseHandle(h);
            fail(QStringLiteral("ファイルに追記できません"), path);
        }
        done += written;
    }
    if (durable) {
        try {
            check(Op::flush, path);
        } catch (...) {
            CloseHandle(h);
            throw;
        }
        if (!FlushFileBuffers(h)) {
            CloseHandle(h);
            fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
        }
    }
    CloseHandle(h);
    (void)created;
#else
    const QByteArray native = QFile::encodeName(path);
    // O_APPEND places each write at the current end, even if another process appended meanwhile.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) fail(QStringLiteral("ファイルに追記できません"), path);
    writeAllAndClose(fd, bytes, durable, true, path, QStringLiteral("ファイルに追記できません"));
    // A new file is found again after a power loss only when its folder entry is on the disk too.
    if (durable && created) fsyncFolderOf(path);
#endif
}

// Shrinks or extends the file to size and always pushes the result to the disk; it takes no
// durable flag.
void truncateFile(const QString& path, std::int64_t size) {
    check(Op::write, path);
    const OpenMark mark(path, OpenMark::read | OpenMark::write, OpenMark::read | OpenMark::write,
                        QStringLiteral("ファイルを書き込めません"));
    QFile f(path);
    // resize needs the file open, and ReadWrite matches the read and write access the mark claims.
    if (!f.open(QIODevice::ReadWrite) || !f.resize(size)) fail(QStringLiteral("ファイルを書き込めません"), path);
    check(Op::flush, path);
    if (!f.flush()) fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
#ifndef _WIN32
    // QFile::flush only empties Qt's buffer; fdatasync carries the new length and data to the
    // disk.
    if (::fdatasync(f.handle()) != 0) fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
#else
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f.handle()))))
        fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
#endif
}

// Replaces any existing target in one step. Failures name the source path.
void renameReplace(const QString& from, const QString& to) {
    check(Op::rename, from);
    requireRenamable(from, to, false, QStringLiteral("ファイル名を変更できません"));
#ifdef _WIN32
    const std::wstring wfrom = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring wto = QDir::toNativeSeparators(to).toStdWString();
    if (!MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(QStringLiteral("ファイル名を変更できません"), from);
#else
    // POSIX rename replaces the target atomically; the folder sync then makes the new name
    // durable.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("ファイル名を変更できません"), from);
    fsyncFolderOf(to);
#endif
    // Reached only when the rename succeeded.
    followRename(from, to);
}

// True when the file was moved; false when the target already exists, in which case nothing is
// replaced. Other failures throw.
bool renameIfFree(const QString& from, const QString& to) {
    check(Op::rename, from);
#ifdef _WIN32
    const std::wstring wfrom = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring wto = QDir::toNativeSeparators(to).toStdWString();
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    fail(QStringLiteral("ファイル名を変更できません"), from);
#else
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // Where the headers do not define RENAME_NOREPLACE, the hard-link step below is the first
    // attempt.
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) {
        fsyncFolderOf(to);
        return true;
    }
    if (errno == EEXIST) return false;
    // EINVAL, ENOSYS or ENOTSUP mean this rename is unsupported there, so the next method is
    // tried; any other error throws.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        fail(QStringLiteral("ファイル名を変更できません"), from);
#endif
    // A file system without that rename: a hard link fails on an existing name just as well.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        fsyncFolderOf(to);
        return true;
    }
    // Any link failure other than EEXIST, such as missing link support, falls through to the
    // checked rename.
    if (errno == EEXIST) return false;
    // Nor links (FAT on a USB drive): the name is checked just before the rename.
    if (exists(to)) return false;
    // The plain rename would replace a target that appeared after the check above.
    if (::rename(f.constData(), t.constData()) != 0) fail(QStringLiteral("ファイル名を変更できません"), from);
    fsyncFolderOf(to);
    return true;
#endif
}

// Never replaces anything: an existing target is refused before the system call.
void renameFolder(const QString& from, const QString& to) {
    check(Op::rename, from);
    requireRenamable(from, to, true, QStringLiteral("フォルダ名を変更できません"));
    // errno is set before fail so that a reason taken from errno describes the existing target.
    if (exists(to)) {
        errno = EEXIST;
        fail(QStringLiteral("フォルダ名を変更できません"), from);
    }
#ifdef _WIN32
    const std::wstring wfrom = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring wto = QDir::toNativeSeparators(to).toStdWString();
    if (!MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH))
        fail(QStringLiteral("フォルダ名を変更できません"), from);
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("フォルダ名を変更できません"), from);
    fsyncFolderOf(to);
#endif
}

// The temporary is path plus temporarySuffix, in the same folder, so the final rename stays on one
// file system. For example, "a.json" with ".tmp" gives "a.json.tmp".
void writeFileAtomically(const QString& path, std::string_view bytes, const QString& temporarySuffix) {
    const QString temporary = path + temporarySuffix;
    try {
        // The data reaches the disk before the rename, so path never names a file with incomplete
        // content.
        writeFile(temporary, bytes, true);
        renameReplace(temporary, path);
    } catch (...) {
        // The first failure is the one to report.
        QFile::remove(temporary);
        // Removing the temporary cannot hide the first exception, which is the one rethrown.
        throw;
    }
}

namespace {

// Opens the existing file only to flush it. The mark claims write sharing read, matching the
// Windows share mode.
void flushFile(const QString& path) {
    check(Op::flush, path);
    const OpenMark mark(path, OpenMark::write, OpenMark::read, QStringLiteral("ファイルをディスクへ書き出せません"));
#ifdef _WIN32
    const std::wstring wpath = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
    const bool ok = FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok) fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
#else
    // No O_CREAT: a missing file fails here instead of being created empty.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail(QStringLiteral("ファイルをディスクへ書き出せません"), path);
    }
    ::close(fd);
#endif
}

}  // namespace

// The callback writes the temporary path itself. The result must then be a regular file, which is
// flushed and renamed over path.
void writeFileAtomicallyWith(const QString& path, const std::function<void(const QString&)>& write,
                             const QString& temporarySuffix) {
    const QString temporary = path + temporarySuffix;
    try {
        // An injected fault hits the temporary path, before the callback runs.
        check(Op::write, temporary);
        write(temporary);
        // A callback that returns without creating the file counts as a write failure.
        if (!QFileInfo(temporary).isFile()) fail(QStringLiteral("ファイルを書き込めません"), temporary);
        flushFile(temporary);
        renameReplace(temporary, path);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

// The whole source is held in memory, then written atomically, so a failed copy leaves any
// existing target untouched.
void copyFile(const QString& from, const QString& to, bool overwrite) {
    check(Op::copy, from);
    if (!overwrite && exists(to)) {
        errno = EEXIST;
        fail(QStringLiteral("コピー先が既にあります"), to);
    }
    // Uses writeFileAtomically's default temporary suffix.
    writeFileAtomically(to, readFile(from));
}

// An existing folder returns at once; mkpath creates every missing parent.
void makeDirs(const QString& path) {
    check(Op::makeDirs, path);
    if (QFileInfo(path).isDir()) return;
    if (!QDir().mkpath(path)) fail(QStringLiteral("フォルダを作成できません"), path);
}

// Removing a missing path is not an error.
void removeFile(const QString& path) {
    check(Op::remove, path);
    requireUnused(path, false, QStringLiteral("ファイルを削除できません"));
    QFileInfo info(path);
    // The symlink test keeps a dangling link, which does not exist as far as QFileInfo::exists can
    // tell, on the removal path.
    if (!info.exists() && !info.isSymLink()) return;
    if (!QFile::remove(path)) fail(QStringLiteral("ファイルを削除できません"), path);
}

// The whole tree is checked against open marks before anything is deleted.
void removeTree(const QString& path) {
    check(Op::remove, path);
    requireUnused(path, true, QStringLiteral("フォルダを削除できません"));
    QFileInfo info(path);
    if (!info.exists()) return;
    // A symlink to a folder is removed as a link, not followed into.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively()) fail(QStringLiteral("フォルダを削除できません"), path);
    } else if (!QFile::remove(path)) {
        fail(QStringLiteral("ファイルを削除できません"), path);
    }
}

bool exists(const QString& path) { return QFileInfo::exists(path); }
bool isFile(const QString& path) { return QFileInfo(path).isFile(); }
bool isDir(const QString& path) { return QFileInfo(path).isDir(); }

// Returns absolute paths of regular entries only, hidden and system ones included, in no set
// order. Folders and "." and ".." are left out.
QStringList listFiles(const QString& folder) {
    QStringList out;
    // QDir::NoSort leaves the order to the file system.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    out.reserve(entries.size());
    for (const QFileInfo& info : entries) out.push_back(info.absoluteFilePath());
    return out;
}

// -1 covers both missing paths and folders, keeping it apart from an empty file's 0.
std::int64_t fileSize(const QString& path) {
    QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

// ---- Files read at any offset ---------------------------------------------------------------------------

namespace {

// Holds the platform handle and the size read right after opening; ReadOnlyFile keeps one per
// file.
struct NativeFile {
#ifdef _WIN32
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
    std::uint64_t size = 0;
};

// Opens `path` for reading, on Windows shared for reading and deletion: the file may be renamed meanwhile.
NativeFile openNative(const QString& path) {
    NativeFile n;
#ifdef _WIN32
    n.handle = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (n.handle == INVALID_HANDLE_VALUE) fail(QStringLiteral("ファイルを読み込めません"), path);
    LARGE_INTEGER length;
    if (!GetFileSizeEx(n.handle, &length)) {
        const DWORD saved = GetLastError();
        CloseHandle(n.handle);
        SetLastError(saved);
        fail(QStringLiteral("ファイルを読み込めません"), path);
    }
    n.size = std::uint64_t(length.QuadPart);
#else
    // POSIX has no share modes, so a rename or removal meanwhile leaves this descriptor reading
    // the same file.
    n.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (n.fd < 0) fail(QStringLiteral("ファイルを読み込めません"), path);
    struct stat st {};
    if (::fstat(n.fd, &st) != 0) {
        const int saved = errno;
        ::close(n.fd);
        errno = saved;
        fail(QStringLiteral("ファイルを読み込めません"), path);
    }
    n.size = std::uint64_t(st.st_size);
#endif
    return n;
}

void closeNative(NativeFile& n) {
#ifdef _WIN32
    if (n.handle != INVALID_HANDLE_VALUE) CloseHandle(n.handle);
    n.handle = INVALID_HANDLE_VALUE;
#else
    if (n.fd >= 0) ::close(n.fd);
    n.fd = -1;
#endif
}

// Reads all of `length` bytes at `offset`; false with the system's error when it cannot, or when the file
// ends first.
bool readNative(const NativeFile& n, std::uint64_t offset, std::size_t length, char* out, bool* cutShort) {
    std::size_t done = 0;
    while (done < length) {
        // Each call reads at most 1 GiB, within DWORD range on Windows.
        const std::size_t chunk = std::min<std::size_t>(length - done, std::size_t(1) << 30);
#ifdef _WIN32
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        // The 64-bit position splits into two 32-bit halves: offset 0x100000010 gives Offset 0x10
        // and OffsetHigh 1.
        at.Offset = DWORD(from & 0xffffffffu);
        at.OffsetHigh = DWORD(from >> 32);
        DWORD got = 0;
        if (!ReadFile(n.handle, out + done, DWORD(chunk), &got, &at)) return false;
        if (got == 0) {
            *cutShort = true;
            return false;
        }
        done += got;
#else
        // pread takes its own offset and does not move a shared position, so readers holding the
        // shared lock can use one descriptor at once.
        const ssize_t got = ::pread(n.fd, out + done, chunk, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            *cutShort = true;
            return false;
        }
        done += std::size_t(got);
#endif
    }
    return true;
}

}  // namespace

// Kept behind a unique_ptr, so the const methods can still lock and change it.
struct ReadOnlyFile::State {
    // Reads share it; opening, closing and renaming take it alone, so that no read uses a closed handle.
    std::shared_mutex mutex;
    QString path;
    NativeFile native;
    // opened means a live handle, and can flip back to false. closed never resets: once set, reads
    // return false.
    bool opened = false;
    bool closed = false;
    OpenMark mark;

    // Releasing the mark with the handle frees the path for removals. Callers hold the exclusive
    // lock, except the destructor, when no other user is left.
    void closeHandle() {
        if (!opened) return;
        closeNative(native);
        opened = false;
        mark.release();
    }
};

ReadOnlyFile::ReadOnlyFile(const QString& path, std::uint64_t size) : size_(size), state_(std::make_unique<State>()) {
    state_->path = path;
}

// The mark shares read and remove, like openNative's share mode, so the file may be renamed while
// open. It is taken before the handle, so a conflict refuses before anything opens.
std::shared_ptr<ReadOnlyFile> ReadOnlyFile::open(const QString& path) {
    check(Op::read, path);
    OpenMark mark(path, OpenMark::read, OpenMark::read | OpenMark::remove, QStringLiteral("ファイルを読み込めません"));
    const NativeFile native = openNative(path);
    // size_ is the size seen at this open, and it bounds every later read.
    std::shared_ptr<ReadOnlyFile> file(new ReadOnlyFile(path, native.size));
    file->state_->native = native;
    file->state_->opened = true;
    file->state_->mark = std::move(mark);
    return file;
}

// Touches no file. size is the size the file must have when the first read opens it.
std::shared_ptr<ReadOnlyFile> ReadOnlyFile::openLater(const QString& path, std::uint64_t size) {
    return std::shared_ptr<ReadOnlyFile>(new ReadOnlyFile(path, size));
}

// Closes a handle still open when the last shared_ptr goes.
ReadOnlyFile::~ReadOnlyFile() { state_->closeHandle(); }

QString ReadOnlyFile::path() const {
    const std::shared_lock<std::shared_mutex> lock(state_->mutex);
    return state_->path;
}

// Runs with the exclusive lock held, from read.
void ReadOnlyFile::openHandle() const {
    State& s = *state_;
    OpenMark mark(s.path, OpenMark::read, OpenMark::read | OpenMark::remove,
                  QStringLiteral("ファイルを読み込めません"));
    // The mark is still a local here: if openNative throws, its destructor releases the entry.
    NativeFile native = openNative(s.path);
    // Opened again later, it must still be the file it was.
    if (native.size != size_) {
        // The local mark is released by its destructor when the throw leaves this scope.
        closeNative(native);
        throw FileError(QStringLiteral("ファイルを読み込めません: %1 (別のファイルに変わっています)")
                            .arg(QDir::toNativeSeparators(s.path)));
    }
    s.native = native;
    s.opened = true;
    s.mark = std::move(mark);
}

// Returns false only after close; every other failure throws.
bool ReadOnlyFile::read(std::uint64_t offset, std::size_t length, char* out) const {
    State& s = *state_;
    std::shared_lock<std::shared_mutex> lock(s.mutex);
    if (s.closed) return false;
    // The shared lock cannot be upgraded in place, so it is dropped and the exclusive lock taken
    // for the open.
    if (!s.opened) {
        lock.unlock();
        {
            const std::unique_lock<std::shared_mutex> alone(s.mutex);
            // Checked again under the exclusive lock: another reader may have opened the file, or
            // close run, in the gap.
            if (!s.closed && !s.opened) openHandle();
        }
        lock.lock();
        // close may have run between the exclusive and the shared lock.
        if (s.closed) return false;
    }
    check(Op::read, s.path);
    // Written so nothing overflows: size 100, offset 90, length 20 gives 20 > 10 and throws.
    // Reading zero bytes at offset 100 passes and reads nothing.
    if (offset > size_ || length > size_ - offset)
        throw FileError(QStringLiteral("ファイルを読み込めません: %1 (ファイルの終わりを越えています)")
                            .arg(QDir::toNativeSeparators(s.path)));
    bool cutShort = false;
    if (!readNative(s.native, offset, length, out, &cutShort)) {
        if (cutShort)
            throw FileError(QStringLiteral("ファイルを読み込めません: %1 (途中で終わっています)")
                                .arg(QDir::toNativeSeparators(s.path)));
        fail(QStringLiteral("ファイルを読み込めません"), s.path);
    }
    return true;
}

// Waits for reads in progress to finish, then closes for good; later reads return false and never
// reopen.
void ReadOnlyFile::close() const {
    const std::unique_lock<std::shared_mutex> lock(state_->mutex);
    state_->closed = true;
    state_->closeHandle();
}

// Changes only the path used for later opens and messages; an open handle keeps reading the same
// file.
void ReadOnlyFile::renamed(const QString& path) const {
    const std::unique_lock<std::shared_mutex> lock(state_->mutex);
    state_->path = path;
}

}  // namespace kobarun::fileio
