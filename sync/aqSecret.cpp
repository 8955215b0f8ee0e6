/*
 * Stores and looks up passwords through the libsecret functions loaded at run time, and limits
 * their exposure in memory. Both calls use one schema and match on the exact server and user
 * strings, so a caller must pass the same key each time; aqSecretServer() derives it from a URL.
 * The holds are independent of this and share a counter under a mutex.
 */
#include "sync/aqSecret.h"

#include <cstring>
#include <mutex>

#include <libsecret/secret.h>
#include <sys/prctl.h>

#include "sync/aqHttp.h"
#include "sync/aqNetCalls.h"

namespace
{
const SecretSchema* schema()
{
    // The null name ends the attribute list. Stored entries are matched by schema name and
    // attributes, so renaming one would leave them unfound.
    static const SecretSchema s = {
        "de.kaldor.Rurezada.Adressbuch", SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::mutex holdLock;
int holds = 0;
int dumpableBefore = 1;
} // namespace

void aqSecretWipe(std::string& secret)
{
    // Before clear(), which sets size() to 0; explicit_bzero is not optimized away as a plain
    // memset could be.
    if (!secret.empty())
        explicit_bzero(&secret[0], secret.size());
    secret.clear();
}

aqSecretHold::aqSecretHold()
{
    std::lock_guard<std::mutex> lock(holdLock);
    // Only the step from 0 to 1 reads the old setting: a second, overlapping hold would read 0 and
    // the last one would restore nothing.
    if (holds++ == 0)
    {
        dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

aqSecretHold::~aqSecretHold()
{
    std::lock_guard<std::mutex> lock(holdLock);
    // 0 (already not dumpable) and -1 (the query failed) leave nothing to put back.
    if (--holds == 0 && dumpableBefore > 0)
        prctl(PR_SET_DUMPABLE, dumpableBefore, 0, 0, 0);
}

std::string aqSecretServer(const std::string& url)
{
    // Without a scheme the text is parsed as HTTPS; text that does not parse is its own key.
    const aqUrl u = aqUrl::parse(url.find("://") == std::string::npos ? "https://" + url : url);
    return u.ok ? u.origin() : url;
}

bool aqSecretStore(const std::string& server, const std::string& user, const std::string& password)
{
    if (!aqNet().secrets)
        return false;
    GError* error = nullptr;
    const std::string label = "Rurezada: " + user + " @ " + server;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   password.c_str(), nullptr, &error, "server", server.c_str(),
                                                   "user", user.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

bool aqSecretLookup(const std::string& server, const std::string& user, std::string& password, bool& found)
{
    found = false;
    if (!aqNet().secrets)
        return false;
    GError* error = nullptr;
    // In memory that is not paged out, and cleared when freed.
    gchar* p = secret_password_lookup_nonpageable_sync(schema(), nullptr, &error, "server", server.c_str(), "user",
                                                       user.c_str(), nullptr);
    found = p != nullptr;
    if (p)
    {
        // Wiped first, since the assignment may free the old buffer with its characters still in
        // it.
        aqSecretWipe(password);
        password = p;
        secret_password_free(p);
    }
    // A null result without an error means the store answered but has no such entry: true, with
    // `found` false.
    if (error)
    {
        g_error_free(error);
        return false;
    }
    return true;
}
