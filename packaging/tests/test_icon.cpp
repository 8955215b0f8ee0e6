// The icon bundle the frame shows must be the committed artwork, at every
// size, decoded from the data compiled into the program.
#include <cstdlib>

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "ui/frame/aqIcon.h"

namespace {

const int sizes[] = { 16, 32, 48, 64, 128, 256 };

wxImage imageOf(const wxIcon& icon)
{
    wxBitmap bmp;
    bmp.CopyFromIcon(icon);
    return bmp.ConvertToImage();
}

wxImage artwork(int n)
{
    const wxString path = wxString::Format("%s/hicolor/%dx%d/apps/rurezada.png", RZ_ICON_DIR, n, n);
    wxImage img;
    EXPECT_TRUE(img.LoadFile(path, wxBITMAP_TYPE_PNG)) << path;
    return img;
}

} // namespace

TEST(AppIcon, BundleHoldsEverySizeOnce)
{
    const wxIconBundle icons = aqAppIcons();
    ASSERT_EQ(icons.GetIconCount(), sizeof sizes / sizeof sizes[0]);
    for (int n : sizes)
    {
        const wxIcon icon = icons.GetIconOfExactSize(wxSize(n, n));
        ASSERT_TRUE(icon.IsOk()) << n;
        EXPECT_EQ(icon.GetWidth(), n);
        EXPECT_EQ(icon.GetHeight(), n);
    }
}

TEST(AppIcon, PixelsAreTheCommittedArtwork)
{
    const wxIconBundle icons = aqAppIcons();
    for (int n : sizes)
    {
        SCOPED_TRACE(n);
        const wxImage shown = imageOf(icons.GetIconOfExactSize(wxSize(n, n)));
        const wxImage file = artwork(n);
        ASSERT_TRUE(shown.IsOk());
        ASSERT_TRUE(file.IsOk());
        ASSERT_EQ(shown.GetSize(), file.GetSize());
        ASSERT_TRUE(file.HasAlpha());
        ASSERT_TRUE(shown.HasAlpha()) << "transparency lost";

        // The display may keep colours premultiplied by alpha, which rounds
        // the colour of translucent pixels; opaque pixels must survive exactly.
        int opaque = 0, clear = 0, differ = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const unsigned char a = file.GetAlpha(x, y);
                if (std::abs(int(shown.GetAlpha(x, y)) - int(a)) > 1)
                    ++differ;
                else if (a == 255)
                {
                    ++opaque;
                    if (shown.GetRed(x, y) != file.GetRed(x, y) || shown.GetGreen(x, y) != file.GetGreen(x, y)
                        || shown.GetBlue(x, y) != file.GetBlue(x, y))
                        ++differ;
                }
                else if (a == 0)
                    ++clear;
            }
        EXPECT_EQ(differ, 0);
        // A real icon, not a blank or a solid square.
        EXPECT_GT(opaque, n * n / 3);
        EXPECT_GT(clear, 0);
    }
}
