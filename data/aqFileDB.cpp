#include "data/aqFileDB.h"

#include <string>
#include <vector>

#include <wx/convauto.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqCsv.h"
#include "data/aqSafeFile.h"

aqFile::aqFile(aqConf* c)
    : conf(c)
{
}

aqFile::~aqFile()
{
    delete conf;
}

void aqFile::setFile(const wxString& name)
{
    if (name.empty())
    {
        filePath.clear();
        fileTitle.clear();
        return;
    }
    const wxFileName fn(name);
    filePath = fn.GetFullPath();
    fileTitle = fn.GetName();
}

short aqFile::readCSVFile(wxString* name)
{
    const wxString path = name ? *name : filePath;
    if (!list || path.empty() || !wxFile::Exists(path))
        return 0;

    wxFile in;
    if (!in.Open(path, wxFile::read))
        return 0;
    const wxFileOffset size = in.Length();
    if (size < 0)
        return 0;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && in.Read(&bytes[0], bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return 0;
    in.Close();

    // A byte-order mark picks UTF-8/16/32; otherwise UTF-8 when valid, else
    // ISO-8859-1, so that old Latin-1 files read correctly.
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    const wxString text = bytes.empty() ? wxString() : wxString(bytes.data(), conv, bytes.size());
    if (text.empty() && !bytes.empty())
        return 0;   // e.g. a UTF-16 file cut in the middle of a character

    list->DeleteAllItems();
    const int columns = list->GetColumnCount();
    const wchar_t* s = text.wc_str();
    const size_t len = text.length();
    const wchar_t sepChar = static_cast<wchar_t>(sep);

    // The result counts records: for a file without line breaks inside
    // fields that is its number of lines, header included.
    int records = 0;
    long row = 0;
    std::vector<wxString> fields;
    size_t pos = 0;
    while (pos < len)
    {
        size_t recEnd;
        const size_t next = aqCsvNextRecord(s, pos, len, sepChar, recEnd);
        ++records;
        if (records > 1 && recEnd - pos > 9 && columns > 0)
        {
            aqCsvSplitRecord(s + pos, recEnd - pos, sepChar, columns, fields);
            list->InsertItem(row, fields[0]);
            for (int col = 1; col < columns; ++col)
                if (!fields[col].empty())
                    list->SetItem(row, col, fields[col]);
            ++row;
        }
        pos = next;
    }
    list->Refresh();
    return static_cast<short>(records);
}

bool aqFile::csvBytes(std::string& bytes, wchar_t sepChar) const
{
    if (!list)
        return false;
    const int columns = list->GetColumnCount();
    const int rows = list->GetItemCount();
    wxString line = "Ref.Nr.";
    line += sepChar;
    line += "M.";
    line += sepChar;
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        aqCsvAppendField(line, f->name, sepChar);
    line += "\r\n";
    bool ok = aqAppendUtf8(bytes, line);
    for (int row = 0; ok && row < rows; ++row)
    {
        line.clear();
        for (int col = 0; col < columns; ++col)
            aqCsvAppendField(line, list->GetItemText(row, col), sepChar);
        line += "\r\n";
        ok = aqAppendUtf8(bytes, line);
    }
    return ok;
}

int aqFile::saveCSVFile(wxString* name)
{
    if (!list)
        return 0;
    const int rows = list->GetItemCount();
    if (rows < 1)
        return 0;

    const wxString given = name ? *name : filePath;
    if (given.empty())
    {
        wxLogError(L"Es ist keine Adress-Datei gewählt; die Liste wurde nicht gespeichert.");
        return 0;
    }
    const wxString target = wxFileName(given).GetFullPath();

    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);

    std::string bytes;
    if (!csvBytes(bytes, static_cast<wchar_t>(sep)))
    {
        wxLogError("%s", failed);
        return 0;
    }
    return aqReplaceFile(target, bytes, target + ".bak", failed) ? rows : 0;
}

bool aqFile::openFile(const wxString& name)
{
    closeFile();
    wxTextFile* tf = new wxTextFile;
    if (!tf->Open(name, wxConvAuto()))
    {
        delete tf;
        return false;
    }
    tf->GetFirstLine();
    importFile = tf;
    return true;
}

bool aqFile::readNextLine(wxString& line)
{
    line.clear();
    if (!importFile)
        return false;
    if (importFile->Eof())
    {
        closeFile();
        return false;
    }
    line = importFile->GetNextLine();
    return true;
}

void aqFile::closeFile()
{
    if (!importFile)
        return;
    importFile->Close();
    delete importFile;
    importFile = nullptr;
}

int aqFile::readCSVLine(wxString& line, const wxString& name)
{
    wxTextFile tf;
    if (!tf.Open(name, wxConvAuto()))
        return 0;
    line = tf.GetLineCount() > 0 ? tf.GetLine(0) : wxString();
    return static_cast<int>(line.length());
}
