// A stand-in child program for the process runner's tests.
//   fakechild args FILE ARG...   writes each ARG to FILE, each followed by a NUL byte
//   fakechild exit N             ends with exit code N
//   fakechild crash              dies from a signal
//   fakechild hang               never ends by itself
//   fakechild sleep MS           ends after MS milliseconds
//   fakechild stderr TEXT        writes TEXT to its error output and ends with code 2
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    const char* mode = argv[1];
    if (std::strcmp(mode, "args") == 0 && argc >= 3) {
        std::FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 65;
        for (int i = 3; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        return std::fclose(f) == 0 ? 0 : 66;
    }
    if (std::strcmp(mode, "exit") == 0 && argc >= 3) return std::atoi(argv[2]);
    if (std::strcmp(mode, "crash") == 0) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
    }
    if (std::strcmp(mode, "hang") == 0)
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    if (std::strcmp(mode, "sleep") == 0 && argc >= 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (std::strcmp(mode, "stderr") == 0 && argc >= 3) {
        std::fputs(argv[2], stderr);
        return 2;
    }
    return 64;
}
