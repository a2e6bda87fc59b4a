#pragma once

// Memory that held a secret (a key read from the keyring, a request header
// carrying it) is wiped before it goes back to the allocator, so that no later
// allocation, core dump or swap page finds it.

#include <cstddef>
#include <string>
#include <utility>

namespace vorlane::platform {

// Zeroes the bytes in a way the compiler may not leave out.
void wipe_memory(void* data, std::size_t size);

// A text that is wiped, its whole capacity, when it goes.
class WipedText {
public:
    WipedText() = default;
    explicit WipedText(std::string&& text)
        : m_text(std::move(text))
    {
        // A short text was copied out of the source's own buffer, not moved.
        wipe_memory(text.data(), text.capacity());
    }
    WipedText(WipedText&& other) noexcept
        : m_text(std::move(other.m_text))
    {
        wipe_memory(other.m_text.data(), other.m_text.capacity());
    }
    WipedText& operator=(WipedText&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            wipe_memory(other.m_text.data(), other.m_text.capacity());
        }
        return *this;
    }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { wipe(); }

    const std::string& text() const { return m_text; }

private:
    void wipe()
    {
        wipe_memory(m_text.data(), m_text.capacity());
        m_text.clear();
    }
    std::string m_text;
};

}
