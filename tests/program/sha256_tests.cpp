// The install record's hash: the published test vectors, and the processor's SHA
// instructions agreeing with the portable rounds at every length around a block's end.
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

namespace {

struct Vector {
    std::string message;
    const char* digest;
};

TEST(Sha256, GivesThePublishedDigests) {
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(klw::Sha256Hex(v.message), v.digest) << v.message.size() << " bytes";
        EXPECT_EQ(klw::Sha256HexPortable(v.message), v.digest) << v.message.size() << " bytes";
    }
}

TEST(Sha256, BothWaysAgreeAtEveryLengthAroundABlock) {
    std::string data;
    uint32_t x = 12345;
    for (size_t n = 0; n < 300; ++n) {
        EXPECT_EQ(klw::Sha256Hex(data), klw::Sha256HexPortable(data)) << n << " bytes";
        x = x * 1103515245 + 12345;
        data += char(x >> 24);
    }
}

}  // namespace
