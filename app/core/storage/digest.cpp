/*
 * Wraps OpenSSL's EVP interface for SHA-256, either in one call or streamed through a context that
 * Sha256 owns. It also turns bytes into lower-case hexadecimal and converts to and from base64, in
 * slices whose lengths fit EVP's int parameters.
 */
#include "core/storage/digest.h"

#include <openssl/evp.h>

#include <array>

namespace kobarun {

std::string sha256Raw(std::string_view bytes) {
    // EVP_MAX_MD_SIZE holds any digest; `length` receives the bytes actually written, 32 for
    // SHA-256.
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

QString sha256Hex(std::string_view bytes) { return hexOf(sha256Raw(bytes)); }

QString hexOf(std::string_view raw) {
    static const char* digits = "0123456789abcdef";
    QString hex;
    hex.reserve(qsizetype(raw.size() * 2));
    // Each byte gives two digits, high nibble first: 0xA7 gives 10 then 7, so "a7".
    for (unsigned char c : raw) {
        hex += QLatin1Char(digits[c >> 4]);
        hex += QLatin1Char(digits[c & 15]);
    }
    return hex;
}

// The context is kept untyped and cast back to EVP_MD_CTX at each use; it lives exactly as long as
// the object.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

std::string Sha256::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &length);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

namespace {

bool isBase64Char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    // The length must be a multiple of four; empty input passes every check and decodes to an
    // empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Char(static_cast<unsigned char>(text[i]))) return std::nullopt;
    std::string out;
    // Three bytes are reserved per four characters, padding included: 8 characters ending in one
    // '=' reserve 6 bytes, EVP writes 6, and the trailing resize leaves 5.
    out.resize(text.size() / 4 * 3);
    // Decoded in slices so that the length fits EVP's int arguments whatever the input size.
    constexpr std::size_t kSlice = std::size_t(1) << 28;  // multiple of 4
    std::size_t written = 0;
    for (std::size_t from = 0; from < text.size(); from += kSlice) {
        const std::size_t n = std::min(kSlice, text.size() - from);
        const int got = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                        reinterpret_cast<const unsigned char*>(text.data() + from), int(n));
        if (got < 0) return std::nullopt;
        written += std::size_t(got);
    }
    // EVP_DecodeBlock counts padding characters as zero bytes.
    out.resize(written - padding);
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // puts after its text: 4 bytes reserve 9, and the final resize drops the NUL.
    out.resize((bytes.size() + 2) / 3 * 4 + 1);
    // Slices of a multiple of three bytes encode without padding, so their outputs join into one
    // valid text; only the last slice may pad.
    constexpr std::size_t kSlice = std::size_t(3) << 26;  // multiple of 3
    std::size_t written = 0;
    for (std::size_t from = 0; from < bytes.size(); from += kSlice) {
        const std::size_t n = std::min(kSlice, bytes.size() - from);
        written += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                               reinterpret_cast<const unsigned char*>(bytes.data() + from), int(n)));
    }
    out.resize(written);
    return out;
}

}  // namespace kobarun
