// The password of the contacts server in the desktop's secret store
// (libsecret, the Secret Service of GNOME Keyring or KWallet), under this
// program's own schema with the server and the user as attributes. The
// password is never written anywhere else.
#pragma once

#include <string>

// Stores `password` for `user` at `server` (the address book's URL); false
// when no secret store answers.
bool aqSecretStore(const std::string& server, const std::string& user, const std::string& password);

// Looks the password up. True when a secret store answered, with `found`
// telling whether it held one; false when none answers.
bool aqSecretLookup(const std::string& server, const std::string& user, std::string& password, bool& found);

// The key under which a URL's password is kept: its scheme and host, so that
// the password still fits when the address book moves on the same server.
std::string aqSecretServer(const std::string& url);
