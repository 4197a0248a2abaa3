/*
 * Compresses data to raw Deflate, either in one call or cut into blocks that worker threads
 * compress, and builds and reads ZIP archives through libzip. Deflater fills fixed-size blocks,
 * starts a thread for each and drains finished blocks in the order they were submitted, combining
 * their CRCs and passing their output to the sink. ZipWriter only records entries until finish or
 * writeTo, which turn each entry into a libzip source: bytes in memory, a file, Deflate bytes
 * already in a file, or an entry of a ZipReader's archive. ZipReader opens an archive from memory
 * or through a seekable file source, indexes its entries by name, and refuses to inflate an entry
 * whose declared size is above a limit or a plausible Deflate ratio.
 */
#include "core/storage/zip_archive.h"

#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QScopeGuard>
#include <cstdio>
#include <thread>

#include "core/model/errors.h"
#include "core/model/worker_failure.h"
#include "core/storage/file_io.h"

namespace kobarun {

namespace {

// Deflate cannot expand data by more than about 1032:1; an entry declaring more is lying.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Added to the ratio bound in ZipReader::read so that small entries are not refused; for example,
// 10 compressed bytes allow up to 10 * 1032 + 65536 = 75856 declared bytes.
constexpr std::uint64_t kSmallEntrySlack = 64 * 1024;

// Raises Error naming the failed step together with libzip's message for `error`; a null `error`
// leaves the detail empty.
[[noreturn]] void fail(const char* what, zip_error_t* error) {
    const QString detail = error ? QString::fromUtf8(zip_error_strerror(error)) : QString();
    throw Error(QStringLiteral("ZIPアーカイブを作成できません（%1: %2）").arg(QLatin1String(what), detail));
}

}  // namespace

// ---- Deflate ------------------------------------------------------------------------------------------

std::string deflateRaw(std::string_view bytes, bool last) {
    // Zero-initialised so that zalloc, zfree and opaque are null, which makes zlib use its default
    // allocator.
    z_stream z{};
    // Negative window bits: raw Deflate, the ZIP entry format.
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK)
        throw Error(QStringLiteral("ZIPアーカイブを作成できません（deflate）"));
    // Frees zlib's state on every exit, including the throws below.
    const auto end = qScopeGuard([&] { deflateEnd(&z); });
    std::string out;
    std::size_t done = 0;
    for (;;) {
        // Input goes in slices of at most 1 GiB because avail_in is a uInt. Empty input still runs
        // the loop once with n = 0, so an empty stream is still finished or flushed.
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + done));
        z.avail_in = uInt(n);
        done += n;
        const bool lastInput = done == bytes.size();
        // Only the last slice gets a flush: Z_FINISH writes the final block, and Z_SYNC_FLUSH
        // (last false) ends on a byte boundary while leaving the stream open.
        const int flush = !lastInput ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            // The room is the bound for the remaining input plus 16, and at least 64 KiB. The
            // string grows by that much, and the next resize trims it back to what deflate
            // actually wrote.
            const std::size_t room = std::max<std::size_t>(deflateBound(&z, z.avail_in) + 16, 64 * 1024);
            const std::size_t before = out.size();
            out.resize(before + room);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            z.avail_out = uInt(room);
            const int code = deflate(&z, flush);
            if (code == Z_STREAM_ERROR) throw Error(QStringLiteral("ZIPアーカイブを作成できません（deflate）"));
            out.resize(before + room - z.avail_out);
            if (code == Z_STREAM_END) break;
        } while (z.avail_out == 0 || z.avail_in > 0);
        if (lastInput) break;
    }
    return out;
}

// Works in slices of at most 1 GiB because zlib's length is a uInt; empty input returns `crc`
// unchanged.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t crc) {
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = std::uint32_t(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), uInt(n)));
        bytes.remove_prefix(n);
    }
    return crc;
}

namespace {

// Deflate cuts its stream into blocks of this size for the worker threads; a block's matches cannot reach
// into the one before, which costs nothing with the run-length search.
constexpr std::size_t kDeflateBlockBytes = std::size_t(4) << 20;

}  // namespace

// One block's work: `input` is cleared by the worker once it is compressed, so `inputSize` keeps
// its length for crc32_combine. `failure` carries the worker's exception back to the caller's
// thread.
struct Deflater::Block {
    std::string input;
    std::uint64_t inputSize = 0;
    bool last = false;
    std::string output;
    std::uint32_t crc = 0;
    std::exception_ptr failure;
    std::thread worker;
};

// A thread count below 1 is raised to 1.
Deflater::Deflater(Sink out, int threads) : out_(std::move(out)), threads_(std::size_t(std::max(1, threads))) {}

// Joins workers still running, for example when add threw or finish was never called; destroying a
// joinable std::thread would terminate the program.
Deflater::~Deflater() {
    for (auto& block : running_)
        if (block->worker.joinable()) block->worker.join();
}

void Deflater::add(std::string_view bytes) {
    if (finished_) throw std::logic_error("Deflater used after finish");
    size_ += bytes.size();
    while (!bytes.empty()) {
        // submit leaves buffer_ as a fresh string without capacity, so each new block reserves its
        // full size once.
        if (buffer_.capacity() < kDeflateBlockBytes) buffer_.reserve(kDeflateBlockBytes);
        // Takes only what fits in the current block: with 3 MiB buffered and 2 MiB given, 1 MiB
        // completes the block and is submitted, and the other 1 MiB starts the next block.
        const std::size_t n = std::min(bytes.size(), kDeflateBlockBytes - buffer_.size());
        buffer_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        // Full blocks are submitted with last false, so each ends with a sync flush and the next
        // block's Deflate can follow it.
        if (buffer_.size() == kDeflateBlockBytes) submit(false);
    }
}

// Submits whatever remains, possibly nothing, which still yields the closing final block, and then
// waits for every block. finished_ is set first, so a second call does nothing.
void Deflater::finish() {
    if (finished_) return;
    finished_ = true;
    submit(true);
    drain(0);
}

void Deflater::submit(bool last) {
    auto block = std::make_unique<Block>();
    block->input = std::exchange(buffer_, std::string());
    block->inputSize = block->input.size();
    block->last = last;
    Block* b = block.get();
    // The thread holds a raw pointer; the Block lives in running_ and is not destroyed before
    // drain or the destructor has joined the thread.
    b->worker = std::thread([b] {
        try {
            b->output = deflateRaw(b->input, b->last);
            b->crc = crc32Of(b->input);
        } catch (...) {
            // The exception is stored rather than thrown, and drain rethrows it on the caller's
            // thread.
            b->failure = currentFailure();
        }
        // Frees the input as soon as it is compressed; only the output waits for drain.
        b->input = std::string();
    });
    running_.push_back(std::move(block));
    // Keeps at most threads_ blocks running. With 2 threads, the third submit waits for the first
    // block and writes it out before returning.
    drain(threads_);
}

// Joins blocks oldest first, so output reaches the sink in stream order whichever worker finishes
// first. crc32_combine appends each block's CRC using that block's input length. On a failure the
// later blocks stay in running_ for the destructor to join.
void Deflater::drain(std::size_t keep) {
    while (running_.size() > keep) {
        std::unique_ptr<Block> block = std::move(running_.front());
        running_.pop_front();
        block->worker.join();
        if (block->failure) std::rethrow_exception(block->failure);
        crc_ = std::uint32_t(crc32_combine(crc_, block->crc, z_off_t(block->inputSize)));
        out_(block->output);
    }
}

// ---- Writing ------------------------------------------------------------------------------------------

namespace {

// Compressed data that is already in a file, handed to libzip as it is: a source whose data is declared
// compressed (method, sizes and CRC known) is copied into the archive without being inflated again.
struct DeflatedSource {
    // Fields of one Deflate run in a file; `done` counts the compressed bytes handed over so far,
    // so reading stops at compressedSize.
    QString file;
    std::uint64_t offset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::unique_ptr<QFile> open;
    std::uint64_t done = 0;
    zip_error_t error;
};

// libzip's callback for this source. A failing command sets s->error and returns -1, and libzip
// then fetches the error through ZIP_SOURCE_ERROR.
zip_int64_t deflatedSource(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* s = static_cast<DeflatedSource*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            try {
                s->open = fileio::openForReading(s->file);
            } catch (...) {
                // Nothing may unwind through the library's C frames.
                zip_error_set(&s->error, ZIP_ER_OPEN, 0);
                return -1;
            }
            if (!s->open->seek(qint64(s->offset))) {
                zip_error_set(&s->error, ZIP_ER_SEEK, 0);
                return -1;
            }
            s->done = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t want =
                std::min<zip_uint64_t>({length, s->compressedSize - s->done, zip_uint64_t(1) << 30});
            if (want == 0) return 0;
            const qint64 n = s->open->read(static_cast<char*>(data), qint64(want));
            // The file was written whole before: coming up short means it changed.
            if (n <= 0) {
                zip_error_set(&s->error, ZIP_ER_READ, 0);
                return -1;
            }
            s->done += zip_uint64_t(n);
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            // Drops the file; the next OPEN opens it again, seeks to the offset and resets `done`.
            s->open.reset();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            // Declaring the method, both sizes and the CRC valid is what marks the data as already
            // compressed.
            zip_stat_init(st);
            st->size = s->size;
            st->comp_size = s->compressedSize;
            st->crc = s->crc;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->valid |=
                ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&s->error);
            // The source owns the state and deletes it here, together with its error.
            delete s;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // No SEEK or TELL is offered, so libzip can only read this source from start to end.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const QString& name, std::string bytes, int level) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    // The bytes sit behind a unique_ptr so that their data keeps one address while entries_ grows,
    // for the buffer source that sourceFor makes from them.
    entries_.push_back({name, std::make_unique<std::string>(std::move(bytes)), QString(), level});
}

void ZipWriter::addFile(const QString& name, const QString& file, int level) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    // The file is opened only while the archive is written, so an unreadable file is reported
    // then.
    entries_.push_back({name, nullptr, file, level});
}

void ZipWriter::addDeflated(const QString& name, const QString& file, std::uint64_t offset,
                            std::uint64_t compressedSize, std::uint64_t size, std::uint32_t crc) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    Entry e;
    e.name = name;
    e.file = file;
    e.deflated = true;
    e.offset = offset;
    e.compressedSize = compressedSize;
    e.size = size;
    e.crc = crc;
    entries_.push_back(std::move(e));
}

// Only a pointer to `from` is kept; it must outlive finish or writeTo.
void ZipWriter::addCopy(const QString& name, const ZipReader& from, std::uint64_t index) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    Entry e;
    e.name = name;
    e.deflated = true;
    e.from = &from;
    e.index = index;
    entries_.push_back(std::move(e));
}

// Chooses the source in this order: a copy from another archive, Deflate bytes in a file, bytes in
// memory, a whole file (start 0, length -1).
zip_source_t* ZipWriter::sourceFor(struct zip* archive, const Entry& e) {
    if (e.from) {
        // The whole entry with its compressed data, not inflated and compressed again.
#if LIBZIP_VERSION_MAJOR > 1 || (LIBZIP_VERSION_MAJOR == 1 && LIBZIP_VERSION_MINOR >= 8)
        return zip_source_zip_file(archive, e.from->archive_, e.index, ZIP_FL_COMPRESSED, 0, -1, nullptr);
#else
        return zip_source_zip(archive, e.from->archive_, e.index, 0, 0, -1);
#endif
    }
    if (e.deflated) {
        // The state passes to the source, which deletes it on ZIP_SOURCE_FREE; when the source
        // cannot be made, it is freed here instead.
        auto* state = new DeflatedSource{e.file, e.offset, e.compressedSize, e.size, e.crc, nullptr, 0, {}};
        zip_error_init(&state->error);
        zip_source_t* source = zip_source_function(archive, deflatedSource, state);
        if (!source) {
            zip_error_fini(&state->error);
            delete state;
        }
        return source;
    }
    return e.bytes ? zip_source_buffer(archive, e.bytes->data(), e.bytes->size(), 0)
                   : zip_source_file(archive, QFile::encodeName(e.file).constData(), 0, -1);
}

// Adds the entries in the order they were recorded. When zip_file_add fails, the archive has not
// taken the source, so it is freed here before raising.
void ZipWriter::addEntries(struct zip* archive) {
    for (const Entry& e : entries_) {
        zip_source_t* source = sourceFor(archive, e);
        if (!source) fail("entry", zip_get_error(archive));
        const QByteArray utf8 = e.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail("entry", zip_get_error(archive));
        }
        // Compressed data goes in as it is (its method is Deflate already).
        if (e.deflated) continue;
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(e.level)) != 0)
            fail("deflate", zip_get_error(archive));
    }
}

// A failure while adding discards the archive, so nothing is written, and rethrows. The callbacks
// get pointers to progress_ and cancel_, which remain valid because zip_close returns before this
// method does. The close error text is read before zip_discard frees the archive. On success
// entries_ is cleared, releasing the bytes it held.
void ZipWriter::writeEntries(struct zip* archive) {
    try {
        addEntries(archive);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    if (progress_) {
        zip_register_progress_callback_with_state(
            archive, 0.001,
            [](zip_t*, double share, void* ud) { (*static_cast<std::function<void(double)>*>(ud))(share); }, nullptr,
            &progress_);
    }
    if (cancel_) {
        zip_register_cancel_callback_with_state(
            archive, [](zip_t*, void* ud) { return (*static_cast<std::function<bool()>*>(ud))() ? 1 : 0; }, nullptr,
            &cancel_);
    }
    if (zip_close(archive) != 0) {
        const QString detail = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        throw Error(QStringLiteral("ZIPアーカイブを作成できません（close: %1）").arg(detail));
    }
    entries_.clear();
}

// done_ is set first, so a failed finish cannot be retried. zip_source_keep adds a reference so
// that zip_close, which releases its source, leaves the buffer readable. The guard drops that
// reference on every exit after the open. The size comes from seeking to the end; a short read
// breaks the loop and fails below.
std::string ZipWriter::finish() {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    done_ = true;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) fail("buffer", &error);
    // Kept alive after zip_close so that the finished archive can be read from it.
    zip_source_keep(buffer);
    struct zip* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        fail("open", &error);
    }
    zip_error_fini(&error);
    const auto freeBuffer = qScopeGuard([&] { zip_source_free(buffer); });
    writeEntries(archive);

    std::string out;
    if (zip_source_open(buffer) != 0) fail("read", zip_source_error(buffer));
    if (zip_source_seek(buffer, 0, SEEK_END) != 0) fail("read", zip_source_error(buffer));
    const zip_int64_t size = zip_source_tell(buffer);
    if (size < 0 || zip_source_seek(buffer, 0, SEEK_SET) != 0) fail("read", zip_source_error(buffer));
    out.resize(std::size_t(size));
    zip_int64_t done = 0;
    while (done < size) {
        const zip_int64_t n = zip_source_read(buffer, out.data() + done, zip_uint64_t(size - done));
        if (n <= 0) break;
        done += n;
    }
    zip_source_close(buffer);
    if (done != size) fail("read", zip_source_error(buffer));
    return out;
}

// ZIP_TRUNCATE starts an empty archive even when `path` already holds one. zip_open reports only
// an int code, which is turned into text through a zip_error_t.
void ZipWriter::writeTo(const QString& path) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    done_ = true;
    int code = 0;
    struct zip* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Error(QStringLiteral("ZIPアーカイブを作成できません（open: %1）").arg(detail));
    }
    // libzip writes a temporary file beside `path` and renames it when complete; on failure it removes it.
    writeEntries(archive);
}

// ---- Reading ------------------------------------------------------------------------------------------

ZipReader::~ZipReader() {
    // Closes the read-only archive without writing anything, which also releases its source.
    if (archive_) zip_discard(archive_);
}

namespace {

// A read-only libzip source over an open file, so that an archive is read as its entries are.
struct FileSource {
    // `size` is read once at open; STAT and SEEK rely on it.
    std::unique_ptr<QFile> file;
    qint64 size = 0;
    zip_error_t error;
};

// A seekable read source: OPEN rewinds, READ returns 0 at the end of the file, and CLOSE leaves
// the file open because it belongs to the state and goes away on FREE. SEEK resolves the whence
// and offset against the current position and the size, and rejects a target out of range.
zip_int64_t fileSource(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* s = static_cast<FileSource*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            if (!s->file->seek(0)) {
                zip_error_set(&s->error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n =
                s->file->read(static_cast<char*>(data), qint64(std::min<zip_uint64_t>(length, std::uint64_t(1) << 30)));
            if (n < 0) {
                zip_error_set(&s->error, ZIP_ER_READ, 0);
                return -1;
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(s->size);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&s->error);
            delete s;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(s->file->pos()), zip_uint64_t(s->size),
                                                                  data, length, &s->error);
            if (to < 0) return -1;
            if (!s->file->seek(to)) {
                zip_error_set(&s->error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return s->file->pos();
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

std::unique_ptr<ZipReader> ZipReader::open(std::string bytes) {
    // libzip reads an empty buffer as an empty archive; a file is a ZIP only with its end record (22 bytes).
    if (bytes.size() < 22) return nullptr;
    std::unique_ptr<ZipReader> reader(new ZipReader());
    // The bytes are moved into the reader before the buffer source is made (freep 0), so the
    // source reads storage that lives as long as the archive.
    reader->bytes_ = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(reader->bytes_.data(), reader->bytes_.size(), 0, &error);
    zip_error_fini(&error);
    if (!source) return nullptr;
    return fromSource(std::move(reader), source);
}

std::unique_ptr<ZipReader> ZipReader::openFile(const QString& path, bool checkLocalHeaders) {
    auto state = std::make_unique<FileSource>();
    // Raises when the file cannot be opened; a file under 22 bytes gives none.
    state->file = fileio::openForReading(path);
    state->size = state->file->size();
    if (state->size < 22) return nullptr;  // as in open()
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(fileSource, state.get(), &error);
    zip_error_fini(&error);
    if (!source) {
        zip_error_fini(&state->error);
        return nullptr;
    }
    // Released only once the source exists, because from then on the source's FREE deletes the
    // state; before that, the unique_ptr frees it on the early returns.
    state.release();  // the source frees it
    return fromSource(std::unique_ptr<ZipReader>(new ZipReader()), source, checkLocalHeaders);
}

// ZIP_CHECKCONS makes libzip compare every local header with the central directory. When the open
// fails, the source is still owned here and freed. After success the archive owns it, and the
// reader's destructor discards both, including on the early returns below.
std::unique_ptr<ZipReader> ZipReader::fromSource(std::unique_ptr<ZipReader> reader, zip_source_t* source,
                                                 bool checkLocalHeaders) {
    zip_error_t error;
    zip_error_init(&error);
    reader->archive_ =
        zip_open_from_source(source, checkLocalHeaders ? ZIP_RDONLY | ZIP_CHECKCONS : ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!reader->archive_) {
        zip_source_free(source);
        return nullptr;
    }
    const zip_int64_t count = zip_get_num_entries(reader->archive_, 0);
    if (count < 0) return nullptr;
    reader->entries_.reserve(std::size_t(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(reader->archive_, zip_uint64_t(i), 0, &st) != 0) return nullptr;
        // An entry without a name, size or compressed size rejects the whole archive; a missing
        // CRC or method is recorded as 0.
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return nullptr;
        Entry e;
        e.index = zip_uint64_t(i);
        e.name = QString::fromUtf8(st.name);
        e.size = st.size;
        e.compressedSize = st.comp_size;
        e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        e.isFolder = e.name.endsWith(QLatin1Char('/'));
        reader->entries_.push_back(e);
        // A later entry of the same name replaces the earlier one in byName_; folders, whose names
        // end with '/', are never indexed.
        if (!e.isFolder) reader->byName_.insert(e.name, reader->entries_.size() - 1);
    }
    return reader;
}

// None for an unknown name and for a folder.
const ZipReader::Entry* ZipReader::find(const QString& name) const {
    auto it = byName_.constFind(name);
    return it == byName_.constEnd() ? nullptr : &entries_[*it];
}

std::optional<std::string> ZipReader::read(const Entry& entry, std::uint64_t limit) const {
    if (entry.size > limit) return std::nullopt;
    // Both checks come before any memory is reserved. For example, 1000 compressed bytes that
    // claim 2,000,000 exceed 1000 * 1032 + 65536 = 1,097,536 and give none.
    if (entry.size > entry.compressedSize * kMaxDeflateRatio + kSmallEntrySlack) return std::nullopt;
    std::string out;
    out.reserve(std::size_t(entry.size));
    if (!readStreamed(entry, [&](std::string_view piece) { out.append(piece); })) return std::nullopt;
    return out;
}

bool ZipReader::readStreamed(const Entry& entry, const std::function<void(std::string_view)>& sink) const {
    // Flags 0 make libzip inflate the data and check it.
    zip_file_t* f = zip_fopen_index(archive_, entry.index, 0);
    if (!f) return false;
    const auto close = qScopeGuard([&] { zip_fclose(f); });
    // The buffer is at most 1 MiB and smaller for smaller entries; a zero-size entry gets an empty
    // buffer and skips the loop.
    std::string buffer(std::size_t(std::min<std::uint64_t>(entry.size, std::uint64_t(1) << 20)), '\0');
    std::uint64_t done = 0;
    while (done < entry.size) {
        // Never asks for more than the declared size leaves; an early end leaves `done` short, and
        // the check below then returns false.
        const zip_int64_t n = zip_fread(f, buffer.data(), std::min<std::uint64_t>(entry.size - done, buffer.size()));
        if (n < 0) return false;
        if (n == 0) break;
        done += std::uint64_t(n);
        sink(std::string_view(buffer.data(), std::size_t(n)));
    }
    if (done != entry.size) return false;
    // Whatever follows the declared size means the entry lies about its size; reading to the end also
    // checks the CRC.
    char extra;
    return zip_fread(f, &extra, 1) == 0;
}

}  // namespace kobarun
