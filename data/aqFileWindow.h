// The bytes of a file that is read in blocks, seen as one text indexed by
// file offset: the block in hand answers at once, any other byte is read
// from the file when it is asked for (a page at a time, two pages kept) and
// not kept beyond that. So a rule that must look far ahead to decide where a
// record ends (a quote that never closes) reads ahead without holding what
// it reads.
#pragma once

#include <cstddef>
#include <string>

class aqFileWindow
{
public:
    // `fd` is open for reading; the text is the file's bytes [0, len);
    // `page` bytes are read at a time beyond the block in hand.
    aqFileWindow(int fd, size_t len, size_t page);

    // The block in hand: the bytes [from, from + count) at `bytes`.
    void hold(const char* bytes, size_t from, size_t count)
    {
        held = bytes;
        heldFrom = from;
        heldCount = count;
    }

    // The byte at offset i < len.
    char operator[](size_t i) const
    {
        const size_t k = i - heldFrom;
        if (k < heldCount)
            return held[k];
        const size_t p = i - lastFrom;
        return p < lastCount ? last[p] : fetch(i);
    }

    // The bytes from offset i < end on that lie together in memory: their
    // start, with their count (at least 1, never past `end`) in `n`; null
    // when the file could not be read.
    const char* stretch(size_t i, size_t end, size_t& n) const
    {
        const char* p;
        size_t k = i - heldFrom;
        if (k < heldCount)
        {
            p = held + k;
            n = heldCount - k;
        }
        else
        {
            fetch(i);
            if (bad)
                return nullptr;
            k = i - lastFrom;
            p = last + k;
            n = lastCount - k;
        }
        if (n > end - i)
            n = end - i;
        return p;
    }

    // Whether a byte could not be read (the file was cut meanwhile); what
    // was answered since is no byte of the file.
    bool failed() const { return bad; }

private:
    char fetch(size_t i) const;

    int fd;
    size_t len;
    size_t pageSize;
    const char* held = nullptr;
    size_t heldFrom = 0;
    size_t heldCount = 0;
    // the page read last
    mutable const char* last = nullptr;
    mutable size_t lastFrom = 0;
    mutable size_t lastCount = 0;
    mutable std::string pages[2];
    mutable size_t pageFrom[2] = {0, 0};
    mutable int older = 0;
    mutable bool bad = false;
};
