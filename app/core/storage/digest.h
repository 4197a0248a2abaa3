#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace kobarun {

// SHA-256 of the bytes: 32 raw bytes, or 64 lower-case hexadecimal digits.
std::string sha256Raw(std::string_view bytes);
QString sha256Hex(std::string_view bytes);

// SHA-256 of bytes handed over piece by piece (a file written or read as a stream).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string finish();  // 32 raw bytes; the object is then spent

private:
    void* context_;
};

// Lower-case hexadecimal digits of raw bytes.
QString hexOf(std::string_view raw);

// Strict base64 (RFC 4648, standard alphabet, padding required): any other character, a wrong length or
// misplaced padding gives no result.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

}  // namespace kobarun
