#include "core/storage/zip_archive.h"

#include <zip.h>

#include <QFile>
#include <QScopeGuard>
#include <cstdio>

#include "core/model/errors.h"
#include "core/storage/file_io.h"

namespace kobarun {

namespace {

// Deflate cannot expand data by more than about 1032:1; an entry declaring more is lying.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kSmallEntrySlack = 64 * 1024;

[[noreturn]] void fail(const char* what, zip_error_t* error) {
    const QString detail = error ? QString::fromUtf8(zip_error_strerror(error)) : QString();
    throw Error(QStringLiteral("ZIPアーカイブを作成できません（%1: %2）").arg(QLatin1String(what), detail));
}

}  // namespace

// ---- Writing ------------------------------------------------------------------------------------------

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const QString& name, std::string bytes, int level) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    entries_.push_back({name, std::make_unique<std::string>(std::move(bytes)), QString(), level});
}

void ZipWriter::addFile(const QString& name, const QString& file, int level) {
    if (done_) throw Error(QStringLiteral("ZIPアーカイブは既に閉じられています"));
    entries_.push_back({name, nullptr, file, level});
}

void ZipWriter::addEntries(struct zip* archive) {
    for (const Entry& e : entries_) {
        zip_source_t* source = e.bytes
                                   ? zip_source_buffer(archive, e.bytes->data(), e.bytes->size(), 0)
                                   : zip_source_file(archive, QFile::encodeName(e.file).constData(), 0, -1);
        if (!source) fail("entry", zip_get_error(archive));
        const QByteArray utf8 = e.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail("entry", zip_get_error(archive));
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(e.level)) !=
            0)
            fail("deflate", zip_get_error(archive));
    }
}

void ZipWriter::writeEntries(struct zip* archive) {
    try {
        addEntries(archive);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) != 0) {
        const QString detail = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        throw Error(QStringLiteral("ZIPアーカイブを作成できません（close: %1）").arg(detail));
    }
    entries_.clear();
}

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
    if (archive_) zip_discard(archive_);
}

namespace {

// A read-only libzip source over an open file, so that an archive is read as its entries are.
struct FileSource {
    std::unique_ptr<QFile> file;
    qint64 size = 0;
    zip_error_t error;
};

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
            const qint64 n = s->file->read(static_cast<char*>(data),
                                           qint64(std::min<zip_uint64_t>(length, std::uint64_t(1) << 30)));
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
            const zip_int64_t to = zip_source_seek_compute_offset(
                zip_uint64_t(s->file->pos()), zip_uint64_t(s->size), data, length, &s->error);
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
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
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
    reader->bytes_ = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(reader->bytes_.data(), reader->bytes_.size(), 0, &error);
    zip_error_fini(&error);
    if (!source) return nullptr;
    return fromSource(std::move(reader), source);
}

std::unique_ptr<ZipReader> ZipReader::openFile(const QString& path) {
    auto state = std::make_unique<FileSource>();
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
    state.release();  // the source frees it
    return fromSource(std::unique_ptr<ZipReader>(new ZipReader()), source);
}

std::unique_ptr<ZipReader> ZipReader::fromSource(std::unique_ptr<ZipReader> reader, zip_source_t* source) {
    zip_error_t error;
    zip_error_init(&error);
    reader->archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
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
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return nullptr;
        Entry e;
        e.index = zip_uint64_t(i);
        e.name = QString::fromUtf8(st.name);
        e.size = st.size;
        e.compressedSize = st.comp_size;
        e.isFolder = e.name.endsWith(QLatin1Char('/'));
        reader->entries_.push_back(e);
        if (!e.isFolder) reader->byName_.insert(e.name, reader->entries_.size() - 1);
    }
    return reader;
}

const ZipReader::Entry* ZipReader::find(const QString& name) const {
    auto it = byName_.constFind(name);
    return it == byName_.constEnd() ? nullptr : &entries_[*it];
}

std::optional<std::string> ZipReader::read(const Entry& entry, std::uint64_t limit) const {
    if (entry.size > limit) return std::nullopt;
    if (entry.size > entry.compressedSize * kMaxDeflateRatio + kSmallEntrySlack) return std::nullopt;
    zip_file_t* f = zip_fopen_index(archive_, entry.index, 0);
    if (!f) return std::nullopt;
    std::string out;
    out.resize(std::size_t(entry.size));
    std::uint64_t done = 0;
    bool ok = true;
    while (done < entry.size) {
        const zip_int64_t n = zip_fread(f, out.data() + done, entry.size - done);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        done += std::uint64_t(n);
    }
    // Whatever follows the declared size means the entry lies about its size.
    if (ok && done == entry.size) {
        char extra;
        if (zip_fread(f, &extra, 1) != 0) ok = false;
    }
    zip_fclose(f);
    if (!ok || done != entry.size) return std::nullopt;
    return out;
}

}  // namespace kobarun
