/*
 * Frames journal records and reads them back, and names and lists journal files. appendFrame
 * writes the magic, the 8-byte little-endian length, the SHA-256 of all pieces, then the pieces;
 * read walks that layout from the start and stops at the first bad header, length or digest.
 * numberOf accepts only canonical positive decimal names, and files orders paths by it.
 */
#include "core/storage/journal.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/storage/digest.h"
#include "core/storage/file_io.h"

namespace kobarun::journal {

namespace {

const QString kPrefix = QStringLiteral("data.journal-");

// Zero means no test override; relaxed ordering is enough because only this one value is shared.
std::atomic<std::uint64_t> testLimit{0};

}  // namespace

std::uint64_t maxRecordBytes() {
    const std::uint64_t limit = testLimit.load(std::memory_order_relaxed);
    return limit != 0 ? limit : kMaxRecordBytes;
}

void setMaxRecordBytesForTesting(std::uint64_t bytes) { testLimit.store(bytes, std::memory_order_relaxed); }

std::string frame(std::string_view payload) {
    std::string out;
    appendFrame(out, {payload});
    return out;
}

void appendFrame(std::string& out, const std::vector<std::string_view>& payload) {
    std::uint64_t length = 0;
    Sha256 hash;
    for (std::string_view piece : payload) {
        length += piece.size();
        hash.update(piece);
    }
    out.reserve(out.size() + kHeaderBytes + std::size_t(length));
    out.append(kMagic);
    // Least significant byte first: a length of 300 (0x12C) is written as 2C 01 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) out.push_back(char((length >> (8 * i)) & 0xff));
    out.append(hash.finish());
    for (std::string_view piece : payload) out.append(piece);
}

Contents read(std::string_view bytes) {
    Contents c;
    const std::uint64_t limit = maxRecordBytes();
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeaderBytes || bytes.substr(at, 4) != kMagic) break;
        std::uint64_t length = 0;
        for (int i = 0; i < 8; ++i) length |= std::uint64_t(static_cast<unsigned char>(bytes[at + 4 + i])) << (8 * i);
        // Comparing with the bytes remaining, not adding to `at`, keeps a huge garbled length from
        // overflowing.
        if (length > limit || length > bytes.size() - at - kHeaderBytes) break;
        const std::string_view payload = bytes.substr(at + kHeaderBytes, std::size_t(length));
        if (sha256Raw(payload) != bytes.substr(at + 12, 32)) break;
        c.records.push_back(payload);
        at += kHeaderBytes + std::size_t(length);
        // Advanced only after a record passes every check, so a cut-off last record or trailing
        // garbage makes `torn` true; empty input gives no records and is not torn.
        c.intactBytes = at;
    }
    c.torn = c.intactBytes < bytes.size();
    return c;
}

QString fileName(std::uint64_t number) { return kPrefix + QString::number(number); }

std::uint64_t numberOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(kPrefix)) return 0;
    bool ok = false;
    const QString digits = name.mid(kPrefix.size());
    // Only the names this program writes: digits, no sign, no leading zero.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('0'))) return 0;
    for (const QChar ch : digits)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return 0;
    const std::uint64_t n = digits.toULongLong(&ok);
    // A number too large for 64 bits fails toULongLong and yields 0, so that name is skipped.
    return ok ? n : 0;
}

QStringList files(const QString& root) {
    QStringList found;
    for (const QString& path : fileio::listFiles(root))
        if (numberOf(path) > 0) found.push_back(path);
    // Numeric order puts journal 10 after journal 9, which text order would reverse.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return numberOf(a) < numberOf(b); });
    return found;
}

}  // namespace kobarun::journal
