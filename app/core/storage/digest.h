#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace kobarun {

// SHA-256 of the bytes: 32 raw bytes, or 64 lower-case hexadecimal digits.
std::string sha256Raw(std::string_view bytes);
QString sha256Hex(std::string_view bytes);

// Strict base64 (RFC 4648, standard alphabet, padding required): any other character, a wrong length or
// misplaced padding gives no result.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

}  // namespace kobarun
