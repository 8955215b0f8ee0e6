// The memory the program takes against a server whose answer never ends,
// and against one that sends a card of 65 MiB: the peak resident memory of
// this process (VmHWM) after a small request, then after each of the two,
// which are cut off at aqHttpAnswerLimit. The server is the tests'
// tests/sync/rz_hostile.py on 127.0.0.1.
//   build/bench/bench_answer
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "sync/aqHttp.h"
#include "tests/sync/rzHostile.h"

namespace
{
long peakKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
} // namespace

int main()
{
    const std::string folder = rzsync::makeTempDir();
    rzsync::Hostile server;
    // No Digest login is asked for here: no Radicale behind it.
    if (!server.start(folder, 1))
    {
        std::fprintf(stderr, "rz_hostile.py did not start\n");
        return 1;
    }
    {
        aqHttp http;
        http.request("GET", server.url("/__seen__"), {}, "");
    }
    std::printf("limit %zu MiB\nafter a small request: peak %ld kB\n", aqHttpAnswerLimit >> 20, peakKb());
    for (const char* path : {"/endless/", "/huge/"})
    {
        aqHttp http;
        const auto start = std::chrono::steady_clock::now();
        const aqHttpResponse r = http.request("PROPFIND", server.url(path), {"Depth: 1"}, "");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-10s %s after %.2f s: peak %ld kB\n", path, r.error == aqHttpTooBig ? "cut off" : "NOT cut off",
                    s, peakKb());
    }
    server.stop();
    rzsync::run("rm -rf '" + folder + "'");
    return 0;
}
