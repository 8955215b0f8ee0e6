#include "ui/frame/aqIcon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "aqIconData.h"   // generated from packaging/icons by cmake/Icon.cmake

wxIconBundle aqAppIcons()
{
    // Start-up installs every image handler; a caller that did not (a test,
    // an early error path) still gets its icons.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);

    wxIconBundle icons;
    for (const aqEmbedded* png = aqIconPngs; png->data != nullptr; ++png)
    {
        wxMemoryInputStream in(png->data, png->size);
        wxImage image(in, wxBITMAP_TYPE_PNG);
        if (!image.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        icons.AddIcon(icon);
    }
    return icons;
}
