/*
 * Checks the SHA-256 helpers against fixed digests and checks that base64 round-trips, while
 * decoding refuses any text that is not exact, padded, standard-alphabet base64.
 */
#include <gtest/gtest.h>

#include "core/storage/digest.h"

using namespace kobarun;

TEST(DigestTest, Sha256OfKnownTexts) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Raw("abc").size(), 32u);
}

TEST(DigestTest, Base64RoundTripAndStrictRejection) {
    // Lengths 0 to 3 cover each padding case, along with NUL and high bytes and a long run.
    for (const std::string& s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                 std::string("\0\xff\x10", 3), std::string(1000, 'x')}) {
        const std::string enc = encodeBase64(s);
        const auto dec = decodeBase64(enc);
        ASSERT_TRUE(dec.has_value()) << enc;
        EXPECT_EQ(*dec, s);
    }
    EXPECT_EQ(encodeBase64("foob"), "Zm9vYg==");
    // Refused: short padding, inner space, trailing newline, '=' inside, a foreign character,
    // extra padding, padding alone, and URL-safe letters.
    for (const char* bad : {"Zm9vYg=", "Zm9v Yg==", "Zm9vYg==\n", "Zm=vYg==", "Zm9vY*==", "Zg===", "====", "-_8="}) {
        EXPECT_FALSE(decodeBase64(bad).has_value()) << bad;
    }
}
