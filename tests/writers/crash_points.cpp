#include "crash_points.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The functions below take the place of the C library's for every library of this process
// (the executable exports them), so the writers under test run unchanged: Qt and the
// application call write() and rename() as always and reach these first.

namespace {

std::atomic<bool> armed{false};
std::atomic<long> target{-1};
std::atomic<long> seen{0};

template<class F>
F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

[[noreturn]] void die()
{
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

// Counts one change and gives its number, or -1 while nothing counts.
long begin()
{
    return armed.load() ? seen.fetch_add(1) : -1;
}

bool stopsInside(long change)
{
    return change >= 0 && target.load() == 2 * change;
}

void stopAfter(long change)
{
    if (change >= 0 && target.load() == 2 * change + 1)
        die();
}

bool isRegularFile(int fd)
{
    struct stat status;
    return fd > 2 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// A change that is one call: stops before it or right after it.
template<class F, class... A>
int change(const char *name, A... arguments)
{
    static const F call = real<F>(name);
    const long number = begin();
    if (stopsInside(number))
        die();
    const int result = call(arguments...);
    stopAfter(number);
    return result;
}

} // namespace

namespace CrashPoints {

void arm(long point)
{
    seen = 0;
    target = point;
    armed = true;
}

void disarm()
{
    armed = false;
}

long changes()
{
    return seen.load();
}

} // namespace CrashPoints

extern "C" {

ssize_t write(int fd, const void *buffer, size_t size)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const Write call = real<Write>("write");
    if (!armed.load() || !isRegularFile(fd))
        return call(fd, buffer, size);
    const long number = begin();
    if (stopsInside(number)) {
        // Half the bytes reach the file, as when a kill lands while the kernel copies pages.
        [[maybe_unused]] const ssize_t half = call(fd, buffer, size / 2);
        die();
    }
    const ssize_t written = call(fd, buffer, size);
    stopAfter(number);
    return written;
}

int rename(const char *from, const char *to) noexcept
{
    return change<int (*)(const char *, const char *)>("rename", from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    return change<int (*)(int, const char *, int, const char *)>("renameat", fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    return change<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2", fromDir, from,
                                                                              toDir, to, flags);
}

int link(const char *from, const char *to) noexcept
{
    return change<int (*)(const char *, const char *)>("link", from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    return change<int (*)(int, const char *, int, const char *, int)>("linkat", fromDir, from, toDir, to,
                                                                      flags);
}

int unlink(const char *path) noexcept
{
    return change<int (*)(const char *)>("unlink", path);
}

int unlinkat(int dir, const char *path, int flags) noexcept
{
    return change<int (*)(int, const char *, int)>("unlinkat", dir, path, flags);
}

} // extern "C"
