// The password of the contacts server in the desktop's secret store
// (libsecret, the Secret Service of GNOME Keyring or KWallet), under this
// program's own schema with the server and the user as attributes. The
// password is never written anywhere else. In memory, copies are cleared
// after use (aqSecretWipe), and while one is held the process does not
// dump core and cannot be attached to by a debugger of the same user
// (aqSecretHold).
#pragma once

#include <string>

// Stores `password` for `user` at `server` (the address book's URL); false
// when no secret store answers.
bool aqSecretStore(const std::string& server, const std::string& user, const std::string& password);

// Looks the password up. True when a secret store answered, with `found`
// telling whether it held one; false when none answers.
bool aqSecretLookup(const std::string& server, const std::string& user, std::string& password, bool& found);

// Overwrites the characters of `secret` with zeros, then empties it.
void aqSecretWipe(std::string& secret);

// While at least one aqSecretHold lives, the process is not dumpable
// (prctl PR_SET_DUMPABLE 0): no core file, and no ptrace or /proc/PID/mem
// for other processes of the user. The last one gone puts back what was
// set before the first. Safe from any thread.
class aqSecretHold
{
public:
    aqSecretHold();
    ~aqSecretHold();
    aqSecretHold(const aqSecretHold&) = delete;
    aqSecretHold& operator=(const aqSecretHold&) = delete;
};

// The key under which a URL's password is kept: its scheme and host, so that
// the password still fits when the address book moves on the same server.
std::string aqSecretServer(const std::string& url);
