#include "data/aqSearchIdx.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <numeric>

#include <sys/mman.h>

#include "data/aqAddress.h"
#include "data/aqAdrModel.h"
#include "data/aqFold.h"

namespace
{
const char colEnd = '\x1f';
const size_t earlierKept = 8;

// Rows folded again after changes are kept beside the block up to this
// many (a large import and its undo among them); past it the block is made
// anew, which searches faster.
size_t patchedMost(size_t rows)
{
    return std::max<size_t>(20000, rows / 10);
}

bool isPhoneColumn(int col)
{
    return col == COL_TELEFON || col == COL_FAX || col == COL_MOBIL;
}

// Appends the folded text of a row to the `used` bytes of `text`: every
// column in the search folding, also spelled where that differs, phone
// columns also as digits; each ended by colEnd. `text` grows by `step`
// bytes at least where it must: its size is room, `used` what is written.
// The row is folded from a copy in `padded`, with room after its last cell,
// which lets the folding read past a cell's end. For one search, the
// spelled folding and the digits can be left out where its words cannot
// need them.
void foldRow(const aqAdrModel& model, size_t r, std::string& text, size_t& used, size_t step, std::string& padded,
             bool spelled = true, bool digits = true)
{
    std::uint32_t ends[COL_COUNT];
    const char* const raw = model.utf8Row(r, ends);
    const size_t bytes = ends[COL_COUNT - 1];
    const size_t pad = 16;
    if (padded.size() < bytes + pad)
        padded.resize(bytes + pad);
    char* const row = &padded[0];
    if (bytes)
        std::memcpy(row, raw, bytes);
    std::memset(row + bytes, 0, pad);
    // Each folding is no longer than its cell, the digits of a number one
    // byte longer at most; a folding may write `pad` bytes past its end.
    const size_t room = 3 * bytes + 4 * COL_COUNT + pad;
    if (text.size() - used < room)
        text.resize(used + std::max(room, step));
    char* const begin = &text[0];
    std::uint32_t joined;
    char* o = aqFoldSearchCells(begin + used, row, ends, COL_COUNT, colEnd, joined);
    for (int col = 0; col < COL_COUNT; ++col)
    {
        const bool spell = spelled && (joined >> col & 1), phone = digits && isPhoneColumn(col);
        if (!spell && !phone)
            continue;
        const std::uint32_t from = col ? ends[col - 1] : 0;
        const std::string_view cell(row + from, ends[col] - from);
        if (spell)
        {
            o = aqFoldSpelledTo(o, cell, true);
            *o++ = colEnd;
        }
        if (phone)
        {
            char* const at = o;
            o = aqFoldPhoneTo(o, cell);
            if (o != at)
                *o++ = colEnd;
        }
    }
    used = static_cast<size_t>(o - begin);
}

bool occurs(const char* b, size_t len, const aqSearchIdx::Term& term)
{
    for (const std::string& f : term.forms)
        if (::memmem(b, len, f.data(), f.size()))
            return true;
    return false;
}

// Finds words in rows not folded ahead, without room for the folded text
// of all of them: the rows are folded a slice at a time into room that is
// used again, and only as far as the words need. The search folding is the
// spelled one less each "e" after "a", "o" or "u", so the spelled one is
// needed only for a word that begins with an "e" or holds such a pair; the
// digits of the numbers only for a word of digits.
class Unfolded
{
public:
    Unfolded(const aqAdrModel& model, const std::vector<aqSearchIdx::Term>& terms) : model(model), terms(terms)
    {
        for (const aqSearchIdx::Term& t : terms)
            for (const std::string& f : t.forms)
            {
                spelled = spelled || f[0] == 'e' || f.find("ae") != std::string::npos ||
                          f.find("oe") != std::string::npos || f.find("ue") != std::string::npos;
                digits = digits || f.find_first_not_of("0123456789") == std::string::npos;
            }
    }

    // Whether row `r` holds `term`.
    bool holds(size_t r, const aqSearchIdx::Term& term)
    {
        used = 0;
        fold(r);
        return occurs(room.data(), used, term);
    }

    // Appends to `rows` those of [from, to) that hold every word.
    void find(size_t from, size_t to, std::vector<std::uint32_t>& rows)
    {
        const size_t slice = 256 * 1024;
        for (size_t r = from; r < to;)
        {
            used = 0;
            ends.clear();
            const size_t first = r;
            for (; r < to && used < slice; ++r)
            {
                fold(r);
                ends.push_back(used);
            }
            // The rows where the first word occurs, then the other words
            // in those rows.
            for (const size_t k : rowsWith(terms[0]))
            {
                const size_t b = k ? ends[k - 1] : 0;
                bool all = true;
                for (size_t t = 1; t < terms.size() && all; ++t)
                    all = occurs(room.data() + b, ends[k] - b, terms[t]);
                if (all)
                    rows.push_back(static_cast<std::uint32_t>(first + k));
            }
        }
    }

private:
    // Appends the folded row `r`.
    void fold(size_t r) { foldRow(model, r, room, used, 64 * 1024, padded, spelled, digits); }

    // The rows of the slice (their places in `ends`) where `term` occurs.
    std::vector<size_t> rowsWith(const aqSearchIdx::Term& term) const
    {
        std::vector<size_t> found;
        for (const std::string& f : term.forms)
        {
            size_t pos = 0;
            while (const void* hit = ::memmem(room.data() + pos, used - pos, f.data(), f.size()))
            {
                const size_t off = static_cast<size_t>(static_cast<const char*>(hit) - room.data());
                const size_t k = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), off) - ends.begin());
                found.push_back(k);
                pos = ends[k];
            }
        }
        if (term.forms.size() > 1)
        {
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
        }
        return found;
    }

    const aqAdrModel& model;
    const std::vector<aqSearchIdx::Term>& terms;
    bool spelled = false, digits = false;
    std::string room, padded;
    size_t used = 0;
    std::vector<size_t> ends;
};

// Whether a folded word could be (part of) a telephone number: digits and
// the signs numbers are written with, at least one digit.
bool phoneLike(const std::string& word)
{
    bool digit = false;
    for (char c : word)
    {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!std::strchr("+-/().", c))
            return false;
    }
    return digit;
}

// Whether a row that holds `u` is sure to hold `t`: every form of u
// contains a form of t.
bool implies(const aqSearchIdx::Term& u, const aqSearchIdx::Term& t)
{
    for (const std::string& uf : u.forms)
    {
        bool any = false;
        for (const std::string& tf : t.forms)
            any = any || uf.find(tf) != std::string::npos;
        if (!any)
            return false;
    }
    return true;
}

// Whether every row that matches `now` matches `before` as well.
bool narrows(const std::vector<aqSearchIdx::Term>& now, const std::vector<aqSearchIdx::Term>& before)
{
    for (const aqSearchIdx::Term& t : before)
    {
        bool covered = false;
        for (const aqSearchIdx::Term& u : now)
            covered = covered || implies(u, t);
        if (!covered)
            return false;
    }
    return true;
}

bool sameTerms(const std::vector<aqSearchIdx::Term>& a, const std::vector<aqSearchIdx::Term>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].forms != b[i].forms)
            return false;
    return true;
}
} // namespace

std::vector<aqSearchIdx::Term> aqSearchIdx::parse(const wxString& query)
{
    const std::string folded = aqFoldSearch(query);
    std::vector<Term> terms;
    size_t p = 0;
    while (p < folded.size())
    {
        const size_t e = std::min(folded.find(' ', p), folded.size());
        if (e > p)
        {
            Term t;
            t.forms.push_back(folded.substr(p, e - p));
            if (phoneLike(t.forms[0]))
            {
                const std::string digits = aqFoldPhone(t.forms[0]);
                if (!digits.empty() && digits != t.forms[0])
                    t.forms.push_back(digits);
            }
            terms.push_back(std::move(t));
        }
        p = e + 1;
    }
    return terms;
}

void aqSearchIdx::invalidate()
{
    earlier.clear();
    blocks.clear();
    blocks.shrink_to_fit();
    base.clear();
    start.assign(1, 0);
    start.shrink_to_fit();
    patched.clear();
    patched.shrink_to_fit();
    mapped = false;
    seg.clear();
    seg.shrink_to_fit();
    posOf.clear();
    posOf.shrink_to_fit();
    posOfStale = true;
}

std::string_view aqSearchIdx::segment(std::uint32_t s) const
{
    if (s < blockRows())
    {
        const size_t b =
            static_cast<size_t>(std::upper_bound(base.begin(), base.end(), start[s]) - base.begin()) - 1;
        return std::string_view(blocks[b].data() + (start[s] - base[b]), start[s + 1] - start[s]);
    }
    return patched[s - blockRows()];
}

void aqSearchIdx::startMap()
{
    if (mapped)
        return;
    seg.resize(blockRows());
    std::iota(seg.begin(), seg.end(), std::uint32_t(0));
    mapped = true;
}

std::uint32_t aqSearchIdx::foldAgain(const aqAdrModel& model, size_t row)
{
    std::string folded, padded;
    size_t used = 0;
    foldRow(model, row, folded, used, 0, padded);
    folded.resize(used);
    patched.push_back(std::move(folded));
    return static_cast<std::uint32_t>(blockRows() + patched.size() - 1);
}

void aqSearchIdx::changed(const aqAdrModel& model, size_t row)
{
    earlier.clear();
    const size_t n = model.size();
    const size_t have = covered();
    const bool appending = row == have && n == have + 1;
    if ((!appending && (row >= have || n != have)) || patched.size() >= patchedMost(n) ||
        have == 0)
    {
        invalidate();
        return;
    }
    startMap();
    posOfStale = true;
    const std::uint32_t s = foldAgain(model, row);
    if (appending)
        seg.push_back(s);
    else
        seg[row] = s;
}

void aqSearchIdx::apply(const aqAdrModel& model, const aqChangeRecord& rec)
{
    earlier.clear();
    const size_t n = model.size();
    // Rows that went need no folding.
    size_t folds = 0;
    for (const aqRowChange& e : rec.rows)
        folds += e.what != aqRowChange::Removed;
    if (rec.allRows || covered() != rec.sizeBefore || covered() == 0 ||
        patched.size() + folds > patchedMost(n))
    {
        invalidate();
        return;
    }
    startMap();
    posOfStale = true;
    const std::uint32_t none = static_cast<std::uint32_t>(-1);
    if (!rec.order.empty())
    {
        // A sort: every segment follows its row.
        if (rec.order.size() != seg.size())
        {
            invalidate();
            return;
        }
        aqRowId most = 0;
        for (aqRowId id : rec.order)
            most = std::max(most, id);
        std::vector<std::uint32_t> was(static_cast<size_t>(most) + 1, none);
        for (size_t i = 0; i < rec.order.size(); ++i)
            was[rec.order[i]] = seg[i];
        std::vector<std::uint32_t> moved(n, none);
        for (size_t i = 0; i < n; ++i)
        {
            const aqRowId id = model.id(i);
            if (id > most || was[id] == none)
            {
                invalidate();
                return;
            }
            moved[i] = was[id];
        }
        seg.swap(moved);
    }
    // The operations one after the other: rows that went leave their
    // places, rows that came get one (folded below with the written ones).
    std::vector<aqRowId> fold;
    for (size_t k = 0; k < rec.rows.size();)
    {
        size_t end = k;
        while (end < rec.rows.size() && rec.rows[end].op == rec.rows[k].op)
            ++end;
        std::vector<std::uint32_t> gone;
        std::vector<std::uint32_t> added;
        for (size_t j = k; j < end; ++j)
        {
            const aqRowChange& e = rec.rows[j];
            if (e.what == aqRowChange::Removed)
                gone.push_back(e.pos);
            else
            {
                fold.push_back(e.id);
                if (e.what == aqRowChange::Added)
                    added.push_back(e.pos);
            }
        }
        if (!gone.empty())
        {
            std::sort(gone.begin(), gone.end());
            size_t out = 0;
            size_t g = 0;
            for (size_t i = 0; i < seg.size(); ++i)
            {
                if (g < gone.size() && gone[g] == i)
                {
                    ++g;
                    continue;
                }
                seg[out++] = seg[i];
            }
            seg.resize(out);
        }
        if (!added.empty())
        {
            std::sort(added.begin(), added.end());
            if (added.front() == seg.size() && added.back() == seg.size() + added.size() - 1)
                seg.resize(seg.size() + added.size(), none);
            else
            {
                std::vector<std::uint32_t> merged;
                merged.reserve(seg.size() + added.size());
                size_t a = 0;
                size_t i = 0;
                while (i < seg.size() || a < added.size())
                {
                    if (a < added.size() && added[a] == merged.size())
                    {
                        merged.push_back(none);
                        ++a;
                    }
                    else if (i < seg.size())
                        merged.push_back(seg[i++]);
                    else
                        break;
                }
                seg.swap(merged);
            }
        }
        k = end;
    }
    if (seg.size() != n)
    {
        invalidate();
        return;
    }
    std::sort(fold.begin(), fold.end());
    fold.erase(std::unique(fold.begin(), fold.end()), fold.end());
    for (aqRowId id : fold)
    {
        const size_t p = model.position(id);
        if (p != aqAdrModel::npos)
            seg[p] = foldAgain(model, p);
    }
    for (std::uint32_t sgm : seg)
        if (sgm == none)
        {
            invalidate();
            return;
        }
}

namespace
{
// Room for the folded text of `rows` of the model's rows, whose own text
// takes about `own` bytes: the folded text is about as long, and a block
// grown step by step would copy itself and, for a moment, be there twice.
void reserveFolded(std::string& text, size_t own, size_t rows)
{
    text.reserve(own + own / 4 + rows * 48);
    // Large pages for a large block: far fewer faults while it fills.
    const size_t huge = size_t(2) << 20;
    if (text.capacity() >= 4 * huge)
    {
        const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(text.data());
        const std::uintptr_t first = (b + huge - 1) & ~(huge - 1);
        const std::uintptr_t last = (b + text.capacity()) & ~(huge - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}
} // namespace

size_t aqSearchIdx::textBytes() const
{
    size_t bytes = 0;
    for (const std::string& b : blocks)
        bytes += b.size();
    return bytes;
}

void aqSearchIdx::forgetOther(const aqAdrModel& model)
{
    if (covered() > model.size() || (mapped && covered() != model.size()))
        invalidate();
}

bool aqSearchIdx::prepare(const aqAdrModel& model, size_t rows)
{
    const size_t n = model.size();
    forgetOther(model);
    if (mapped)
        return true;
    const size_t from = start.size() - 1;
    const size_t count = std::min(rows, n - from);
    if (count == 0)
        return covered() == n;
    const size_t own = model.textBytes() - std::min(model.textBytes(), n * 100);
    if (start.size() == 1)
        start.reserve(n + 1);
    const size_t end = from + count;
    if (blocks.empty())
    {
        blocks.emplace_back();
        base.push_back(0);
        reserveFolded(blocks.back(), own, n);
    }
    std::string& text = blocks.back();
    const size_t at = base.back();
    size_t used = text.size();
    std::string padded;
    for (size_t r = from; r < end; ++r)
    {
        foldRow(model, r, text, used, size_t(1) << 20, padded);
        start.push_back(at + used);
    }
    text.resize(used);
    return covered() == n;
}

bool aqSearchIdx::holds(const aqAdrModel& model, size_t row, const std::vector<Term>& terms)
{
    std::string text, padded;
    size_t used = 0;
    foldRow(model, row, text, used, 0, padded);
    for (const Term& t : terms)
        if (!occurs(text.data(), used, t))
            return false;
    return true;
}

bool aqSearchIdx::rowHas(std::uint32_t row, const Term& term) const
{
    const std::string_view t = segment(segmentOf(row));
    return occurs(t.data(), t.size(), term);
}

aqSearchIdx::Rows aqSearchIdx::scan(const Term& term) const
{
    const std::uint32_t gone = static_cast<std::uint32_t>(-1);
    if (mapped && posOfStale)
    {
        posOf.assign(blockRows() + patched.size(), gone);
        for (size_t p = 0; p < seg.size(); ++p)
            posOf[seg[p]] = static_cast<std::uint32_t>(p);
        posOfStale = false;
    }
    Rows all;
    for (const std::string& f : term.forms)
    {
        Rows rows;
        for (size_t k = 0; k < blocks.size(); ++k)
        {
            const char* b = blocks[k].data();
            const size_t len = blocks[k].size();
            size_t pos = 0;
            for (;;)
            {
                const void* hit = ::memmem(b + pos, len - pos, f.data(), f.size());
                if (!hit)
                    break;
                const size_t off = base[k] + static_cast<size_t>(static_cast<const char*>(hit) - b);
                const size_t s =
                    static_cast<size_t>(std::upper_bound(start.begin(), start.end(), off) - start.begin()) - 1;
                const std::uint32_t row = mapped ? posOf[s] : static_cast<std::uint32_t>(s);
                if (row != gone)
                    rows.push_back(row);
                pos = start[s + 1] - base[k];
            }
        }
        for (size_t i = 0; i < patched.size(); ++i)
        {
            const std::uint32_t row = posOf[blockRows() + i];
            if (row != gone && ::memmem(patched[i].data(), patched[i].size(), f.data(), f.size()))
                rows.push_back(row);
        }
        if (mapped && !std::is_sorted(rows.begin(), rows.end()))
            std::sort(rows.begin(), rows.end());
        if (all.empty())
            all.swap(rows);
        else
        {
            Rows both;
            both.reserve(all.size() + rows.size());
            std::set_union(all.begin(), all.end(), rows.begin(), rows.end(), std::back_inserter(both));
            all.swap(both);
        }
    }
    return all;
}

std::vector<size_t> aqSearchIdx::match(const aqAdrModel& model, const wxString& query)
{
    std::vector<Term> terms = parse(query);
    std::vector<size_t> out;
    if (terms.empty())
    {
        out.resize(model.size());
        std::iota(out.begin(), out.end(), size_t(0));
        return out;
    }
    // The longest word first: it rules out the most rows.
    std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) {
        return a.forms[0].size() > b.forms[0].size();
    });
    // Rows not folded yet (the folding goes on ahead of the searches) are
    // folded for this search alone: the first keystroke after a load needs
    // no room for the folded text of every row.
    forgetOther(model);

    // The smallest earlier result this query narrows, else the whole list.
    const Earlier* from = nullptr;
    for (const Earlier& e : earlier)
        if ((!from || e.rows.size() < from->rows.size()) && narrows(terms, e.terms))
            from = &e;

    Rows rows;
    if (from && sameTerms(terms, from->terms))
        rows = from->rows;
    else
    {
        size_t first = 0;
        Unfolded unfolded(model, terms);
        const size_t folded = covered();
        if (from)
            rows = from->rows;
        else
        {
            rows = scan(terms[0]);
            first = 1;
        }
        for (size_t t = first; t < terms.size() && !rows.empty(); ++t)
        {
            size_t k = 0;
            for (std::uint32_t r : rows)
                if (r < folded ? rowHas(r, terms[t]) : unfolded.holds(r, terms[t]))
                    rows[k++] = r;
            rows.resize(k);
        }
        // The rows not folded come after those folded and hold every word.
        if (!from)
            unfolded.find(folded, model.size(), rows);
        if (earlier.size() >= earlierKept)
            earlier.erase(earlier.begin());
        earlier.push_back(Earlier{terms, rows});
    }
    out.assign(rows.begin(), rows.end());
    return out;
}
