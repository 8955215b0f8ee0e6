/*
 * Serves bytes outside the block in hand from two pages filled by pread, and points the inline
 * lookups at whichever page answered last.
 */
#include "data/aqFileWindow.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

aqFileWindow::aqFileWindow(int fd_, size_t len_, size_t page)
    : fd(fd_), len(len_), pageSize(page > 0 ? page : 1)
{
}

char aqFileWindow::fetch(size_t i) const
{
    // An offset below pageFrom wraps to a huge unsigned value, so one comparison tests both ends.
    for (int p = 0; p < 2; ++p)
        if (i - pageFrom[p] < pages[p].size())
        {
            older = 1 - p;
            last = pages[p].data();
            lastFrom = pageFrom[p];
            lastCount = pages[p].size();
            return pages[p][i - pageFrom[p]];
        }
    if (bad || i >= len)
    {
        bad = true;
        return '\0';
    }
    // The page that holds i, read into the one used longer ago.
    const int p = older;
    older = 1 - p;
    // Pages start at multiples of pageSize: with 4096, offset 10000 reads from 8192.
    const size_t from = i / pageSize * pageSize;
    const size_t count = std::min(pageSize, len - from);
    std::string& page = pages[p];
    page.resize(count);
    size_t got = 0;
    while (got < count)
    {
        const ssize_t n = pread(fd, &page[got], count - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < count)
    {
        // An empty page matches no offset, and a zero lastCount keeps operator[] off the partly
        // filled buffer.
        page.clear();
        lastCount = 0;
        bad = true;
        return '\0';
    }
    pageFrom[p] = from;
    last = page.data();
    lastFrom = from;
    lastCount = count;
    return page[i - from];
}
