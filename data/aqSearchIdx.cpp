#include "data/aqSearchIdx.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>

#include "data/aqAddress.h"
#include "data/aqAdrModel.h"
#include "data/aqFold.h"

namespace
{
const char colEnd = '\x1f';
const size_t earlierKept = 8;

bool isPhoneColumn(int col)
{
    return col == COL_TELEFON || col == COL_FAX || col == COL_MOBIL;
}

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
    text.clear();
    text.shrink_to_fit();
    start.assign(1, 0);
    start.shrink_to_fit();
}

bool aqSearchIdx::prepare(const aqAdrModel& model, size_t rows)
{
    const size_t n = model.size();
    if (start.size() > n + 1)
        invalidate();
    if (start.size() == 1)
        start.reserve(n + 1);
    const size_t end = start.size() - 1 + std::min(rows, n + 1 - start.size());
    for (size_t r = start.size() - 1; r < end; ++r)
    {
        for (int col = 0; col < COL_COUNT; ++col)
        {
            const std::string_view cell = model.utf8(r, col);
            if (cell.empty())
                continue;
            if (aqFoldSearchAppend(text, cell))
            {
                text += colEnd;
                aqFoldSpelledAppend(text, cell);
            }
            text += colEnd;
            if (isPhoneColumn(col))
            {
                const std::string digits = aqFoldPhone(cell);
                if (!digits.empty())
                {
                    text += digits;
                    text += colEnd;
                }
            }
        }
        start.push_back(text.size());
    }
    return start.size() == n + 1;
}

bool aqSearchIdx::rowHas(std::uint32_t row, const Term& term) const
{
    const char* b = text.data() + start[row];
    const size_t len = start[row + 1] - start[row];
    for (const std::string& f : term.forms)
        if (::memmem(b, len, f.data(), f.size()))
            return true;
    return false;
}

aqSearchIdx::Rows aqSearchIdx::scan(const Term& term) const
{
    Rows all;
    for (const std::string& f : term.forms)
    {
        Rows rows;
        const char* b = text.data();
        size_t pos = 0;
        for (;;)
        {
            const void* hit = ::memmem(b + pos, text.size() - pos, f.data(), f.size());
            if (!hit)
                break;
            const size_t off = static_cast<size_t>(static_cast<const char*>(hit) - b);
            const size_t row =
                static_cast<size_t>(std::upper_bound(start.begin(), start.end(), off) - start.begin()) - 1;
            rows.push_back(static_cast<std::uint32_t>(row));
            pos = start[row + 1];
        }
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
    if (start.size() != model.size() + 1)
    {
        earlier.clear();
        prepare(model, model.size());
    }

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
                if (rowHas(r, terms[t]))
                    rows[k++] = r;
            rows.resize(k);
        }
        if (earlier.size() >= earlierKept)
            earlier.erase(earlier.begin());
        earlier.push_back(Earlier{terms, rows});
    }
    out.assign(rows.begin(), rows.end());
    return out;
}
