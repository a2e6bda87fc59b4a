#include "pterodactyl/content_hash.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace vorlane::pterodactyl {

namespace {

constexpr std::array<std::uint32_t, 64> round_constants {
    0x428a2f98,
    0x71374491,
    0xb5c0fbcf,
    0xe9b5dba5,
    0x3956c25b,
    0x59f111f1,
    0x923f82a4,
    0xab1c5ed5,
    0xd807aa98,
    0x12835b01,
    0x243185be,
    0x550c7dc3,
    0x72be5d74,
    0x80deb1fe,
    0x9bdc06a7,
    0xc19bf174,
    0xe49b69c1,
    0xefbe4786,
    0x0fc19dc6,
    0x240ca1cc,
    0x2de92c6f,
    0x4a7484aa,
    0x5cb0a9dc,
    0x76f988da,
    0x983e5152,
    0xa831c66d,
    0xb00327c8,
    0xbf597fc7,
    0xc6e00bf3,
    0xd5a79147,
    0x06ca6351,
    0x14292967,
    0x27b70a85,
    0x2e1b2138,
    0x4d2c6dfc,
    0x53380d13,
    0x650a7354,
    0x766a0abb,
    0x81c2c92e,
    0x92722c85,
    0xa2bfe8a1,
    0xa81a664b,
    0xc24b8b70,
    0xc76c51a3,
    0xd192e819,
    0xd6990624,
    0xf40e3585,
    0x106aa070,
    0x19a4c116,
    0x1e376c08,
    0x2748774c,
    0x34b0bcb5,
    0x391c0cb3,
    0x4ed8aa4a,
    0x5b9cca4f,
    0x682e6ff3,
    0x748f82ee,
    0x78a5636f,
    0x84c87814,
    0x8cc70208,
    0x90befffa,
    0xa4506ceb,
    0xbef9a3f7,
    0xc67178f2,
};

void compress_block(std::array<std::uint32_t, 8>& state, const unsigned char* block)
{
    std::array<std::uint32_t, 64> words {};
    for (int index = 0; index < 16; ++index)
        words[index] = std::uint32_t(block[index * 4]) << 24 | std::uint32_t(block[index * 4 + 1]) << 16
            | std::uint32_t(block[index * 4 + 2]) << 8 | std::uint32_t(block[index * 4 + 3]);
    for (int index = 16; index < 64; ++index) {
        auto s0 = std::rotr(words[index - 15], 7) ^ std::rotr(words[index - 15], 18) ^ (words[index - 15] >> 3);
        auto s1 = std::rotr(words[index - 2], 17) ^ std::rotr(words[index - 2], 19) ^ (words[index - 2] >> 10);
        words[index] = words[index - 16] + s0 + words[index - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, h] = state;
    for (int index = 0; index < 64; ++index) {
        auto sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        auto choice = (e & f) ^ (~e & g);
        auto first = h + sum1 + choice + round_constants[index] + words[index];
        auto sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        auto majority = (a & b) ^ (a & c) ^ (b & c);
        auto second = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + first;
        d = c;
        c = b;
        b = a;
        a = first + second;
    }
    std::array<std::uint32_t, 8> added { a, b, c, d, e, f, g, h };
    for (int index = 0; index < 8; ++index)
        state[index] += added[index];
}

}

std::string content_sha256(std::string_view bytes)
{
    std::array<std::uint32_t, 8> state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    auto const* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t whole_blocks = bytes.size() / 64;
    for (std::size_t block = 0; block < whole_blocks; ++block)
        compress_block(state, data + block * 64);
    // The rest, the 0x80 marker, zeros, then the length in bits, big-endian.
    std::array<unsigned char, 128> tail {};
    std::size_t rest = bytes.size() % 64;
    for (std::size_t index = 0; index < rest; ++index)
        tail[index] = data[whole_blocks * 64 + index];
    tail[rest] = 0x80;
    std::size_t tail_length = rest < 56 ? 64 : 128;
    std::uint64_t bit_length = std::uint64_t(bytes.size()) * 8;
    for (int index = 0; index < 8; ++index)
        tail[tail_length - 1 - index] = static_cast<unsigned char>(bit_length >> (index * 8));
    compress_block(state, tail.data());
    if (tail_length == 128)
        compress_block(state, tail.data() + 64);
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (auto word : state)
        for (int shift = 28; shift >= 0; shift -= 4)
            text += digits[(word >> shift) & 0xF];
    return text;
}

}
