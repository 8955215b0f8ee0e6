// The printout the toolkit's preview and printer ask for pages: it draws
// the pages of one print job, scaled to the device it is given.
#pragma once

#include <memory>

#include <wx/print.h>

class aqPrJob;
class wxPrintData;

class aqPrOut : public wxPrintout
{
public:
    explicit aqPrOut(std::shared_ptr<const aqPrJob> job);

    bool HasPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* selFrom, int* selTo) override;
    bool OnPrintPage(int page) override;

private:
    std::shared_ptr<const aqPrJob> job;
};

// The paper of `job` for the printer: A4 in portrait or landscape, or the
// envelope in landscape.
void aqPrSetPaper(const aqPrJob& job, wxPrintData& data);
