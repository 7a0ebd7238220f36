// Holds a file open as another program does, a viewer, a spreadsheet or a log shipper, until its
// standard input ends: `hold_file PATH SHARING`, SHARING being what Windows lets others do
// meanwhile ("read", "read-write" or "all"; POSIX has no such thing), or "locked" for another
// writer that holds the lock which writers of the file take in turn and never gives it back.
// Says "held" or "refused" on standard output first.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>

namespace {

#ifdef _WIN32
bool open_locked(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED agreed{};
    agreed.OffsetHigh = 0x40000000;
    return file != INVALID_HANDLE_VALUE &&
           LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &agreed);
}

bool open_held(const char* path, const char* sharing) {
    if (std::strcmp(sharing, "locked") == 0) {
        return open_locked(path);
    }
    DWORD share = FILE_SHARE_READ;
    if (std::strcmp(sharing, "read-write") == 0) {
        share |= FILE_SHARE_WRITE;
    } else if (std::strcmp(sharing, "all") == 0) {
        share |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    }
    return CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr) != INVALID_HANDLE_VALUE;
}

void wait_for_end_of_input() {
    char block[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), block, sizeof block, &got, nullptr) &&
           got > 0) {
    }
}
#else
bool open_held(const char* path, const char* sharing) {
    if (std::strcmp(sharing, "locked") != 0) {
        return open(path, O_RDONLY) >= 0;
    }
    const int fd = open(path, O_RDWR);
    struct flock agreed {};
    agreed.l_type = F_WRLCK;
    agreed.l_whence = SEEK_SET;
    agreed.l_start = off_t{1} << 62;
    agreed.l_len = 1;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &agreed) == 0;
}

void wait_for_end_of_input() {
    char block[64];
    while (read(0, block, sizeof block) > 0) {
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: hold_file PATH read|read-write|all|locked\n", stderr);
        return 2;
    }
    std::puts(open_held(argv[1], argv[2]) ? "held" : "refused");
    std::fflush(stdout);
    wait_for_end_of_input();
    return 0;
}
