#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// MD5 (RFC 1321), written here so that the stand-in does not share a digest routine with
// the program it checks. Results are 32 upper-case hexadecimal digits.
class Md5
{
public:
    Md5();
    void update(const void *data, std::size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // Finishes the digest; the object must not be updated afterwards.
    std::string hexDigest();

    static std::string hex(std::string_view bytes);

private:
    void block(const unsigned char *p);

    std::uint32_t m_state[4];
    std::uint64_t m_length = 0; // bytes seen
    unsigned char m_buffer[64];
    std::size_t m_buffered = 0;
};
