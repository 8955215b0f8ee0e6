/*
 * Passes a print job to the toolkit page by page: the page range comes from the job, and the job
 * draws each page on a graphics context scaled from its points to the device. The paper setup is
 * derived from the same job's options.
 */
#include "ui/print/aqPrOut.h"

#include <wx/cmndata.h>
#include <wx/dc.h>
#include <wx/graphics.h>

#include "ui/print/aqPrJob.h"

aqPrOut::aqPrOut(std::shared_ptr<const aqPrJob> job)
    : wxPrintout(L"Rurezada"), job(std::move(job))
{
}

bool aqPrOut::HasPage(int page)
{
    return page >= 1 && page <= job->pages();
}

void aqPrOut::GetPageInfo(int* minPage, int* maxPage, int* selFrom, int* selTo)
{
    *minPage = 1;
    *maxPage = job->pages();
    *selFrom = 1;
    *selTo = job->pages();
}

bool aqPrOut::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc)
        return false;
    // The job draws in points; the device is the printer's page or the
    // preview's bitmap of it, whatever its resolution.
    dc->SetUserScale(1, 1);
    dc->SetDeviceOrigin(0, 0);
    dc->SetLogicalOrigin(0, 0);
    int w = 0, h = 0;
    dc->GetSize(&w, &h);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(*dc));
    if (!gc || w <= 0)
        return false;
    // An A4 page about 595 points wide on a device 4960 units wide gives a scale of about 8.33.
    // The width alone sets it for both axes, so shapes keep their proportions.
    const double scale = w / job->pageWidthPt();
    gc->Scale(scale, scale);
    job->drawPage(*gc, page);
    return true;
}

void aqPrSetPaper(const aqPrJob& job, wxPrintData& data)
{
    const aqPrOptions& o = job.options();
    if (o.kind == PR_ENVELOPES)
    {
        // Indexed by the same number as stEnvelopes, so the order here must match that table.
        static const wxPaperSize envelopes[] = {wxPAPER_ENV_DL, wxPAPER_ENV_C6, wxPAPER_ENV_C5};
        data.SetPaperId(envelopes[o.envelope]);
        data.SetOrientation(wxLANDSCAPE);
    }
    else
    {
        data.SetPaperId(wxPAPER_A4);
        data.SetOrientation(o.kind == PR_LIST && o.landscape ? wxLANDSCAPE : wxPORTRAIT);
        if (o.kind == PR_LETTERS)
            data.SetDuplex(o.letter.duplex ? wxDUPLEX_VERTICAL : wxDUPLEX_SIMPLEX);
    }
}
