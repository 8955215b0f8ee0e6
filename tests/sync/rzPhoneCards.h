// Cards as phones write them, for the tests of the kept card: vCard 3.0 as
// an iPhone writes it and vCard 4.0 as an Android contacts server does, each
// with a photo of some kB, a birthday, X- properties, item groups with
// X-ABLABEL, several numbers, e-mail addresses and addresses with their
// types, categories, nicknames, a web address and a note of several lines.
// And a comparison of two cards property by property.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rzcards
{
// `bytes` bytes of a fixed pseudo-random picture, base64.
inline std::string photoBase64(size_t bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t x = 2463534242u;
    for (size_t i = 0; i < bytes / 3 * 4; ++i)
    {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        out += digits[x % 64];
    }
    return out;
}

// `line` folded after 75 octets with `eol` and a blank.
inline std::string folded(const std::string& line, const std::string& eol = "\r\n")
{
    std::string out;
    size_t pos = 0, room = 75;
    while (line.size() - pos > room)
    {
        out += line.substr(pos, room) + eol + " ";
        pos += room;
        room = 74;
    }
    return out + line.substr(pos) + eol;
}

inline std::string phone30(const std::string& uid)
{
    std::string c = "BEGIN:VCARD\r\n"
                    "VERSION:3.0\r\n"
                    "PRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
                    "N:Schulz;Thomas;;Herr;\r\n"
                    "FN:Thomas Schulz\r\n"
                    "NICKNAME:Tom,Tommy\r\n"
                    "ORG:Schulz & Partner;Vertrieb\r\n"
                    "TITLE:Leiter\r\n"
                    "item1.EMAIL;type=INTERNET;type=HOME;type=pref:thomas@privat.example\r\n"
                    "item2.EMAIL;type=INTERNET;type=WORK:t.schulz@firma.example\r\n"
                    "TEL;type=CELL;type=VOICE;type=pref:+49 170 1111111\r\n"
                    "TEL;type=WORK;type=VOICE:+49 221 2222222\r\n"
                    "TEL;type=HOME;type=VOICE:+49 221 3333333\r\n"
                    "item3.TEL:+49 30 4444444\r\n"
                    "item3.X-ABLABEL:Ferienhaus\r\n"
                    "item4.ADR;type=HOME;type=pref:;;Lindenallee 5;K\xC3\xB6ln;;50667;Deutschland\r\n"
                    "item4.X-ABADR:de\r\n"
                    "item5.ADR;type=WORK:;;Industriestr. 7;Bonn;NRW;53111;Deutschland\r\n"
                    "item5.X-ABADR:de\r\n"
                    "BDAY;value=date:1980-05-17\r\n"
                    "item6.URL;type=pref:https://schulz.example\r\n"
                    "item6.X-ABLABEL:_$!<HomePage>!$_\r\n"
                    "CATEGORIES:Familie,Kunden\r\n"
                    "X-ABRELATEDNAMES;type=pref:Anna Schulz\r\n"
                    "X-SOCIALPROFILE;type=twitter:x-apple:tschulz\r\n"
                    "NOTE:Erste Zeile\\nZweite Zeile\\, mit Komma\r\n";
    c += folded("PHOTO;ENCODING=b;TYPE=JPEG:" + photoBase64(4500));
    c += "UID:" + uid + "\r\nREV:2024-01-02T03:04:05Z\r\nEND:VCARD\r\n";
    return c;
}

inline std::string phone40(const std::string& uid)
{
    std::string c = "BEGIN:VCARD\r\n"
                    "VERSION:4.0\r\n"
                    "PRODID:-//Contacts//Android 14//EN\r\n"
                    "UID:" + uid + "\r\n"
                    "FN:Dr. Eva Berger\r\n"
                    "N:Berger;Eva;Maria;Dr.;\r\n"
                    "BDAY:--0412\r\n"
                    "ANNIVERSARY:20100612\r\n"
                    "EMAIL;TYPE=home;PREF=1:eva@home.example\r\n"
                    "EMAIL;TYPE=work:eva.berger@work.example\r\n"
                    "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+49-171-5555555\r\n"
                    "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+49-89-666666\r\n"
                    "TEL;VALUE=uri;TYPE=home:tel:+49-89-777777\r\n"
                    "ADR;TYPE=home:;;Sonnenstr. 3;M\xC3\xBCnchen;;80331;Deutschland\r\n"
                    "ADR;TYPE=work:;;Marienplatz 1;M\xC3\xBCnchen;Bayern;80331;Deutschland\r\n"
                    "NICKNAME:Evi\r\n"
                    "CATEGORIES:Arbeit,Verein\r\n"
                    "URL:https://berger.example\r\n"
                    "item1.IMPP:xmpp:eva@chat.example\r\n"
                    "item1.X-ABLABEL:Jabber\r\n"
                    "GENDER:F\r\n"
                    "X-CUSTOM1;TYPE=pref:wert\r\n"
                    "NOTE:Zeile eins\\nZeile zwei\\nZeile drei\r\n";
    c += folded("PHOTO:data:image/jpeg;base64," + photoBase64(3000));
    c += "REV:20240102T030405Z\r\nEND:VCARD\r\n";
    return c;
}

// The content lines of a card, unfolded, in their order.
inline std::vector<std::string> contentLines(const std::string& card)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < card.size())
    {
        size_t end = card.find('\n', pos);
        if (end == std::string::npos)
            end = card.size();
        std::string l = card.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !out.empty())
            out.back() += l.substr(1);
        else if (!l.empty())
            out.push_back(l);
        pos = end + 1;
    }
    return out;
}

// The property of a content line: group and name, upper case ("ITEM3.TEL").
inline std::string propertyOf(const std::string& line)
{
    std::string n;
    for (char c : line)
    {
        if (c == ';' || c == ':')
            break;
        n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return n;
}

// The properties whose lines differ between two cards (a line that is in
// one and not in the other, with its parameters and value).
inline std::set<std::string> differing(const std::string& a, const std::string& b)
{
    std::multiset<std::string> la, lb;
    for (const std::string& l : contentLines(a))
        la.insert(l);
    for (const std::string& l : contentLines(b))
        lb.insert(l);
    std::set<std::string> out;
    for (const std::string& l : la)
        if (la.count(l) != lb.count(l))
            out.insert(propertyOf(l));
    for (const std::string& l : lb)
        if (la.count(l) != lb.count(l))
            out.insert(propertyOf(l));
    return out;
}

// The value of the first line of `property` ("ITEM1.EMAIL", "BDAY"); empty
// when there is none.
inline std::string valueOf(const std::string& card, const std::string& property)
{
    for (const std::string& l : contentLines(card))
        if (propertyOf(l) == property)
            return l.substr(l.find(':') + 1);
    return std::string();
}
} // namespace rzcards
