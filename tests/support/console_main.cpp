// GoogleTest main for the tests of data/: wxBase only, no application
// window and no display. A toolkit assertion becomes a test failure.
#include <gtest/gtest.h>

#include <cstdio>

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/string.h>

namespace
{
void failOnAssert(const wxString& file, int line, const wxString& func,
                  const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << func.utf8_string() << ": " << cond.utf8_string()
        << " " << msg.utf8_string();
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer init(argc, argv);
    if (!init.IsOk())
    {
        std::fprintf(stderr, "cannot initialise wxBase\n");
        return 2;
    }
    wxSetAssertHandler(failOnAssert);
    return RUN_ALL_TESTS();
}
