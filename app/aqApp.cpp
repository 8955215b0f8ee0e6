#include "app/aqApp.h"

#include <clocale>

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include "app/aqConf.h"
#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "data/aqFileDB.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/sync/aqSyncAuto.h"

namespace
{
// Offers back what a run that did not end orderly left unsaved; the form
// then shows the next free reference number.
void offerRecovery(aqFrame* frame)
{
    if (frame->panel->listPanel->offerRecovery() && aqF->editor)
        aqF->editor->setRefNr();
}
} // namespace

bool aqStartContext(bool& english)
{
    aqConf* conf = new aqConf();
    aqFile* file = new aqFile();

    obaqFu.fields = stLiob;
    obaqFu.editor = nullptr;
    obaqFu.conf = conf;

    english = conf->aqGetLang();
    file->setSeparator(english ? ',' : ';');

    aqF = &obaqFu;

    wxString path;
    wxString prefix;
    conf->aqReadPath(path);
    const long prefixLen = conf->aqReadVors(prefix);

    // A stored path that cannot be the address file is dropped the way
    // "Datei-Eintrag löschen" drops it, so that nothing is written over it.
    bool haveFile = !path.empty();
    if (haveFile)
    {
        wxString message;
        const aqFileUse use = file->checkFile(path, message);
        haveFile = use == aqUseText || use == aqUseMissing;
        if (!haveFile)
        {
            wxLogError(L"%s Es ist jetzt keine Adress-Datei gew\u00e4hlt.", message);
            conf->aqWritePath(wxString());
        }
    }
    if (static_cast<wxInt16>(prefixLen) > 0)
        file->setPrefix(prefix);
    // The stored next number is the one of the stored prefix, so it follows
    // the prefix.
    const long long storedMax = conf->aqGetMaxr();
    file->setNextNumber(storedMax != 0 ? storedMax : 1);
    if (haveFile)
        file->setFile(path);
    else
        file->dropFile();   // no address file is in use

    obaqFu.file = file;
    return haveFile;
}

void aqEndContext()
{
    aqFile* file = obaqFu.file;
    aqConf* conf = obaqFu.conf;
    if (file && conf)
    {
        conf->aqSetMaxr(file->nextNumber());
        conf->aqSetLang(file->separator() == ',');
        conf->aqWriteVors(file->prefix());
    }
    delete file;
    delete conf;
    obaqFu.file = nullptr;
    obaqFu.conf = nullptr;
    obaqFu.editor = nullptr;
    aqF = nullptr;
}

void aqUseDesktopLanguage()
{
    // The toolkit keeps GTK from taking the locale itself, so without this
    // its dialogs speak English whatever the desktop's language.
    wxUILocale::UseDefault();
    std::setlocale(LC_NUMERIC, "C");
    if (!wxTranslations::Get())
    {
        wxTranslations* translations = new wxTranslations;
        wxTranslations::Set(translations);
        translations->AddStdCatalog();
    }
}

aqFrame* aqOpenMainWindow(bool english, bool haveFile)
{
    // The addresses are loaded before any window shows them; a failed load
    // leaves them empty and has been reported.
    aqF->file->model().clear();
    if (haveFile)
    {
        aqF->file->readCSVFile(nullptr);
        // The stored next number may lag behind the file: a run killed
        // after a save writes no settings, and the file may have been
        // edited elsewhere. A number the file holds is never handed out.
        aqF->file->numbersAtStart();
    }
    // No message catalogue is loaded, so the title stays as it is.
    aqFrame* frame = new aqFrame(wxGetTranslation("Kaldor Vozididozadadirizo"), english);
    frame->Show(true);
    frame->enableDelBa(haveFile);
    frame->syncAuto->programStarted();
    return frame;
}

void aqApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    parser.AddParam(L"Datei", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

bool aqApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    for (size_t i = 0; i < parser.GetParamCount(); ++i)
        files.push_back(parser.GetParam(i));
    return wxApp::OnCmdLineParsed(parser);
}

bool aqApp::OnInit()
{
    SetVendorName("Kaldor");
    SetAppName("Rurezada");
    aqUseDesktopLanguage();
    if (!wxApp::OnInit())   // the command line
        return false;
    wxInitAllImageHandlers();

    bool english = false;
    const bool haveFile = aqStartContext(english);
    aqEndInstall(this);

    aqFrame* frame = aqOpenMainWindow(english, haveFile);
    offerRecovery(frame);
    if (!files.empty())
        frame->openFiles(files);
    return true;
}

aqApp::~aqApp()
{
    aqEndContext();
}
