// Strict base64: compared with a plain reference decoder, and encoding must invert decoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/storage/digest.h"
#include "fuzz_support.h"

using namespace kobarun;

namespace {

int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// RFC 4648 with the standard alphabet and required padding; bits below the last byte are ignored.
std::optional<std::string> reference(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int v = valueOf(static_cast<unsigned char>(text[i]));
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | std::uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xff);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string_view text = fuzz::bytesOf(data, size);

    const auto decoded = decodeBase64(text);
    const auto expected = reference(text);
    fuzz::require(decoded.has_value() == expected.has_value(), "accepts exactly the valid texts", std::string(text));
    if (decoded) {
        fuzz::require(*decoded == *expected, "decodes like the reference", std::string(text));
        fuzz::require(decodeBase64(encodeBase64(*decoded)) == decoded, "encoding inverts decoding");
    }

    // The bytes as a photo: any bytes encode to a text that decodes back to them.
    const std::string encoded = encodeBase64(text);
    fuzz::require(encoded.size() == (size + 2) / 3 * 4, "encoded length");
    fuzz::require(decodeBase64(encoded) == std::string(text), "decoding inverts encoding");
    return 0;
}
