// UTF-8 read strictly: no overlong forms, no surrogates, nothing above
// U+10FFFF. The toolkit's own decoder lets such sequences through, and
// text holding them cannot be written back as UTF-8.
#pragma once

#include <string_view>
#include <vector>

#include <wx/string.h>

// UTF-8 into wide characters. Strict: false at the first invalid byte.
// Lenient: every byte that begins no valid sequence becomes U+FFFD.
bool aqDecodeUtf8(std::string_view in, std::vector<wchar_t>& out, bool lenient = false);

// Text from bytes that should be UTF-8; broken bytes become U+FFFD, so the
// text always writes back as the UTF-8 it was read as where it was valid.
wxString aqFromUtf8Lenient(std::string_view in);
